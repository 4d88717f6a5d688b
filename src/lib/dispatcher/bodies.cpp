/*
 * Builds the default set of command functions that the dispatcher calls. Each lambda forwards to a
 * back-end module and answers a Reply, which holds JSON on success and an error text on failure.
 * Part of the set is assigned here and the three wire functions add the sign-in, install and
 * editor commands, so a Bodies is complete only once they have run.
 */
#include "lib/dispatcher/bodies.h"

#include "commands/commands.h"
#include "launch/bridge.h"
#include "launch/launch_options.h"
#include "lib/dispatcher/wiring.h"

namespace tw::dispatcher {

std::string not_available_text(std::string_view command) {
    return std::string(command) + " is not available yet";
}

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason) {
    return "invalid arguments for command \"" + std::string(command) + "\": key \"" +
           std::string(key) + "\" " + std::string(reason);
}

Bodies default_bodies() {
    Bodies b;
    b.system_info = [](EventSink&) -> Reply { return commands::to_json(commands::system_info()); };
    b.detect_java = [](const std::optional<std::string>& custom_path, EventSink&) -> Reply {
        return commands::to_json(commands::detect_java(custom_path));
    };
    b.instance_dir = [](EventSink&) -> Reply { return commands::to_json(commands::instance_dir()); };
    b.ensure_instance_dir = [](EventSink&) -> Reply {
        auto info = commands::ensure_instance_dir();
        // The result has to be tested before *info is read; on failure the module's own text
        // becomes the reply.
        if (!info.ok()) return fail(info.error());
        return commands::to_json(*info);
    };
    b.launch_instance = [](const nlohmann::json& options, EventSink& events) -> Reply {
        // The dispatcher has only checked that options is an object, so its fields are read here,
        // before anything is launched.
        auto read = launch::read_launch_options(options);
        if (!read) return fail(invalid_argument_text("launch_instance", "options", read.error()));
        return launch::launch_instance_reply(*read, events);
    };
    b.kill_instance = [](const std::string& session_id, EventSink& events) -> Reply {
        return launch::kill_instance_reply(session_id, events);
    };
    b.running_sessions = [](EventSink& events) -> Reply { return launch::running_sessions_reply(events); };
    wire_auth(b);
    wire_install(b);
    wire_editor(b);
    return b;
}

}  // namespace tw::dispatcher
