// One loopback server standing in for the identity platform, Xbox Live, XSTS and the game
// services, answering a whole successful sign-in unless a test replaces a route; the
// settings point every service at it, the cache into a fresh folder and the clock at a
// value the test chooses.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "auth/auth.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

namespace tw::auth::testing {

using test::FixtureServer;
using test::LoggedRequest;
using test::Reply;

inline constexpr const char* kClientId = "0123456789abcdef";
inline constexpr std::int64_t kClock = 1'700'000'000;

inline constexpr const char* kDeviceCodePath = "/consumers/oauth2/v2.0/devicecode";
inline constexpr const char* kTokenPath = "/consumers/oauth2/v2.0/token";
inline constexpr const char* kXblPath = "/user/authenticate";
inline constexpr const char* kXstsPath = "/xsts/authorize";
inline constexpr const char* kLoginPath = "/authentication/login_with_xbox";
inline constexpr const char* kProfilePath = "/minecraft/profile";

// Answers of a successful sign-in.
inline constexpr const char* kTokenAnswer =
    R"({"token_type":"Bearer","scope":"XboxLive.signin offline_access","expires_in":3600,)"
    R"("access_token":"ms-access-1","refresh_token":"ms-refresh-1"})";
inline constexpr const char* kXblAnswer =
    R"({"IssueInstant":"2024-01-01T00:00:00Z","Token":"xbl-user-token",)"
    R"("DisplayClaims":{"xui":[{"uhs":"uhs-first"},{"uhs":"uhs-second"}]}})";
// The XSTS answer names another user hash; the login must still use step 1's.
inline constexpr const char* kXstsAnswer = R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"uhs-xsts"}]}})";
inline constexpr const char* kLoginAnswer =
    R"({"username":"u","roles":[],"access_token":"game-token-1","token_type":"Bearer","expires_in":86400})";
inline constexpr const char* kProfileAnswer =
    R"({"id":"069a79f444e94726a5befca90e38aaf5","name":"Steve","skins":[)"
    R"({"id":"s1","state":"INACTIVE","url":"http://skins.invalid/one.png"},)"
    R"({"id":"s2","state":"ACTIVE","url":"http://skins.invalid/two.png"}],"capes":[]})";

struct Services {
    FixtureServer server;
    test::TempDir folder;
    std::int64_t clock_value = kClock;
    Settings settings;

    Services() {
        settings = Settings{
            .identity_base = server.base_url(),
            .xbl_base = server.base_url(),
            .xsts_base = server.base_url(),
            .mc_services_base = server.base_url(),
            .client_id = kClientId,
            .cache_file = folder.path() / "data" / "Tarnwick Launcher" / "mc-auth.json",
            .clock = [this] { return clock_value; },
        };
        serve_success();
    }

    // (Re)sets every route to its answer of a successful sign-in, so one server can serve
    // a whole table of cases.
    void serve_success() {
        server.route("POST", kDeviceCodePath,
                     Reply::json(R"({"device_code":"DEV-1","user_code":"ABCD-EFGH",)"
                                 R"("verification_uri":"https://microsoft.invalid/link","expires_in":900,)"
                                 R"("interval":5,"message":"Go and type ABCD-EFGH."})"));
        server.route("POST", kTokenPath, Reply::json(kTokenAnswer));
        server.route("POST", kXblPath, Reply::json(kXblAnswer));
        server.route("POST", kXstsPath, Reply::json(kXstsAnswer));
        server.route("POST", kLoginPath, Reply::json(kLoginAnswer));
        server.route("GET", kProfilePath, Reply::json(kProfileAnswer));
    }

    tw::http::Client client() const {
        auto built = http_with_timeout(settings.timeout);
        if (!built.ok()) throw std::runtime_error(built.error());
        return std::move(built).value();
    }

    // The requests received for one path, in order.
    std::vector<LoggedRequest> requests_to(const std::string& path) const {
        std::vector<LoggedRequest> out;
        for (auto& request : server.requests())
            if (request.path == path) out.push_back(request);
        return out;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (auto& request : server.requests()) out.push_back(request.method + " " + request.path);
        return out;
    }
};

// The header names a request carried, lower case, without the server's own notes.
inline std::set<std::string> header_names(const LoggedRequest& request) {
    static const std::set<std::string> server_notes = {"remote_addr", "remote_port", "local_addr", "local_port"};
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) {
        std::string lower;
        for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (!server_notes.count(lower)) names.insert(lower);
    }
    return names;
}

inline unsigned file_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace tw::auth::testing
