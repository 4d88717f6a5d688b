/*
 * Gathers the defaults a sign-in call runs with: service bases and client identifier from the
 * endpoints code, the cache path, and the system clock in whole seconds.
 */
#include "auth/settings.h"

#include "auth/cache.h"
#include "platform/endpoints/client_id.h"
#include "platform/endpoints/endpoints.h"

namespace tw::auth {

std::int64_t now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 counts negative: -5 becomes 0.
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

Settings default_settings() {
    using endpoints::Key;
    // timeout and clock are not named here, so they keep their member defaults, kHttpTimeout and
    // now.
    return Settings{
        .identity_base = endpoints::get(Key::MS_IDENTITY),
        .xbl_base = endpoints::get(Key::XBL_AUTH),
        .xsts_base = endpoints::get(Key::XSTS_AUTH),
        .mc_services_base = endpoints::get(Key::MC_SERVICES),
        .client_id = std::string(endpoints::ms_client_id()),
        .cache_file = cache_path(),
    };
}

std::string missing_client_id_text() {
    return "Microsoft sign-in is not set up in this build: the public client identifier "
           "TARNWICK_MS_CLIENT_ID is empty (set it when configuring the build, see the README)";
}

}  // namespace tw::auth
