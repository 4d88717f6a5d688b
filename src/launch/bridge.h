// The module's three commands in the bridge's shape: their replies as JSON values, ready
// for the command dispatcher (which reads `options` with read_launch_options first and
// reports a record it cannot read as its own argument error).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "launch/launch_options.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"

namespace tw::launch {

// launch_instance: the LaunchReport object, or the launch's error text.
Result<nlohmann::ordered_json> launch_instance_reply(const LaunchOptions& options, EventSink& events);

// Both of these first take over games that outlived an earlier launcher (see
// adopt_outliving_games), whose end then reaches `events`.
// kill_instance: null, or "session not running" / "kill already requested".
Result<nlohmann::ordered_json> kill_instance_reply(const std::string& session_id, EventSink& events);

// running_sessions: an array of {"sessionId","pid"}; never fails.
Result<nlohmann::ordered_json> running_sessions_reply(EventSink& events);

}  // namespace tw::launch
