// The token chain against one loopback server standing in for Xbox Live, XSTS and the game
// services: the exact bytes and headers of the four requests, each step's failure texts, the
// XSTS rejection table, the expiry arithmetic and the choice of the active skin.
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth_fixture.h"

namespace tw::auth::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Stands for the identity platform's token answer, the starting point of the chain. The 3600
// seconds belong to the Microsoft token and show up nowhere in the resulting profile; the game
// token's lifetime comes from the login answer.
TokenResponse token_with_refresh() {
    return TokenResponse{.access_token = "ms-access-1", .refresh_token = "ms-refresh-1", .expires_in = 3600};
}

TEST(TokenChain, four_requests_in_order_with_exact_bodies_and_only_the_expected_headers) {
    Services services;
    auto profile = finalize_login(services.client(), token_with_refresh(), services.settings);
    ASSERT_TRUE(profile.ok()) << profile.error();

    // The order is forced by the data: each POST hands on a token that the following request has
    // to carry, so no two steps can be swapped or run side by side.
    EXPECT_EQ(services.paths(), (std::vector<std::string>{"POST /user/authenticate", "POST /xsts/authorize",
                                                          "POST /authentication/login_with_xbox",
                                                          "GET /minecraft/profile"}));
    const auto log = services.server.requests();
    // Fatal on purpose: the checks below index log[0] to log[3], which would read past the end if
    // the chain had stopped early.
    ASSERT_EQ(log.size(), 4u);
    // The bodies are compared as text, so key order counts as well as content. The access token
    // from token_with_refresh() appears as "d=ms-access-1": the ticket is the token with "d=" put
    // before it.
    EXPECT_EQ(log[0].body,
              R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-access-1","SiteName":"user.auth.xboxlive.com"},)"
              R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
    // The token from the first answer travels as a list of one, even though there is a single user
    // token.
    EXPECT_EQ(log[1].body,
              R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-user-token"]},)"
              R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
    // This string joins results of two steps: the hash comes from the first answer and the token
    // after the semicolon from the second. The hash therefore has to be kept while the XSTS
    // request runs.
    EXPECT_EQ(log[2].body, R"({"identityToken":"XBL3.0 x=uhs-first;xsts-token"})")
        << "the user hash is step 1's first claim, not the XSTS answer's";

    // Compared as a whole set, so an additional header fails the test just as a missing one does.
    const std::set<std::string> json_post = {"host", "user-agent", "accept", "content-type", "content-length"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(header_names(log[i]), json_post) << log[i].path << ": no contract version, no signature";
        EXPECT_EQ(log[i].header("Accept"), "application/json") << log[i].path;
        EXPECT_EQ(log[i].header("Content-Type"), "application/json") << log[i].path;
        EXPECT_EQ(log[i].header("User-Agent"), tw::http::user_agent()) << log[i].path;
    }
    // A GET without a body has no content-type or content-length, which is why this request is
    // checked apart from the three POSTs.
    EXPECT_EQ(header_names(log[3]), (std::set<std::string>{"host", "user-agent", "authorization"}))
        << "the profile request carries no Accept header at all";
    EXPECT_EQ(log[3].header("Authorization"), "Bearer game-token-1");
    // Equal source ports mean the first and the last request came over the same kept-open
    // connection. A client built anew for a step would connect again, normally from another port.
    EXPECT_EQ(log[0].remote_port, log[3].remote_port) << "one client serves the whole chain";
}

TEST(TokenChain, the_profile_holds_the_game_token_its_expiry_the_refresh_token_and_the_time_of_linking) {
    Services services;
    auto profile = finalize_login(services.client(), token_with_refresh(), services.settings);
    ASSERT_TRUE(profile.ok()) << profile.error();
    // The expiry rests on the 86400 seconds of the login answer, not on the 3600 of the Microsoft
    // token. With a fixed clock, the time of linking is exactly kClock.
    EXPECT_EQ(*profile, (McProfile{.id = "069a79f444e94726a5befca90e38aaf5",
                                   .name = "Steve",
                                   .skin_url = "http://skins.invalid/two.png",
                                   .access_token = "game-token-1",
                                   .access_token_expires_at = kClock + 86400,
                                   .refresh_token = "ms-refresh-1",
                                   .linked_at = kClock}));

    // Leaves refresh_token unset, as when the platform sends none. The missing value must arrive
    // in the profile as nullopt and must not turn the login into a failure.
    auto without_refresh = finalize_login(
        services.client(), TokenResponse{.access_token = "ms-access-1", .expires_in = 1}, services.settings);
    ASSERT_TRUE(without_refresh.ok()) << without_refresh.error();
    EXPECT_EQ(without_refresh->refresh_token, std::nullopt) << "the cache is not consulted for a missing one";
}

TEST(TokenChain, the_clock_is_read_for_the_expiry_first_and_again_for_the_time_of_linking) {
    Services services;
    std::int64_t reads = 0;
    // Each read moves the clock by 10: the first gives 1000, the second 1010. Were the two reads
    // swapped, the expiry would be 87410 and the linking time 1000, and a single shared read would
    // give 1000 for both.
    services.settings.clock = [&] { return 1000 + 10 * reads++; };
    auto profile = finalize_login(services.client(), token_with_refresh(), services.settings);
    ASSERT_TRUE(profile.ok()) << profile.error();
    EXPECT_EQ(profile->access_token_expires_at, 1000 + 86400);
    EXPECT_EQ(profile->linked_at, 1010);
}

TEST(TokenChain, expiry_is_clock_plus_lifetime_and_saturates_at_the_ends_of_the_range) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* reason;
        std::int64_t clock;
        // Kept as text because it is pasted into the JSON answer unchanged, so the number goes
        // through the real parser, including both ends of the 64-bit range.
        const char* expires_in;
        // Signed overflow is undefined in C++, so the sum has to be checked before it is formed.
        // For example, kMax - 5 plus 86400 would pass the top by 86395 and is held at kMax; 0 plus
        // the smallest value is just kMin, while -1 plus it would fall one below and is held
        // there.
        std::int64_t expected;
    } cases[] = {
        {"an hour", kClock, "3600", kClock + 3600},
        {"a negative lifetime is accepted as it stands", kClock, "-60", kClock - 60},
        {"the largest lifetime would overflow: held at the top", kClock, "9223372036854775807", kMax},
        {"the clock near the top plus a day: held at the top", kMax - 5, "86400", kMax},
        {"the smallest lifetime from a zero clock fits exactly", 0, "-9223372036854775808", kMin},
        {"the smallest lifetime from a negative clock: held at the bottom", -1, "-9223372036854775808", kMin},
    };
    Services services;
    for (const Case& c : cases) {
        // Clock and login answer are both replaced before the call, so one server can serve all
        // cases without anything carried over from the case before.
        services.clock_value = c.clock;
        services.server.route("POST", kLoginPath,
                              Reply::json(std::string(R"({"access_token":"g","expires_in":)") + c.expires_in + "}"));
        auto profile = finalize_login(services.client(), token_with_refresh(), services.settings);
        ASSERT_TRUE(profile.ok()) << c.reason << ": " << profile.error();
        EXPECT_EQ(profile->access_token_expires_at, c.expected) << c.reason;
    }
}

TEST(TokenChain, the_active_skin_is_the_first_whose_state_is_exactly_active) {
    struct Case {
        const char* reason;
        std::string profile;
        // nullopt means a login that succeeds without a skin; a missing or inactive skin is no
        // error.
        std::optional<std::string> skin;
    } cases[] = {
        {"no skins key", R"({"id":"i","name":"n"})", std::nullopt},
        {"an empty list", R"({"id":"i","name":"n","skins":[]})", std::nullopt},
        {"state in lower case does not count", R"({"id":"i","name":"n","skins":[{"url":"a","state":"active"}]})",
         std::nullopt},
        {"two active skins: the first one", R"({"id":"i","name":"n","skins":[{"url":"a","state":"INACTIVE"},)"
                                            R"({"url":"b","state":"ACTIVE"},{"url":"c","state":"ACTIVE"}]})",
         "b"},
    };
    Services services;
    for (const Case& c : cases) {
        // Just the last answer of the chain varies. In the case with three skins, "a" is passed
        // over as INACTIVE, "b" is taken, and "c" is not looked at although it is active too.
        services.server.route("GET", kProfilePath, Reply::json(c.profile));
        auto profile = finalize_login(services.client(), token_with_refresh(), services.settings);
        ASSERT_TRUE(profile.ok()) << c.reason << ": " << profile.error();
        EXPECT_EQ(profile->skin_url, c.skin) << c.reason;
    }
}

TEST(TokenChain, each_step_fails_with_its_own_text_and_ends_the_chain_there) {
    struct Case {
        const char* reason;
        const char* path;
        Reply reply;
        std::string expected_prefix;  // the whole text where it is fixed
        // False where the table holds the beginning of the text and the rest is left open, such as
        // what follows "HTTP status 599 for ". A fixed text can be checked to the last character:
        // in {"Token":"t"} the missing field is noticed at the closing brace, which is column 13.
        bool exact;
        // Counts the failing request itself: 1 for the Xbox Live step, 2 for XSTS, 3 for the login
        // and 4 for the profile. A higher number would mean the chain went on after a failure.
        std::size_t requests;  // how far the chain got
    } cases[] = {
        {"xbl refused", kXblPath, Reply::text("no", 400), "xbl error: HTTP status 400 Bad Request for ", false, 1},
        {"xbl 599 is still a failure", kXblPath, Reply::text("no", 599), "xbl error: HTTP status 599 for ", false, 1},
        {"xbl 302 without a location reads as success, then fails as a body", kXblPath,
         Reply{.status = 302, .body = "x"}, "bad xbl body: ", false, 1},
        {"xbl answer without DisplayClaims", kXblPath, Reply::json(R"({"Token":"t"})"),
         "bad xbl body: missing field `DisplayClaims` at line 1 column 13", true, 1},
        {"xbl claim without uhs", kXblPath, Reply::json(R"({"Token":"t","DisplayClaims":{"xui":[{}]}})"),
         "bad xbl body: missing field `uhs`", false, 1},
        {"xbl answer with an empty claims list", kXblPath, Reply::json(R"({"Token":"t","DisplayClaims":{"xui":[]}})"),
         "xbl: no xui userhash", true, 1},
        {"xsts success status with a broken body", kXstsPath, Reply::json(R"({"Token":1})"), "bad xsts body: ",
         false, 2},
        {"login refused", kLoginPath, Reply::text("", 503), "mc login http: HTTP status 503 Service Unavailable for ",
         false, 3},
        {"login lifetime with a fraction", kLoginPath, Reply::json(R"({"access_token":"g","expires_in":3600.0})"),
         "bad mc login body: invalid type: floating point, expected i64", false, 3},
        {"profile 404: the account does not own the game", kProfilePath, Reply::json(R"({"error":"NOT_FOUND"})", 404),
         "This Microsoft account does not own Minecraft Java Edition.", true, 4},
        {"profile 500", kProfilePath, Reply::text("", 500), "mc profile http: HTTP status 500 Internal Server Error for ",
         false, 4},
        {"skin without state", kProfilePath, Reply::json(R"({"id":"i","name":"n","skins":[{"url":"a"}]})"),
         "bad mc profile body: missing field `state`", false, 4},
        {"skins null", kProfilePath, Reply::json(R"({"id":"i","name":"n","skins":null})"),
         "bad mc profile body: invalid type: null, expected a sequence", false, 4},
    };
    Services services;
    for (const Case& c : cases) {
        // Puts the good answers back before one of them is spoiled. Without this, the last Xbox
        // Live failure would stay in place and the XSTS case would end after 1 request instead of
        // 2.
        services.serve_success();
        // The profile is fetched with GET and the other steps use POST. Making a string of c.path
        // compares the characters rather than two pointers.
        services.server.route(std::string(c.path) == kProfilePath ? "GET" : "POST", c.path, c.reply);
        // The server's counter runs on through all cases, so the requests of one case are the
        // difference between two readings.
        const std::size_t before = services.server.request_count();
        auto profile = finalize_login(services.client(), token_with_refresh(), services.settings);
        ASSERT_FALSE(profile.ok()) << c.reason;
        if (c.exact)
            EXPECT_EQ(profile.error(), c.expected_prefix) << c.reason;
        else
            EXPECT_THAT(profile.error(), StartsWith(c.expected_prefix)) << c.reason;
        EXPECT_EQ(services.server.request_count() - before, c.requests) << c.reason;
    }
}

TEST(TokenChain, xsts_rejections_are_read_from_a_401_json_document_only) {
    const std::string linked = "no Xbox account linked to this Microsoft account";
    // The rules behind the table: the code is read when the status is 401 and the body is JSON;
    // otherwise the status and the body are quoted. A JSON body without a usable non-negative
    // whole number counts as code 0. The codes exceed 2147483647, so a signed 32-bit integer
    // cannot hold them. A 304 fails here, whereas the Xbox Live step lets a redirect without a
    // location through to the body reader.
    struct Case {
        const char* reason;
        Reply reply;
        std::string expected;
    } cases[] = {
        {"no Xbox account", Reply::json(R"({"Identity":"0","XErr":2148916233,"Message":""})", 401),
         "XSTS error (2148916233): " + linked},
        {"the second code", Reply::json(R"({"XErr":2148916234})", 401), "XSTS error (2148916234): XSTS rejected"},
        {"country", Reply::json(R"({"XErr":2148916235})", 401),
         "XSTS error (2148916235): Xbox Live unavailable in your country"},
        {"adult verification", Reply::json(R"({"XErr":2148916236})", 401),
         "XSTS error (2148916236): adult verification required"},
        {"adult verification, other code", Reply::json(R"({"XErr":2148916237})", 401),
         "XSTS error (2148916237): adult verification required"},
        {"child account (em dash)", Reply::json(R"({"XErr":2148916238})", 401),
         "XSTS error (2148916238): child account \u2014 needs adult to join Family"},
        {"a code outside the table", Reply::json(R"({"XErr":2148916239})", 401), "XSTS error (2148916239): XSTS rejected"},
        {"no XErr", Reply::json(R"({"Message":"x"})", 401), "XSTS error (0): XSTS rejected"},
        {"XErr as a string", Reply::json(R"({"XErr":"2148916233"})", 401), "XSTS error (0): XSTS rejected"},
        {"XErr negative", Reply::json(R"({"XErr":-5})", 401), "XSTS error (0): XSTS rejected"},
        {"XErr as a fraction", Reply::json(R"({"XErr":2148916233.5})", 401), "XSTS error (0): XSTS rejected"},
        {"not an object", Reply::json(R"([2148916233])", 401), "XSTS error (0): XSTS rejected"},
        {"401 with an empty body", Reply::text("", 401), "xsts http 401 Unauthorized: "},
        {"401 with text that is not JSON", Reply::text("denied", 401), "xsts http 401 Unauthorized: denied"},
        {"403 with XErr: the code is not read", Reply::json(R"({"XErr":2148916233})", 403),
         R"(xsts http 403 Forbidden: {"XErr":2148916233})"},
        {"a 3xx is a failure here too", Reply{.status = 304}, "xsts http 304 Not Modified: "},
        {"a status without a reason phrase", Reply::text("?", 599), "xsts http 599: ?"},
    };
    Services services;
    for (const Case& c : cases) {
        // Each case overwrites the same route, so the good answers need not be restored between
        // cases.
        services.server.route("POST", kXstsPath, c.reply);
        const std::size_t before = services.server.request_count();
        auto profile = finalize_login(services.client(), token_with_refresh(), services.settings);
        ASSERT_FALSE(profile.ok()) << c.reason;
        EXPECT_EQ(profile.error(), c.expected) << c.reason;
        // One request for Xbox Live and one for XSTS: a rejection is neither retried nor followed
        // by the login.
        EXPECT_EQ(services.server.request_count() - before, 2u) << c.reason;
    }
}

TEST(TokenChain, a_service_that_cannot_be_reached_fails_with_the_step_send_text) {
    struct Case {
        const char* reason;
        // A pointer to member lets each row name the base address to break, so one loop body
        // covers all three.
        std::string Settings::*base;
        const char* prefix;
    } cases[] = {
        {"xbl", &Settings::xbl_base, "xbl request: "},
        {"xsts", &Settings::xsts_base, "xsts request: "},
        {"game services", &Settings::mc_services_base, "mc login request: "},
    };
    for (const Case& c : cases) {
        // Built anew for each case because the changed address would stay behind: with a shared
        // object the XSTS case would still fail with "xbl request: ".
        Services services;
        // The test relies on nothing listening on this loopback port, so the connection fails at
        // once without waiting for the time limit.
        services.settings.*c.base = "http://127.0.0.1:9";
        auto profile = finalize_login(services.client(), token_with_refresh(), services.settings);
        ASSERT_FALSE(profile.ok()) << c.reason;
        EXPECT_THAT(profile.error(), StartsWith(c.prefix)) << c.reason;
    }
}

TEST(TokenChain, a_body_that_keeps_trickling_fails_at_the_time_limit_as_a_body_failure) {
    Services services;
    // Set before client() is called, so that the client can be built with the short limit.
    services.settings.timeout = std::chrono::seconds(1);
    // One byte every 100 ms: data never stops, yet the whole body needs several seconds.
    services.server.route("POST", kLoginPath,
                          Reply{.body = std::string(kLoginAnswer), .content_type = "application/json",
                                .chunk_size = 1, .chunk_delay = std::chrono::milliseconds(100)});
    auto profile = finalize_login(services.client(), token_with_refresh(), services.settings);
    ASSERT_FALSE(profile.ok());
    // The status and headers have already arrived when time runs out, so the failure belongs to
    // reading the body and not to "mc login request: ". At 100 ms a byte, about ten bytes come
    // through in the second. A limit that started again with each byte would never fire here.
    EXPECT_THAT(profile.error(), StartsWith("bad mc login body: error reading the response body: "));
    EXPECT_THAT(profile.error(), HasSubstr("timed out"));
}

}  // namespace
}  // namespace tw::auth::testing
