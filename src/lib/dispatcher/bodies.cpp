#include "lib/dispatcher/bodies.h"

#include "commands/commands.h"
#include "launch/bridge.h"
#include "launch/launch_options.h"

namespace tw::dispatcher {
namespace {

Reply not_available(std::string_view command) { return fail(not_available_text(command)); }

}  // namespace

std::string not_available_text(std::string_view command) {
    return std::string(command) + " is not available yet";
}

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason) {
    return "invalid arguments for command \"" + std::string(command) + "\": key \"" +
           std::string(key) + "\" " + std::string(reason);
}

// Each stub is replaced by its module's call when that module lands, for example
//   b.system_info = [](EventSink&) -> Reply { return to_reply(commands::system_info()); };
Bodies default_bodies() {
    Bodies b;
    b.system_info = [](EventSink&) -> Reply { return commands::to_json(commands::system_info()); };
    b.detect_java = [](const std::optional<std::string>& custom_path, EventSink&) -> Reply {
        return commands::to_json(commands::detect_java(custom_path));
    };
    b.instance_dir = [](EventSink&) -> Reply { return commands::to_json(commands::instance_dir()); };
    b.ensure_instance_dir = [](EventSink&) -> Reply {
        auto info = commands::ensure_instance_dir();
        if (!info.ok()) return fail(info.error());
        return commands::to_json(*info);
    };
    b.launch_instance = [](const nlohmann::json& options, EventSink& events) -> Reply {
        auto read = launch::read_launch_options(options);
        if (!read) return fail(invalid_argument_text("launch_instance", "options", read.error()));
        return launch::launch_instance_reply(*read, events);
    };
    b.kill_instance = [](const std::string& session_id, EventSink&) -> Reply {
        return launch::kill_instance_reply(session_id);
    };
    b.running_sessions = [](EventSink&) -> Reply { return launch::running_sessions_reply(); };
    b.mc_auth_begin = [](EventSink&) { return not_available("mc_auth_begin"); };
    b.mc_auth_poll = [](const std::string&, EventSink&) { return not_available("mc_auth_poll"); };
    b.mc_auth_refresh = [](EventSink&) { return not_available("mc_auth_refresh"); };
    b.mc_auth_cached = [](EventSink&) { return not_available("mc_auth_cached"); };
    b.mc_auth_clear = [](EventSink&) { return not_available("mc_auth_clear"); };
    b.install_modpack = [](const std::string&, const std::string&, EventSink&) {
        return not_available("install_modpack");
    };
    b.cancel_install = [](const std::string&, EventSink&) {
        return not_available("cancel_install");
    };
    b.read_instance_manifest = [](const std::string&, EventSink&) {
        return not_available("read_instance_manifest");
    };
    b.create_vanilla_instance = [](const nlohmann::json&, EventSink&) {
        return not_available("create_vanilla_instance");
    };
    b.add_mod_to_instance = [](const nlohmann::json&, EventSink&) {
        return not_available("add_mod_to_instance");
    };
    b.remove_mod_from_instance = [](const nlohmann::json&, EventSink&) {
        return not_available("remove_mod_from_instance");
    };
    return b;
}

}  // namespace tw::dispatcher
