// Linking a Microsoft account through the real window: the page calls the five sign-in
// commands, the back end speaks to one loopback server standing in for the identity
// platform, Xbox Live, XSTS and the game services (named in the test endpoint file), and the
// account lands in the sandbox's data folder.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"
#include "platform/endpoints/client_id.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::LoggedRequest;
using test::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

// Polls for the device code and refreshes both post to this path, so one counter numbers them
// together and the test picks the polls out of the request log by it.
constexpr const char* kTokenPath = "/consumers/oauth2/v2.0/token";

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file
// with st_mode 0100600 gives 0600. A path that cannot be read gives 0, so a missing file fails a
// comparison with 0600 instead of stopping the test.
unsigned file_mode(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The first poll is answered "pending"; every later token request hands out tokens, the
// refresh token numbered by the request.
void serve_sign_in(FixtureServer& server, std::atomic<int>& token_requests) {
    server.route("POST", "/consumers/oauth2/v2.0/devicecode",
                 Reply::json(R"({"device_code":"DEV-E2E","user_code":"WXYZ-1234","verification_uri":)"
                             R"("https://microsoft.invalid/link","expires_in":900,"interval":5,"message":"Type WXYZ-1234.",)"
                             R"("verification_uri_complete":"not passed on"})"));
    // The counter belongs to the test and is captured by reference, so the numbering runs on
    // across the polls and the later refresh.
    server.route("POST", kTokenPath, [&token_requests](const LoggedRequest&) {
        // Counting before use makes the numbers start at 1: the first poll gets n = 1, the poll
        // that links the account gets n = 2 and so ms-refresh-2, and the refresh gets n = 3 and so
        // ms-refresh-3.
        const int n = ++token_requests;
        // The device flow reports a user who has not finished yet as an OAuth error with status
        // 400, which the back end has to tell apart from a real failure.
        if (n == 1) return Reply::json(R"({"error":"authorization_pending","error_description":"wait"})", 400);
        return Reply::json(R"({"access_token":"ms-access-)" + std::to_string(n) + R"(","refresh_token":"ms-refresh-)" +
                           std::to_string(n) + R"(","expires_in":3600})");
    });
    server.route("POST", "/user/authenticate",
                 Reply::json(R"({"Token":"xbl-user","DisplayClaims":{"xui":[{"uhs":"uhs-1"}]}})"));
    server.route("POST", "/xsts/authorize", Reply::json(R"({"Token":"xsts","DisplayClaims":{"xui":[{"uhs":"uhs-1"}]}})"));
    // This lifetime differs from the 3600 seconds of the Microsoft token, so the expiry check
    // shows which of the two the account records.
    server.route("POST", "/authentication/login_with_xbox",
                 Reply::json(R"({"access_token":"game-token-e2e","expires_in":86400})"));
    server.route("GET", "/minecraft/profile",
                 Reply::json(R"({"id":"e2e0000000000000000000000000beef","name":"Alex",)"
                             R"("skins":[{"url":"http://skins.invalid/alex.png","state":"ACTIVE"}]})"));
}

// All four services share one base address, so the routes are told apart by method and path alone,
// and one request log holds the whole exchange in order.
LaunchSettings pointing_at(const FixtureServer& server) {
    LaunchSettings settings;
    for (const char* key : {"MS_IDENTITY", "XBL_AUTH", "XSTS_AUTH", "MC_SERVICES"})
        settings.endpoints[key] = server.base_url();
    return settings;
}

// A profile reply: the expected keys in order and values, the times within [from, to].
void expect_profile_reply(const Json& profile, std::int64_t from, std::int64_t to, const std::string& where) {
    // The matcher also fails on a key too many, so a token added to the profile under a new name
    // is caught here.
    std::vector<std::string> keys;
    for (const auto& [key, value] : profile.items()) keys.push_back(key);
    // NB: nlohmann::json sorts keys; the order the page received is checked on the raw text.
    EXPECT_THAT(keys, ::testing::UnorderedElementsAre("id", "name", "skinUrl", "accessTokenExpiresAt", "linkedAt"))
        << where;
    // The lookups take a default, so an absent key shows up as a failed comparison with its label
    // rather than as an exception.
    EXPECT_EQ(profile.value("id", ""), "e2e0000000000000000000000000beef") << where;
    EXPECT_EQ(profile.value("name", ""), "Alex") << where;
    EXPECT_EQ(profile.value("skinUrl", ""), "http://skins.invalid/alex.png") << where;
    // An absent time reads as 0, which lies before the window and fails the lower bound.
    const std::int64_t linked = profile.value("linkedAt", std::int64_t{0});
    EXPECT_GE(linked, from) << where;
    EXPECT_LE(linked, to) << where;
    // An exact difference holds only when the expiry is counted from the same second that is
    // stored as linkedAt. With linkedAt at 1000, the expiry has to be 87400.
    EXPECT_EQ(profile.value("accessTokenExpiresAt", std::int64_t{0}) - linked, 86400) << where;
}

// The steps share one launcher, one server and one cache file, and each builds on the state left
// by the one before: no account, code issued, pending, linked, refreshed, cleared. Inserting or
// reordering a step that sends requests shifts the token numbers and the positions read from the
// log.
TEST(EndToEndSignIn, the_page_links_refreshes_reads_and_clears_an_account_and_never_receives_a_token) {
    FixtureServer server;
    std::atomic<int> token_requests{0};
    serve_sign_in(server, token_requests);
    Sandbox sandbox;
    auto launcher = Launcher::start(sandbox, pointing_at(server));
    ASSERT_TRUE(launcher.ok()) << launcher.error();
    const fs::path cache = sandbox.launcher_data() / "mc-auth.json";

    // A fresh data folder is a normal state: the command succeeds with null instead of rejecting.
    PageCall none = page_invoke(**launcher, "mc_auth_cached");
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_EQ(none.json, "null");

    const std::string client_id(endpoints::ms_client_id());
    if (client_id.empty()) {
        // A build without a client identifier refuses to sign in and sends nothing.
        PageCall begin = page_invoke(**launcher, "mc_auth_begin");
        EXPECT_FALSE(begin.ok);
        EXPECT_THAT(begin.error, HasSubstr("TARNWICK_MS_CLIENT_ID"));
        // The count is still zero here only if the earlier cache lookup stayed local too.
        EXPECT_EQ(server.request_count(), 0u);
        // FAIL also returns from the test, so the flow below can rely on a client identifier that
        // is not empty.
        FAIL() << "this build has no client identifier, so the sign-in flow cannot be checked; "
                  "build with -DTARNWICK_MS_CLIENT_ID (scripts/test.sh configures a made-up one)";
    }

    PageCall begin = page_invoke(**launcher, "mc_auth_begin");
    ASSERT_TRUE(begin.ok) << begin.error;
    // Comparing the raw text pins the key order and the camelCase names, and shows that
    // verification_uri_complete is dropped.
    EXPECT_EQ(begin.json, R"({"deviceCode":"DEV-E2E","userCode":"WXYZ-1234","verificationUri":"https://microsoft.invalid/link",)"
                          R"("expiresIn":900,"interval":5,"message":"Type WXYZ-1234."})");
    // The newest logged request is the one for the device code, so this has to be read before the
    // first poll. The blank between the two scopes is form-encoded as a plus.
    EXPECT_EQ(server.requests().back().body, "client_id=" + client_id + "&scope=XboxLive.signin+offline_access");

    PageCall pending = page_invoke(**launcher, "mc_auth_poll", {{"deviceCode", "DEV-E2E"}});
    ASSERT_TRUE(pending.ok) << pending.error;
    EXPECT_EQ(pending.json, R"({"status":"pending"})");
    EXPECT_FALSE(fs::exists(cache));

    // The clock is read on both sides of the call because the link time is chosen inside it; whole
    // seconds on both sides make inclusive bounds enough.
    const std::int64_t before_link = unix_now();
    PageCall linked = page_invoke(**launcher, "mc_auth_poll", {{"deviceCode", "DEV-E2E"}});
    const std::int64_t after_link = unix_now();
    ASSERT_TRUE(linked.ok) << linked.error;
    EXPECT_THAT(linked.json, ::testing::StartsWith(R"({"status":"ok","profile":{"id":"e2e0000000000000000000000000beef",)"
                                                   R"("name":"Alex","skinUrl":"http://skins.invalid/alex.png",)"
                                                   R"("accessTokenExpiresAt":)"));
    // The fragment matches the game token's value but not the key accessTokenExpiresAt, which the
    // reply is meant to hold.
    EXPECT_THAT(linked.json, Not(HasSubstr("token-e2e")));
    EXPECT_THAT(linked.json, Not(HasSubstr("ms-refresh")));
    expect_profile_reply(Json::parse(linked.json)["profile"], before_link, after_link, "poll");
    std::vector<std::string> polls;
    for (const auto& request : server.requests())
        if (request.path == kTokenPath) polls.push_back(request.body);
    // Two calls from the page made exactly two token requests, so the back end does not poll on
    // its own between them.
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[1], "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=" + client_id +
                            "&device_code=DEV-E2E");

    // The cache keeps the whole record, owner only, in the pretty layout.
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(file_mode(cache), 0600u);
    // The times differ on each run, so they are taken from the reply; the file and the later
    // cached reply must then agree with it to the second.
    const std::string linked_at = std::to_string(Json::parse(linked.json)["profile"]["linkedAt"].get<std::int64_t>());
    const std::string expires_at =
        std::to_string(Json::parse(linked.json)["profile"]["accessTokenExpiresAt"].get<std::int64_t>());
    // Unlike the page's reply, the file holds both tokens. The refresh token carries a 2 because
    // the pending poll used up number 1, and the text ends at the brace without a newline.
    EXPECT_EQ(slurp(cache), "{\n"
                            "  \"id\": \"e2e0000000000000000000000000beef\",\n"
                            "  \"name\": \"Alex\",\n"
                            "  \"skinUrl\": \"http://skins.invalid/alex.png\",\n"
                            "  \"accessToken\": \"game-token-e2e\",\n"
                            "  \"accessTokenExpiresAt\": " + expires_at + ",\n"
                            "  \"refreshToken\": \"ms-refresh-2\",\n"
                            "  \"linkedAt\": " + linked_at + "\n"
                            "}");

    PageCall cached = page_invoke(**launcher, "mc_auth_cached");
    ASSERT_TRUE(cached.ok) << cached.error;
    // The cached reply is the bare profile, without the status wrapper that poll and refresh put
    // around it.
    EXPECT_EQ(cached.json, R"({"id":"e2e0000000000000000000000000beef","name":"Alex","skinUrl":"http://skins.invalid/alex.png",)"
                           R"("accessTokenExpiresAt":)" + expires_at + R"(,"linkedAt":)" + linked_at + "}");

    const std::int64_t before_refresh = unix_now();
    PageCall refreshed = page_invoke(**launcher, "mc_auth_refresh");
    const std::int64_t after_refresh = unix_now();
    ASSERT_TRUE(refreshed.ok) << refreshed.error;
    EXPECT_THAT(refreshed.json, ::testing::StartsWith(R"({"status":"ok","profile":{)"));
    EXPECT_THAT(refreshed.json, Not(HasSubstr("token-e2e")));
    expect_profile_reply(Json::parse(refreshed.json)["profile"], before_refresh, after_refresh, "refresh");
    // A refresh sends five requests: token, user, XSTS, game login and profile. Counting back five
    // from the end therefore lands on its token request. With one device code request, one pending
    // poll and five requests for the link before it, that is index 7 of 12.
    EXPECT_EQ(server.requests().at(server.request_count() - 5).body,
              "grant_type=refresh_token&client_id=" + client_id +
                  "&refresh_token=ms-refresh-2&scope=XboxLive.signin+offline_access");
    // The refresh token just used is replaced by the new one, so a following refresh would not
    // send the old one again.
    EXPECT_THAT(slurp(cache), HasSubstr("\"refreshToken\": \"ms-refresh-3\",\n"));
    // Rewriting the file must not widen its permissions.
    EXPECT_EQ(file_mode(cache), 0600u);

    // The second round runs with the file already gone and must succeed in the same way.
    for (int i = 0; i < 2; ++i) {
        PageCall cleared = page_invoke(**launcher, "mc_auth_clear");
        ASSERT_TRUE(cleared.ok) << cleared.error;
        EXPECT_EQ(cleared.json, "null");
    }
    EXPECT_FALSE(fs::exists(cache));
    PageCall gone = page_invoke(**launcher, "mc_auth_cached");
    EXPECT_EQ(gone.json, "null");

    // Without a stored refresh token there is nothing to send, so the command rejects, and with a
    // plain string rather than an Error object.
    PageCall no_account = page_invoke(**launcher, "mc_auth_refresh");
    EXPECT_FALSE(no_account.ok);
    EXPECT_EQ(no_account.error, "no cached account");
    EXPECT_EQ(no_account.error_type, "string");
}

}  // namespace
}  // namespace tw::e2e
