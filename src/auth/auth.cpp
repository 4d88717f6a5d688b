/*
 * Turns the results of the sign-in and cache functions into JSON replies. The begin, poll and
 * refresh replies hand a failure on as their own error; the other two have no error path.
 */
#include "auth/auth.h"

namespace tw::auth {

Reply mc_auth_begin_reply(const Settings& settings) {
    auto start = mc_auth_begin(settings);
    if (!start.ok()) return std::move(start).take_error();
    return to_json(*start);
}

Reply mc_auth_poll_reply(const std::string& device_code, const Settings& settings) {
    auto outcome = mc_auth_poll(device_code, settings);
    if (!outcome.ok()) return std::move(outcome).take_error();
    return to_json(*outcome);
}

Reply mc_auth_refresh_reply(const Settings& settings) {
    auto outcome = mc_auth_refresh(settings);
    if (!outcome.ok()) return std::move(outcome).take_error();
    return to_json(*outcome);
}

Reply mc_auth_cached_reply(const Settings& settings) {
    auto cached = load_cache(settings.cache_file);
    // An explicit JSON null makes "no account" a successful answer, which a caller can tell from
    // an error.
    if (!cached) return nlohmann::ordered_json(nullptr);
    return to_reply_json(*cached);
}

Reply mc_auth_clear_reply(const Settings& settings) {
    clear_cache(settings.cache_file);
    return nlohmann::ordered_json(nullptr);
}

}  // namespace tw::auth
