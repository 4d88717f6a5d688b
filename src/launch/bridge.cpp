/*
 * Wraps the launch and session calls as JSON replies, passing their errors on unchanged.
 */
#include "launch/bridge.h"

#include "launch/launch.h"

namespace tw::launch {

Result<nlohmann::ordered_json> launch_instance_reply(const LaunchOptions& options, EventSink& events) {
    TW_TRY(report, launch_instance(options, events));
    return to_json(report);
}

Result<nlohmann::ordered_json> kill_instance_reply(const std::string& session_id, EventSink& events) {
    // Adoption has to come first: kill_instance can then find a game that this launcher did not
    // start itself. Success has no data to give, hence the null.
    adopt_outliving_games(events);
    TW_CHECK(kill_instance(session_id));
    return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> running_sessions_reply(EventSink& events) {
    adopt_outliving_games(events);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const RunningSessionInfo& info : running_sessions()) out.push_back(to_json(info));
    return out;
}

}  // namespace tw::launch
