// What a misbehaving or hostile service answer cannot do to sign-in: get a token quoted in an
// error text, lead a request carrying a code or a token to another host, or have the page
// hand a non-web address to the desktop.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth_fixture.h"
#include "platform/json/generic.h"

namespace tw::auth::testing {
namespace {

using ::testing::StartsWith;

// The digits of the planted numbers; like the text "PLANTED-SECRET", they may show nowhere.
constexpr const char* kSecretDigits = "31415926535897";

// A secret of each JSON type, as it would stand in a document.
struct Planted {
    const char* type;
    // Raw JSON text, with its own quotes or brackets, because with_secret pastes it in place of a
    // bare '@' where a value belongs.
    std::string json;
};
// The shapes are chosen to trip a simple mask. In the array holding a comma and brackets, those
// characters also stand inside strings, so a scan that ended the value at the first comma or ']'
// would leave PLANTED-SECRET in the text.
const std::vector<Planted> kPlanted = {
    {"string", R"("PLANTED-SECRET")"},
    {"string with escapes", R"("PLANTED-\"SECRET\"\/x")"},
    {"integer", "31415926535897"},
    {"negative integer", "-31415926535897"},
    {"floating point", "31415926535897.5"},
    {"array", R"(["PLANTED-SECRET","second"])"},
    {"array holding a comma and brackets", R"(["a,b]","PLANTED-SECRET",[1,{"x":"]"}]])"},
    {"object", R"({"v":"PLANTED-SECRET","w":[31415926535897]})"},
};

// Takes the template by value, so the case table stays intact for the next secret. With the secret
// 7, {"a":@,"b":@} becomes {"a":7,"b":7}.
std::string with_secret(std::string text, const std::string& secret) {
    // The search resumes behind the inserted text, so a secret that held an '@' itself would not
    // be expanded again without end.
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + secret.size()))
        text.replace(at, 1, secret);
    return text;
}

// Looks for fragments, not whole values, so a secret that was cut, unescaped or reformatted still
// counts. PLANTED-\"SECRET\"\/x is found in either spelling, and the bare digits also match inside
// -31415926535897 and 31415926535897.5.
bool holds_secret(const std::string& text) {
    return text.find("PLANTED") != std::string::npos || text.find(kSecretDigits) != std::string::npos ||
           text.find("SECRET") != std::string::npos;
}

// Gives Command::refresh a stored refresh token to work with. None of the values contains a
// fragment that holds_secret looks for, so the account itself cannot raise a false alarm.
Status write_cached_account(const Settings& settings) {
    return save_cache(McProfile{.id = "old-id",
                                .name = "OldName",
                                .access_token = "old-game-token",
                                .access_token_expires_at = 5,
                                .refresh_token = "old-refresh",
                                .linked_at = 4},
                      settings.cache_file);
}

enum class Command { begin, poll, refresh };

using CommandReply = tw::auth::Reply;

// Brings the three commands to one signature, so that a case table can name a command as plain
// data.
CommandReply run(Command command, const Settings& settings) {
    switch (command) {
    case Command::begin: return mc_auth_begin_reply(settings);
    case Command::poll: return mc_auth_poll_reply("DEV-1", settings);
    case Command::refresh: return mc_auth_refresh_reply(settings);
    }
    // Reached only by a value that is no enumerator. Its text matches none of the expected starts,
    // so such a case fails instead of passing unnoticed.
    return fail("unknown command");
}

// The whole answer of a command as the page would see it: the reply or the error text.
std::string seen_by_page(const CommandReply& reply) { return reply.ok() ? json::write_compact(*reply) : reply.error(); }

// Runs 16 cases with 8 secrets each, 128 runs. In every run one route gives a bad answer, and the
// page text, stdout and stderr are each searched for the secret.
TEST(SignInSecrets, no_error_text_output_or_log_quotes_a_secret_of_any_type_planted_in_an_answer) {
    struct Case {
        const char* reason;
        Command command;
        const char* method;
        const char* path;
        std::string body;  // '@' stands for the planted secret
        int status;
        // Shows that the run broke at the intended step. Without it a case could pass merely
        // because some other error, which never saw the secret, came first.
        std::string expected_start;
    };
    // An unreadable token answer fails the poll with a plain error, while a refused token or a
    // failure at a later service comes back as a reply with "status":"error", hence the two styles
    // of expected start. The 401 body lacks its closing brace on purpose, so it cannot be parsed
    // although the token value in it is complete.
    const std::vector<Case> cases = {
        {"device code refused", Command::begin, "POST", kDeviceCodePath,
         R"({"error":"bad","access_token":@,"refresh_token":@})", 400, "device code error (400 Bad Request): "},
        {"device code answer that does not read", Command::begin, "POST", kDeviceCodePath,
         R"({"access_token":@,"refresh_token":@})", 200, "bad device code body: "},
        {"token answer that does not read", Command::poll, "POST", kTokenPath,
         R"({"access_token":@,"refresh_token":@})", 200, "bad token body: "},
        {"device code answer with its code as the wrong type", Command::begin, "POST", kDeviceCodePath,
         R"({"device_code":@,"user_code":"ABCD","verification_uri":7,"expires_in":900,"interval":5})", 200,
         "bad device code body: "},
        {"token answer with an id token and a lower-case token", Command::poll, "POST", kTokenPath,
         R"({"id_token":@,"token":@,"TOKEN":@,"expires_in":"x"})", 200, "bad token body: "},
        {"token answer with the token as its lifetime", Command::poll, "POST", kTokenPath,
         R"({"access_token":"ok","expires_in":@,"access_token":@})", 200, "bad token body: "},
        {"token error with an unlisted code", Command::poll, "POST", kTokenPath,
         R"({"error":"invalid_grant","access_token":@})", 400, R"({"status":"error","error":"invalid_grant: )"},
        {"token error that does not read", Command::poll, "POST", kTokenPath, R"({"refresh_token":@})", 400,
         R"({"status":"error","error":"HTTP 400 Bad Request: )"},
        {"refresh refused", Command::refresh, "POST", kTokenPath, R"({"error":"x","refresh_token":@,"access_token":@})",
         400, "refresh http 400 Bad Request: "},
        {"refresh answer that does not read", Command::refresh, "POST", kTokenPath,
         R"({"access_token":@,"refresh_token":@,"expires_in":@})", 200, "bad refresh body: "},
        {"xbl answer that does not read", Command::poll, "POST", kXblPath, R"({"Token":@,"DisplayClaims":@})", 200,
         R"({"status":"error","error":"bad xbl body: )"},
        {"xsts answer that does not read", Command::poll, "POST", kXstsPath, R"({"Token":@,"DisplayClaims":@})", 200,
         R"({"status":"error","error":"bad xsts body: )"},
        {"xsts refused with its token in the body", Command::poll, "POST", kXstsPath,
         R"({"Token":@,"DisplayClaims":{"xui":[]}})", 500, R"({"status":"error","error":"xsts http 500 )"},
        {"xsts 401 that is not a document", Command::poll, "POST", kXstsPath, R"({"XErr":1,"Token":@)", 401,
         R"({"status":"error","error":"xsts http 401 )"},
        {"login answer that does not read", Command::poll, "POST", kLoginPath,
         R"({"access_token":@,"expires_in":@})", 200, R"({"status":"error","error":"bad mc login body: )"},
        {"profile answer that does not read", Command::poll, "GET", kProfilePath, R"({"id":@,"name":@,"skins":@})", 200,
         R"({"status":"error","error":"bad mc profile body: )"},
    };
    Services services;
    ASSERT_TRUE(write_cached_account(services.settings).ok());
    for (const Case& c : cases) {
        for (const Planted& planted : kPlanted) {
            const std::string where = std::string(c.reason) + ", a secret " + planted.type;
            // The working answers go in first and the bad one after them, so that only the route
            // under test misbehaves and the bad route of the previous case does not linger.
            services.serve_success();
            services.server.route(c.method, c.path, Reply{.status = c.status, .body = with_secret(c.body, planted.json)});
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            // Only the command runs between the start and the end of the capture. Both streams are
            // fetched before the first EXPECT, or the failure messages could land in the captured
            // text, and before the next pass, because GoogleTest allows one capture per stream at
            // a time.
            const CommandReply reply = run(c.command, services.settings);
            const std::string out = ::testing::internal::GetCapturedStdout();
            const std::string err = ::testing::internal::GetCapturedStderr();
            const std::string page = seen_by_page(reply);
            EXPECT_THAT(page, StartsWith(c.expected_start)) << where;
            EXPECT_FALSE(holds_secret(page)) << where << ": " << page;
            EXPECT_FALSE(holds_secret(out)) << where << ": " << out;
            EXPECT_FALSE(holds_secret(err)) << where << ": " << err;
        }
    }
}

TEST(SignInSecrets, a_type_error_names_the_kind_of_the_value_but_never_the_value) {
    Services services;
    services.server.route("POST", kTokenPath, Reply::json(R"({"access_token":"a","expires_in":"MS-ACCESS-SECRET"})"));
    auto reply = mc_auth_poll_reply("DEV-1", services.settings);
    ASSERT_FALSE(reply.ok());
    // The whole text is compared, so an appended body would fail as well. Column 34 is the opening
    // quote of the expires_in value: the access_token pair with its comma takes 20 characters, the
    // next key 12 and the colon 1.
    EXPECT_EQ(reply.error(), "bad token body: invalid type: string, expected u64 at line 1 column 34")
        << "a success answer carries tokens: its body stays out of the text";
}

// Covers seven requests, each with two targets and three status codes, 42 runs. Each run must end
// in the refusal text of its own step.
TEST(SignInRedirects, a_redirect_to_another_host_fails_each_sign_in_request_before_anything_goes_there) {
    struct Case {
        const char* reason;
        Command command;
        const char* method;
        const char* path;
        std::string expected_start;
    };
    const std::vector<Case> cases = {
        {"device code", Command::begin, "POST", kDeviceCodePath, "device code request: redirect to another host refused ("},
        {"token poll", Command::poll, "POST", kTokenPath, "token poll: redirect to another host refused ("},
        {"refresh", Command::refresh, "POST", kTokenPath, "refresh request: redirect to another host refused ("},
        {"xbl", Command::poll, "POST", kXblPath,
         R"({"status":"error","error":"xbl request: redirect to another host refused ()"},
        {"xsts", Command::poll, "POST", kXstsPath,
         R"({"status":"error","error":"xsts request: redirect to another host refused ()"},
        {"game login", Command::poll, "POST", kLoginPath,
         R"({"status":"error","error":"mc login request: redirect to another host refused ()"},
        {"profile", Command::poll, "GET", kProfilePath,
         R"({"status":"error","error":"mc profile request: redirect to another host refused ()"},
    };
    Services services;
    FixtureServer elsewhere;
    // The other host answers everything with a token document, so a followed redirect would meet a
    // willing server and not hide behind a failed connection.
    elsewhere.fallback([](const LoggedRequest&) { return Reply::json(kTokenAnswer); });
    // The fixture server under another name, on its own port. Reaching it would not show in the
    // count of elsewhere, which is why the requests to the path are counted on this server too.
    const std::string same_port_other_name = "http://localhost:" + std::to_string(services.server.port());
    for (const Case& c : cases) {
        for (const std::string& target : {elsewhere.base_url(), same_port_other_name}) {
            // 307 and 308 make a client repeat the method and body, so a followed POST would send
            // its code or token again. 302 is commonly followed with a GET instead.
            for (int status : {307, 308, 302}) {
                const std::string where = std::string(c.reason) + " to " + target + " with " + std::to_string(status);
                services.serve_success();
                ASSERT_TRUE(write_cached_account(services.settings).ok());
                // Requests from earlier runs may already be in the log, so the check uses the
                // difference: with 5 before the run, 6 must stand there after it.
                const std::size_t before = services.requests_to(c.path).size();
                services.server.route(c.method, c.path, Reply::redirect(target + c.path, status));
                const CommandReply reply = run(c.command, services.settings);
                EXPECT_THAT(seen_by_page(reply), StartsWith(c.expected_start)) << where;
                EXPECT_EQ(services.requests_to(c.path).size() - before, 1u)
                    << where << ": the redirect was not followed, not even under the other name";
            }
        }
    }
    // Checked once after the loops, as the count adds up: a single stray request from any of the
    // 21 runs aimed at this host breaks it.
    EXPECT_EQ(elsewhere.request_count(), 0u) << "no request, body or token reached the other host";
}

// Each address is judged twice, by the predicate alone and through the begin command, so the two
// cannot drift apart.
TEST(DeviceCodeBegin, only_an_https_sign_in_page_address_is_handed_to_the_page) {
#ifdef TARNWICK_AUTOMATION
    // The expected result for http to loopback follows the build, so the same table holds with and
    // without the automation macro.
    constexpr bool kTestBuild = true;
#else
    constexpr bool kTestBuild = false;
#endif
    struct Case {
        const char* reason;
        std::string address;
        bool handed_on;
    };
    const std::vector<Case> cases = {
        {"the identity platform's page", "https://www.microsoft.com/link", true},
        {"https in capitals", "HTTPS://login.example/devicelogin", true},
        {"a mail address with an attachment", "mailto:help@example.com?attach=/home/u/.ssh/id_rsa", false},
        {"a local file", "file:///etc/passwd", false},
        {"a local folder with a host part", "file://localhost/home", false},
        {"script", "javascript:alert(document.domain)", false},
        {"script that looks like a web address", "javascript://www.microsoft.com/%0aalert(1)", false},
        {"plain http to the internet", "http://www.microsoft.com/link", false},
        {"user information that disguises the host", "https://www.microsoft.com@evil.example/", false},
        {"a blank inside", "https://www.microsoft.com/ link", false},
        {"no host", "https:///link", false},
        {"not an address", "link", false},
        {"empty", "", false},
        {"http to a loopback fixture (test builds only)", "http://127.0.0.1:9/link", kTestBuild},
        {"http to localhost (test builds only)", "http://localhost:9/link", kTestBuild},
        {"http to a host that merely starts like loopback", "http://127.0.0.1.evil.example/link", false},
    };
    Services services;
    for (const Case& c : cases) {
        // The other fields are valid, so the address alone decides the outcome. Building the
        // answer as a JSON object also takes care of any escaping the address needs.
        nlohmann::json answer = {{"device_code", "d"}, {"user_code", "u"}, {"verification_uri", c.address},
                                 {"expires_in", 900}, {"interval", 5}, {"message", "m"}};
        services.server.route("POST", kDeviceCodePath, Reply::json(answer.dump()));
        EXPECT_EQ(is_openable_verification_uri(c.address), c.handed_on) << c.reason;
        auto reply = mc_auth_begin_reply(services.settings);
        if (c.handed_on) {
            ASSERT_TRUE(reply.ok()) << c.reason << ": " << reply.error();
            EXPECT_EQ((*reply)["verificationUri"], c.address) << c.reason;
        } else {
            ASSERT_FALSE(reply.ok()) << c.reason;
            // One fixed text for every refused address, so the error does not repeat what the
            // service sent.
            EXPECT_EQ(reply.error(), kBadVerificationUriText) << c.reason;
        }
    }
}

}  // namespace
}  // namespace tw::auth::testing
