// The device-code commands against the loopback identity platform: the exact form bytes,
// the outcome table of a poll, the refresh grant and what each leaves in the account cache.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth_fixture.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/read_file.h"
#include "platform/json/generic.h"

namespace tw::auth::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// An unreadable file becomes a marker text instead of a failure, so a comparison that goes wrong
// prints the reason next to the expected content.
std::string slurp(const std::filesystem::path& path) {
    auto bytes = fs::read_whole_file(path);
    return bytes.ok() ? *bytes : std::string("<unreadable: ") + bytes.error() + ">";
}

// Returns void because ASSERT_TRUE leaves its function with a bare return. It therefore ends this
// helper and not the calling test. The folders are created first since a fresh fixture need not
// have the data folder yet.
void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(fs::write_file_atomic(path, bytes).ok());
}

// Differs in every field from the account the served chain produces, the skin being unset here, so
// a test can tell at once whether the cache was replaced or left alone.
McProfile cached_account() {
    return McProfile{.id = "old-id",
                     .name = "OldName",
                     .access_token = "old-game-token",
                     .access_token_expires_at = 5,
                     .refresh_token = "old-refresh",
                     .linked_at = 4};
}

TEST(SignInClient, each_call_builds_its_own_client_with_the_user_agent_and_a_30_second_limit) {
    auto first = http();
    auto second = http();
    // Both results are dereferenced below, so neither may hold an error.
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->options().timeout, std::chrono::seconds(30));
    EXPECT_EQ(first->options().user_agent, tw::http::user_agent());
    // Both clients are alive at this point, so different addresses prove two objects. A shared
    // client handed out twice would give the same address.
    EXPECT_NE(&first->options(), &second->options()) << "two independent clients";
}

// ---- begin -----------------------------------------------------------------------------

TEST(DeviceCodeBegin, sends_the_client_id_and_scope_as_a_form_and_replies_the_answer_in_camel_case) {
    Services services;
    auto reply = mc_auth_begin_reply(services.settings);
    ASSERT_TRUE(reply.ok()) << reply.error();
    // The keys are renamed one by one, from device_code to deviceCode and so on. Their order is
    // not alphabetical, so comparing the text also pins the order in which the reply is put
    // together.
    EXPECT_EQ(reply->dump(),
              R"({"deviceCode":"DEV-1","userCode":"ABCD-EFGH","verificationUri":"https://microsoft.invalid/link",)"
              R"("expiresIn":900,"interval":5,"message":"Go and type ABCD-EFGH."})");
    const auto log = services.server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method + " " + log[0].path, std::string("POST ") + kDeviceCodePath);
    // Form encoding turns the blank between the two scopes into a plus sign, while the dot in the
    // first scope needs no escape.
    EXPECT_EQ(log[0].body, "client_id=0123456789abcdef&scope=XboxLive.signin+offline_access")
        << "fields in order, the blank as +";
    EXPECT_EQ(header_names(log[0]),
              (std::set<std::string>{"host", "user-agent", "accept", "content-type", "content-length"}));
    EXPECT_EQ(log[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(log[0].header("User-Agent"), tw::http::user_agent());
}

TEST(DeviceCodeBegin, failures_name_the_step_and_quote_the_answer) {
    struct Case {
        const char* reason;
        Reply reply;
        // The error position counts in the bytes as served: the closing brace of the answer
        // without a message is column 86. The quoted text is two characters longer because "d" has
        // become "***", so the column does not match the quotation.
        std::string expected;
        // Defaults to false, so rows with a fixed text can leave it out; rows that set it give
        // just the beginning of the error.
        bool prefix_only = false;
    } cases[] = {
        {"a failure status", Reply::text("try later", 503), "device code error (503 Service Unavailable): try later"},
        {"no message: the answer is quoted with its device code masked",
         Reply::json(R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":1,"interval":5})"),
         R"(bad device code body: missing field `message` at line 1 column 86: {"device_code":"***","user_code":"u","verification_uri":"v","expires_in":1,"interval":5})"},
        {"a fractional interval",
         Reply::json(R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":1,"interval":5.5,"message":"m"})"),
         "bad device code body: invalid type: floating point, expected u64", true},
        {"trailing text", Reply::json(R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":1,"interval":5,"message":"m"} x)"),
         "bad device code body: trailing characters at line 1", true},
    };
    Services services;
    // All cases share one server because a failed begin leaves nothing behind that could affect
    // the next one.
    for (const Case& c : cases) {
        services.server.route("POST", kDeviceCodePath, c.reply);
        auto reply = mc_auth_begin_reply(services.settings);
        ASSERT_FALSE(reply.ok()) << c.reason;
        if (c.prefix_only)
            EXPECT_THAT(reply.error(), StartsWith(c.expected)) << c.reason;
        else
            EXPECT_EQ(reply.error(), c.expected) << c.reason;
    }

    // A separate fixture for the failure before any answer: there is no status or body to quote,
    // so the text names the sending step instead.
    Services unreachable;
    unreachable.settings.identity_base = "http://127.0.0.1:9";
    auto reply = mc_auth_begin_reply(unreachable.settings);
    ASSERT_FALSE(reply.ok());
    EXPECT_THAT(reply.error(), StartsWith("device code request: "));
}

TEST(DeviceCodeBegin, extra_keys_of_the_answer_are_not_passed_on) {
    Services services;
    services.server.route("POST", kDeviceCodePath,
                          Reply::json(R"({"device_code":"d","user_code":"u","verification_uri":"https://v.invalid/","expires_in":1,)"
                                      R"("interval":5,"message":"m","verification_uri_complete":"x"})"));
    auto reply = mc_auth_begin_reply(services.settings);
    ASSERT_TRUE(reply.ok()) << reply.error();
    // The reply is built from the six known fields and is not a renamed copy of the answer. A key
    // the platform adds later, like the seventh one here, thus stays out until it is mapped on
    // purpose.
    EXPECT_EQ(reply->dump(),
              R"({"deviceCode":"d","userCode":"u","verificationUri":"https://v.invalid/","expiresIn":1,"interval":5,"message":"m"})");
}

TEST(SignInSetup, without_a_client_id_begin_poll_and_refresh_name_the_setting_and_send_nothing) {
    Services services;
    services.settings.client_id.clear();
    // With a usable account in the cache, refresh has no other reason to stop. Without one, it
    // could fail over the missing account and the test would not show that the setting is checked.
    ASSERT_TRUE(save_cache(cached_account(), services.settings.cache_file).ok());
    // The qualified name is needed because plain Reply means the loopback server's answer in these
    // tests. All three commands run while this list is being built; the loop afterwards just
    // inspects their results.
    const std::vector<std::pair<const char*, tw::auth::Reply>> calls = {
        {"begin", mc_auth_begin_reply(services.settings)},
        {"poll", mc_auth_poll_reply("DEV-1", services.settings)},
        {"refresh", mc_auth_refresh_reply(services.settings)},
    };
    for (const auto& [name, reply] : calls) {
        ASSERT_FALSE(reply.ok()) << name;
        EXPECT_EQ(reply.error(), missing_client_id_text()) << name;
        EXPECT_THAT(reply.error(), HasSubstr("TARNWICK_MS_CLIENT_ID")) << name;
    }
    // Checked once for the three calls together: the missing setting has to be noticed before a
    // connection is used.
    EXPECT_EQ(services.server.request_count(), 0u);
}

// ---- poll ------------------------------------------------------------------------------

TEST(DeviceCodePoll, a_completed_sign_in_runs_the_chain_saves_the_account_and_replies_it_without_tokens) {
    Services services;
    auto reply = mc_auth_poll_reply("DEV-1", services.settings);
    ASSERT_TRUE(reply.ok()) << reply.error();
    // The reply holds neither the game token nor the refresh token; those go to the cache file
    // alone. The expiry is 1700000000 + 86400 = 1700086400.
    EXPECT_EQ(reply->dump(),
              R"({"status":"ok","profile":{"id":"069a79f444e94726a5befca90e38aaf5","name":"Steve",)"
              R"("skinUrl":"http://skins.invalid/two.png","accessTokenExpiresAt":1700086400,"linkedAt":1700000000}})");

    const auto log = services.server.requests();
    // One token request followed by the four requests of the chain.
    ASSERT_EQ(log.size(), 5u);
    // The colons of the grant type have to be escaped as %3A, and the fields keep this order
    // because the body is compared as text.
    EXPECT_EQ(log[0].body,
              "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=0123456789abcdef"
              "&device_code=DEV-1")
        << "no scope in the device-code token request";
    EXPECT_EQ(log[0].remote_port, log[4].remote_port) << "one client for the poll and the whole chain";

    // Pins the file format to the byte: two blanks of indentation, camel-case keys in this order
    // and no line break at the end. Unlike the reply, the file includes both tokens.
    EXPECT_EQ(slurp(services.settings.cache_file),
              "{\n"
              "  \"id\": \"069a79f444e94726a5befca90e38aaf5\",\n"
              "  \"name\": \"Steve\",\n"
              "  \"skinUrl\": \"http://skins.invalid/two.png\",\n"
              "  \"accessToken\": \"game-token-1\",\n"
              "  \"accessTokenExpiresAt\": 1700086400,\n"
              "  \"refreshToken\": \"ms-refresh-1\",\n"
              "  \"linkedAt\": 1700000000\n"
              "}");
    // The tokens lie in the file as plain text, so nobody but the owner may read or write it.
    EXPECT_EQ(file_mode(services.settings.cache_file), 0600u);
}

TEST(DeviceCodePoll, the_device_code_is_sent_unchanged_even_when_empty_or_odd) {
    Services services;
    // A pending answer ends the poll after its single request, so the two calls leave exactly two
    // entries in the log.
    services.server.route("POST", kTokenPath, Reply::json(R"({"error":"authorization_pending"})", 400));
    for (const std::string code : {"", "a b&c=d+e/é"}) {
        auto reply = mc_auth_poll_reply(code, services.settings);
        ASSERT_TRUE(reply.ok()) << reply.error();
    }
    const auto log = services.server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[0].body, ::testing::EndsWith("&device_code="));
    // Each reserved character is escaped: & as %26, = as %3D, + as %2B and / as %2F, while é
    // becomes its two UTF-8 bytes C3 A9. An unescaped & would start a new field, and an unescaped
    // + would be read back as a blank.
    EXPECT_THAT(log[1].body, ::testing::EndsWith("&device_code=a+b%26c%3Dd%2Be%2F%C3%A9"));
}

TEST(DeviceCodePoll, the_token_endpoint_answers_become_outcomes) {
    const std::string html = "<html><body>Service Unavailable</body></html>";
    // The rules behind the table: a listed code is matched exactly and its description is ignored.
    // An unlisted code is reported with the whole body after it, and a body without a readable
    // code is reported with the HTTP status. The byte FF cannot occur in UTF-8 and turns into the
    // replacement character, bytes EF BF BD, so the reply stays valid JSON text.
    struct Case {
        const char* reason;
        Reply reply;
        std::string expected;
    } cases[] = {
        {"pending, whatever the description says",
         Reply::json(R"({"error":"authorization_pending","error_description":"slow_down"})", 400),
         R"({"status":"pending"})"},
        {"slow", Reply::json(R"({"error":"slow_down"})", 400), R"({"status":"slow"})"},
        {"expired", Reply::json(R"({"error":"expired_token"})", 400),
         R"({"status":"expired","error":"expired_token"})"},
        {"denied", Reply::json(R"({"error":"access_denied"})", 400), R"({"status":"denied","error":"access_denied"})"},
        {"declined", Reply::json(R"({"error":"authorization_declined"})", 400),
         R"({"status":"denied","error":"authorization_declined"})"},
        {"a listed code in another case is not recognised", Reply::json(R"({"error":"Authorization_Pending"})", 400),
         R"({"status":"error","error":"Authorization_Pending: {\"error\":\"Authorization_Pending\"}"})"},
        {"an unlisted code", Reply::json(R"({"error":"invalid_grant","error_description":"bad"})", 400),
         R"({"status":"error","error":"invalid_grant: {\"error\":\"invalid_grant\",\"error_description\":\"bad\"}"})"},
        {"an HTML page from a proxy", Reply{.status = 503, .body = html, .content_type = "text/html"},
         R"({"status":"error","error":"HTTP 503 Service Unavailable: )" + html + R"("})"},
        {"an empty body ends with the colon and the blank", Reply::text("", 400),
         R"({"status":"error","error":"HTTP 400 Bad Request: "})"},
        {"invalid UTF-8 is read lossily", Reply{.status = 400, .body = "bad \xff byte"},
         R"({"status":"error","error":"HTTP 400 Bad Request: bad )" "\xEF\xBF\xBD" R"( byte"})"},
    };
    Services services;
    for (const Case& c : cases) {
        services.server.route("POST", kTokenPath, c.reply);
        const std::size_t before = services.server.request_count();
        auto reply = mc_auth_poll_reply("DEV-1", services.settings);
        // A refusal by the platform is a successful command whose status field tells the caller
        // what happened, for instance whether to poll again.
        ASSERT_TRUE(reply.ok()) << c.reason << ": " << reply.error();
        EXPECT_EQ(json::write_compact(*reply), c.expected) << c.reason;
        // One call asks once and returns. The waiting between polls is left to the caller, and a
        // refusal does not start the chain.
        EXPECT_EQ(services.server.request_count() - before, 1u) << c.reason << ": exactly one token request";
        EXPECT_FALSE(std::filesystem::exists(services.settings.cache_file)) << c.reason;
    }
}

TEST(DeviceCodePoll, a_token_answer_that_does_not_read_fails_without_showing_any_token) {
    // A token answer may hold real tokens, so these errors give the position and leave the body
    // out, unlike the device-code errors, which quote it. The columns can be counted: in the first
    // body the closing brace is character 54, in the second the number 1.5 starts at character 72.
    struct Case {
        const char* reason;
        std::string body;
        std::string expected;
    } cases[] = {
        {"no expires_in", R"({"access_token":"SECRET-A","refresh_token":"SECRET-R"})",
         "bad token body: missing field `expires_in` at line 1 column 54"},
        {"tokens written with escaped slashes", R"({"access_token":"SE\/CRET-A","refresh_token":"SE\/CRET-R","expires_in":1.5})",
         "bad token body: invalid type: floating point, expected u64 at line 1 column 72"},
        {"a stray quote before the object: the body is left out",
         R"(x" {"access_token":"SECRET-A"})",
         "bad token body: expected value at line 1 column 1"},
    };
    Services services;
    for (const Case& c : cases) {
        services.server.route("POST", kTokenPath, Reply::json(c.body));
        const std::size_t requests = services.server.request_count();
        auto reply = mc_auth_poll_reply("DEV-1", services.settings);
        ASSERT_FALSE(reply.ok()) << c.reason;
        EXPECT_EQ(reply.error(), c.expected) << c.reason;
        // Looks for "CRET" and not "SECRET" because the second body writes its tokens as SE\/CRET;
        // the shorter piece is common to both spellings.
        EXPECT_THAT(reply.error(), Not(HasSubstr("CRET"))) << c.reason;
        EXPECT_EQ(services.server.request_count() - requests, 1u) << c.reason;
    }
}

TEST(DeviceCodePoll, a_token_answer_without_refresh_token_links_an_account_that_cannot_be_refreshed) {
    // A missing refresh token and an explicit null have to be read alike.
    for (const char* body : {R"({"access_token":"a","expires_in":1})", R"({"access_token":"a","expires_in":1,"refresh_token":null})"}) {
        // Built inside the loop so that the second body does not find the account saved by the
        // first.
        Services services;
        services.server.route("POST", kTokenPath, Reply::json(body));
        auto reply = mc_auth_poll_reply("DEV-1", services.settings);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ((*reply)["status"], "ok");
        auto cached = load_cache(services.settings.cache_file);
        ASSERT_TRUE(cached.has_value());
        EXPECT_EQ(cached->refresh_token, std::nullopt);

        const auto before = services.server.request_count();
        // Works on the file the poll has just written, so this also shows that the absent token
        // survives saving and loading as absent.
        auto refresh = mc_auth_refresh_reply(services.settings);
        ASSERT_FALSE(refresh.ok());
        EXPECT_EQ(refresh.error(), "no refresh token in cache");
        EXPECT_EQ(services.server.request_count(), before) << "no request is made";
    }
}

TEST(DeviceCodePoll, a_failing_chain_is_an_error_outcome_and_leaves_the_cache_alone) {
    Services services;
    write(services.settings.cache_file, cache_text(cached_account()));
    const std::string before = slurp(services.settings.cache_file);
    // The profile is the last step, so by now the token request and three steps have succeeded.
    // Saving must wait for the whole chain, or a half-finished login would replace the old
    // account.
    services.server.route("GET", kProfilePath, Reply::text("", 404));
    auto reply = mc_auth_poll_reply("DEV-1", services.settings);
    // Once the platform has issued tokens, a failure further down the chain is reported as a
    // status in the reply and not as a failed command.
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"status":"error","error":"This Microsoft account does not own Minecraft Java Edition."})");
    EXPECT_EQ(slurp(services.settings.cache_file), before);
}

TEST(DeviceCodePoll, a_cache_that_cannot_be_written_does_not_change_the_reply) {
    Services services;
    // A plain file where the data folder should be.
    write(services.settings.cache_file.parent_path(), "in the way");
    // The folder for the cache cannot be created while a plain file has its name, so saving is
    // bound to fail. The sign-in itself has succeeded by then, and the caller still gets the
    // profile.
    auto reply = mc_auth_poll_reply("DEV-1", services.settings);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)["status"], "ok");
    EXPECT_EQ((*reply)["profile"]["name"], "Steve");
}

TEST(DeviceCodePoll, an_unreachable_platform_fails_the_command) {
    Services services;
    services.settings.identity_base = "http://127.0.0.1:9";
    auto reply = mc_auth_poll_reply("DEV-1", services.settings);
    // No answer from the platform means there is no outcome to report, so the command itself
    // fails. This differs from a refusal, which is an answer and becomes a status.
    ASSERT_FALSE(reply.ok());
    EXPECT_THAT(reply.error(), StartsWith("token poll: error sending the request: "));
}

// ---- refresh ---------------------------------------------------------------------------

TEST(Refresh, without_a_usable_cache_it_fails_before_any_request) {
    // A file that parses but lacks the required fields counts as no account at all. The last row
    // omits both skinUrl and refreshToken and still gets past loading, so those two are optional
    // in the record.
    struct Case {
        const char* reason;
        std::optional<std::string> file;
        const char* expected;
    } cases[] = {
        {"no cache file", std::nullopt, "no cached account"},
        {"a cache that is not a record", std::string("{}"), "no cached account"},
        {"a cache without refreshToken", std::string(R"({"id":"i","name":"n","accessToken":"t","accessTokenExpiresAt":1,"linkedAt":1})"),
         "no refresh token in cache"},
    };
    for (const Case& c : cases) {
        Services services;
        // nullopt leaves the file out altogether, which is a different case from a file with
        // unusable content.
        if (c.file) write(services.settings.cache_file, *c.file);
        auto reply = mc_auth_refresh_reply(services.settings);
        ASSERT_FALSE(reply.ok()) << c.reason;
        EXPECT_EQ(reply.error(), c.expected) << c.reason;
        EXPECT_EQ(services.server.request_count(), 0u) << c.reason;
    }
}

TEST(Refresh, success_replaces_the_cache_whole_and_makes_an_older_wide_open_file_owner_only) {
    Services services;
    write(services.settings.cache_file, cache_text(cached_account()));
    // The mode is set by hand after the write, so the check at the end has a known starting point
    // and proves that the refresh narrowed it.
    ASSERT_EQ(::chmod(services.settings.cache_file.c_str(), 0644), 0);
    // Moves the clock so that new times can be told from those of a first sign-in: linking becomes
    // 1700000100 and the expiry 1700086500, both counted from the refresh.
    services.clock_value = kClock + 100;

    auto reply = mc_auth_refresh_reply(services.settings);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->dump(),
              R"({"status":"ok","profile":{"id":"069a79f444e94726a5befca90e38aaf5","name":"Steve",)"
              R"("skinUrl":"http://skins.invalid/two.png","accessTokenExpiresAt":1700086500,"linkedAt":1700000100}})");
    const auto log = services.server.requests();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].path, kTokenPath);
    // The refresh token sent is the one from the cache. The scope is repeated here, whereas the
    // device-code token request goes without it.
    EXPECT_EQ(log[0].body,
              "grant_type=refresh_token&client_id=0123456789abcdef&refresh_token=old-refresh"
              "&scope=XboxLive.signin+offline_access")
        << "scope last";
    auto cached = load_cache(services.settings.cache_file);
    ASSERT_TRUE(cached.has_value());
    // The answer brought a new refresh token, and it replaces the one just used. Keeping
    // "old-refresh" would make the next refresh send a token the platform may no longer accept.
    EXPECT_EQ(cached->refresh_token, "ms-refresh-1");
    EXPECT_EQ(cached->access_token, "game-token-1");
    EXPECT_EQ(cached->linked_at, kClock + 100);
    EXPECT_EQ(file_mode(services.settings.cache_file), 0600u);
}

TEST(Refresh, a_refused_or_unreadable_answer_fails_and_leaves_the_cache_byte_for_byte) {
    // Polling turns OAuth codes into outcomes; here any failure status fails the command, with the
    // body quoted. An answer with a success status may hold tokens, so its errors leave the body
    // out. The last row is not repaired the way a poll's error text is: a token altered by a
    // replacement character would be useless.
    struct Case {
        const char* reason;
        Reply reply;
        std::string expected;
        bool prefix_only = false;
    } cases[] = {
        {"refused: no OAuth code is interpreted", Reply::json(R"({"error":"invalid_grant"})", 400),
         R"(refresh http 400 Bad Request: {"error":"invalid_grant"})"},
        {"a pending code is no outcome here", Reply::json(R"({"error":"authorization_pending"})", 400),
         R"(refresh http 400 Bad Request: {"error":"authorization_pending"})"},
        {"no expires_in: the body stays out of the text",
         Reply::json(R"({"access_token":"SECRET-A","refresh_token":"SECRET-R"})"),
         "bad refresh body: missing field `expires_in` at line 1 column 54"},
        {"invalid UTF-8 is read as raw bytes and refused", Reply{.body = "{\"access_token\":\"\xff\",\"expires_in\":1}"},
         "bad refresh body: ", true},
    };
    Services services;
    write(services.settings.cache_file, cache_text(cached_account()));
    // Taken once before the loop. Since no case may change the file, each starts from the same
    // account and is compared with the same bytes.
    const std::string before = slurp(services.settings.cache_file);
    for (const Case& c : cases) {
        services.server.route("POST", kTokenPath, c.reply);
        const std::size_t requests = services.server.request_count();
        auto reply = mc_auth_refresh_reply(services.settings);
        ASSERT_FALSE(reply.ok()) << c.reason;
        if (c.prefix_only)
            EXPECT_THAT(reply.error(), StartsWith(c.expected)) << c.reason;
        else
            EXPECT_EQ(reply.error(), c.expected) << c.reason;
        EXPECT_THAT(reply.error(), Not(HasSubstr("SECRET"))) << c.reason;
        // A refused token is not tried a second time, and the chain does not start without a token
        // answer.
        EXPECT_EQ(services.server.request_count() - requests, 1u) << c.reason;
        EXPECT_EQ(slurp(services.settings.cache_file), before) << c.reason;
    }
}

TEST(Refresh, a_failing_chain_is_an_error_outcome_and_the_cache_stays) {
    Services services;
    write(services.settings.cache_file, cache_text(cached_account()));
    const std::string before = slurp(services.settings.cache_file);
    // The token request and the Xbox Live step succeed before this rejection, so the failure lies
    // inside the chain and is reported as a status, not as a failed command.
    services.server.route("POST", kXstsPath, Reply::json(R"({"XErr":2148916233})", 401));
    auto reply = mc_auth_refresh_reply(services.settings);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(json::write_compact(*reply),
              R"({"status":"error","error":"XSTS error (2148916233): no Xbox account linked to this Microsoft account"})");
    // The refresh token in the platform's new answer is not stored either: the cache changes as a
    // whole after a complete chain, or not at all.
    EXPECT_EQ(slurp(services.settings.cache_file), before);
}

TEST(Refresh, a_body_that_keeps_trickling_fails_at_the_time_limit) {
    Services services;
    // The account is needed to get as far as the request; without it the command would stop at "no
    // cached account".
    write(services.settings.cache_file, cache_text(cached_account()));
    services.settings.timeout = std::chrono::seconds(1);
    // One byte every 100 ms: data never stops, yet the whole body needs several seconds.
    services.server.route("POST", kTokenPath,
                          Reply{.body = std::string(kTokenAnswer), .content_type = "application/json",
                                .chunk_size = 1, .chunk_delay = std::chrono::milliseconds(100)});
    auto reply = mc_auth_refresh_reply(services.settings);
    ASSERT_FALSE(reply.ok());
    // The time limit covers the whole body, not the pause between two bytes. As the headers are
    // already in, the text names the body and not the sending.
    EXPECT_THAT(reply.error(), StartsWith("bad refresh body: error reading the response body: request timed out"));
}

TEST(Refresh, an_unreachable_platform_fails_the_command) {
    Services services;
    // Again a precondition: a refresh token has to be present before the command tries to connect
    // at all.
    write(services.settings.cache_file, cache_text(cached_account()));
    services.settings.identity_base = "http://127.0.0.1:9";
    auto reply = mc_auth_refresh_reply(services.settings);
    ASSERT_FALSE(reply.ok());
    EXPECT_THAT(reply.error(), StartsWith("refresh request: "));
}

}  // namespace
}  // namespace tw::auth::testing
