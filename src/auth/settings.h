// What a sign-in call needs from outside: the service bases, the public client identifier,
// the cache file, the time limit and the clock. The commands read the build's settings
// afresh on each call; tests fill the record with loopback servers and their own clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "auth/http.h"

namespace tw::auth {

// Protocol values of the Xbox Live exchange that name the services' hosts; they are part of
// the protocol, not addresses the launcher connects to.
inline constexpr std::string_view kXblRelyingParty = "http://auth.xboxlive.com";
inline constexpr std::string_view kXblSiteName = "user.auth.xboxlive.com";
inline constexpr std::string_view kMcRelyingParty = "rp://api.minecraftservices.com/";

// The two scopes: Xbox Live sign-in, and a refresh token for later renewals.
inline constexpr std::string_view kScope = "XboxLive.signin offline_access";

// Seconds since the Unix epoch; 0 when the system clock reads earlier than the epoch.
std::int64_t now();

struct Settings {
    std::string identity_base;     // MS_IDENTITY: + "/consumers/oauth2/v2.0/devicecode" | "/token"
    std::string xbl_base;          // XBL_AUTH: + "/user/authenticate"
    std::string xsts_base;         // XSTS_AUTH: + "/xsts/authorize"
    std::string mc_services_base;  // MC_SERVICES: + "/authentication/login_with_xbox", "/minecraft/profile"
    std::string client_id;         // empty: sign-in is not set up in this build
    std::filesystem::path cache_file;
    std::chrono::milliseconds timeout = kHttpTimeout;
    std::function<std::int64_t()> clock = now;
};

// The build's settings: the endpoint table, the built-in client identifier, cache_path().
Settings default_settings();

// The error of a build without a client identifier; it names the setting.
std::string missing_client_id_text();

}  // namespace tw::auth
