// The bodies of the 19 application commands, one function per command, each taking its
// extracted arguments and the event sink and answering the reply value or an error text.
// This is the seam where each back-end module's command is wired in: until a module lands,
// its command answers an error text naming the command.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/events/event_sink.h"

namespace tw::dispatcher {

using Reply = Result<nlohmann::ordered_json>;

// One member per command. `options` records arrive as the raw JSON object; the body reads
// its record (and reports a record it cannot read through `invalid_argument_text`).
struct Bodies {
    std::function<Reply(EventSink&)> system_info;
    std::function<Reply(const std::optional<std::string>& custom_path, EventSink&)> detect_java;
    std::function<Reply(EventSink&)> instance_dir;
    std::function<Reply(EventSink&)> ensure_instance_dir;
    std::function<Reply(const nlohmann::json& options, EventSink&)> launch_instance;
    std::function<Reply(const std::string& session_id, EventSink&)> kill_instance;
    std::function<Reply(EventSink&)> running_sessions;
    std::function<Reply(EventSink&)> mc_auth_begin;
    std::function<Reply(const std::string& device_code, EventSink&)> mc_auth_poll;
    std::function<Reply(EventSink&)> mc_auth_refresh;
    std::function<Reply(EventSink&)> mc_auth_cached;
    std::function<Reply(EventSink&)> mc_auth_clear;
    std::function<Reply(const std::string& slug, const std::string& job_id, EventSink&)>
        install_modpack;
    std::function<Reply(const std::string& job_id, EventSink&)> cancel_install;
    std::function<Reply(const std::string& job_id, EventSink&)> await_install;
    std::function<Reply(const std::string& instance_path, EventSink&)> read_instance_manifest;
    std::function<Reply(const nlohmann::json& options, EventSink&)> create_vanilla_instance;
    std::function<Reply(const nlohmann::json& options, EventSink&)> add_mod_to_instance;
    std::function<Reply(const nlohmann::json& options, EventSink&)> remove_mod_from_instance;
};

// The bodies the application runs (the real module calls, or the stubs of commands whose
// module has not landed yet).
Bodies default_bodies();

// The error text of a command whose body is not built yet: "<name> is not available yet".
std::string not_available_text(std::string_view command);

// The argument error for a value that does not read as what `command` expects under `key`;
// a body that reads its `options` record uses it so the text names the command and the key.
std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason);

}  // namespace tw::dispatcher
