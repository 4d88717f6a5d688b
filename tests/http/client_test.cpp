// The HTTP client against the loopback fixture server: what it sends, which answers it takes,
// and how each kind of failure is told apart.
#include "platform/http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/fixture_server.h"
#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace tw::http {
namespace {

using test::FixtureServer;
using test::Gate;
using test::Reply;
using ::testing::HasSubstr;

// Uses EXPECT because the ASSERT macros return without a value and so work only in void functions.
Client make_client(ClientOptions options = {}) {
    auto client = Client::create(std::move(options));
    EXPECT_TRUE(client.ok()) << client.error();
    return std::move(client).value();
}

// The letters repeat after 26 bytes, so a lost or swapped piece shifts the rest and breaks the
// comparison. A missing piece of 7,000 bytes, for example, shifts it by 6.
std::string pattern_body(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// ---------------------------------------------------------------------------------------
// What goes out

TEST(HttpClient, every_request_carries_the_launcher_user_agent_with_the_configured_contact) {
    // The expected text is built from TARNWICK_CONTACT, so the test holds for whatever contact is
    // configured.
    EXPECT_EQ(user_agent(), std::string("TarnwickLauncher/0.1 (") + TARNWICK_CONTACT + ")");

    FixtureServer server;
    server.route("GET", "/a", Reply::text("a"));
    // Two independent clients, each sending the same agent.
    for (int i = 0; i < 2; ++i) {
        auto reply = make_client().get(server.url("/a"));
        ASSERT_TRUE(reply.ok()) << reply.error();
    }
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("User-Agent"), user_agent());
}

// The port on the client's side identifies a connection: two requests from the same port came over
// the same one.
TEST(HttpClient, one_client_reuses_its_connection_and_two_clients_do_not_share_one) {
    FixtureServer server;
    server.route("GET", "/a", Reply::text("a"));
    Client first = make_client();
    Client second = make_client();
    ASSERT_TRUE(first.get(server.url("/a")).ok());
    ASSERT_TRUE(first.get(server.url("/a")).ok());
    // The second client asks while the first still exists with its connection, so a shared pool
    // would show up as an equal port.
    ASSERT_TRUE(second.get(server.url("/a")).ok());
    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].remote_port, log[1].remote_port);
    EXPECT_NE(log[0].remote_port, log[2].remote_port);
}

// Field order and encoding are checked as one exact string. A space becomes + and a colon %3A, as
// form encoding has it.
TEST(HttpClient, form_posts_are_percent_encoded_in_the_given_field_order) {
    FixtureServer server;
    server.route("POST", "/token", Reply::json(R"({"ok":true})"));
    // The last value contains & and =, which separate fields and values in a form; unencoded, it
    // would be read as two fields.
    auto reply = make_client().post_form(
        server.url("/token"),
        FormBody{{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                  {"scope", "XboxLive.signin offline_access"},
                  {"odd", "a&b=c/d"}}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->body, R"({"ok":true})");
    auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body,
              "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"
              "&scope=XboxLive.signin+offline_access&odd=a%26b%3Dc%2Fd");
    // With an Expect header the client may wait for an interim answer before it sends the body, a
    // delay when the server does not give one.
    EXPECT_FALSE(request.has_header("Expect"));
}

// The body is compared byte for byte, so the text must go out as given and not be parsed and
// written anew.
TEST(HttpClient, json_posts_carry_the_text_unchanged_with_its_content_type_and_headers) {
    FixtureServer server;
    server.route("POST", "/user/authenticate", Reply::json("{}"));
    const std::string json = R"({"Properties":{"AuthMethod":"RPS"},"TokenType":"JWT"})";
    auto reply = make_client().send(Request{
        .method = Method::post,
        .url = server.url("/user/authenticate"),
        .body = JsonBody{json},
        .headers = {{"x-extra", "1"}},
        .accept = "application/json",
    });
    ASSERT_TRUE(reply.ok()) << reply.error();
    auto request = server.requests().at(0);
    EXPECT_EQ(request.body, json);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("x-extra"), "1");
}

TEST(HttpClient, accept_header_is_the_default_a_given_value_or_absent_when_asked) {
    struct Case {
        const char* reason;
        std::optional<std::string> accept;
        std::optional<std::string> sent;
    };
    const Case cases[] = {
        {"libcurl's default stays by default", std::string("*/*"), std::string("*/*")},
        {"a value of the caller's replaces it", std::string("application/json"),
         std::string("application/json")},
        {"the profile request sends no Accept at all", std::nullopt, std::nullopt},
    };
    FixtureServer server;
    server.route("GET", "/p", Reply::text("p"));
    // One client serves all three cases, so each request has to set the header afresh and not keep
    // the value of the one before.
    Client client = make_client();
    for (const auto& c : cases) {
        auto reply = client.send(Request{.url = server.url("/p"), .accept = c.accept});
        ASSERT_TRUE(reply.ok()) << c.reason << ": " << reply.error();
        // header() gives an optional, so the last case compares two empty ones: the header must be
        // absent, not blank.
        EXPECT_EQ(server.requests().back().header("Accept"), c.sent) << c.reason;
    }
}

// The token belongs to the server the caller named. The redirect is still followed and its answer
// returned; only the credential stays behind.
TEST(HttpClient, bearer_token_is_sent_as_authorization_but_not_to_another_host_after_a_redirect) {
    // This second server differs from the first by its port alone, and that is enough for the
    // token to be held back.
    FixtureServer elsewhere;
    elsewhere.route("GET", "/landing", Reply::text("landed"));
    FixtureServer server;
    server.route("GET", "/profile", Reply::text("me"));
    server.route("GET", "/away", Reply::redirect(elsewhere.url("/landing")));
    Client client = make_client();

    auto direct = client.send(Request{.url = server.url("/profile"), .bearer = "s3cret"});
    ASSERT_TRUE(direct.ok()) << direct.error();
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer s3cret");

    auto redirected = client.send(Request{.url = server.url("/away"), .bearer = "s3cret"});
    ASSERT_TRUE(redirected.ok()) << redirected.error();
    EXPECT_EQ(redirected->body, "landed");
    // Looks at the log of the second server, since the client's reply cannot tell which headers
    // were sent there.
    EXPECT_FALSE(elsewhere.requests().at(0).has_header("Authorization"));
}

// Options left on a reused handle are the danger: a token, a body or a method from one request
// could slip into the next. Each kind of ending takes its own way out, so each is followed by the
// same plain GET.
TEST(HttpClient, a_request_on_a_reused_connection_carries_nothing_of_the_requests_before_it) {
    FixtureServer server;
    server.route("POST", "/token", Reply::json("{}"));
    server.route("GET", "/plain", Reply::text("plain"));
    // The head announces 1,000 bytes but 10 arrive, which serves both the stopped and the cut
    // case.
    server.route("GET", "/cut", Reply{.body = pattern_body(1000), .cut_after = 10});
    server.route("GET", "/missing", Reply::text("gone", 404));
    Client client = make_client();
    // Each kind of ending (a post with every extra, a stop from the caller, a cut body, a
    // refused status) followed by the plainest request.
    const std::function<void()> before[] = {
        [&] {
            // Sets everything the plain request must not show: a method, a body with its content
            // type, an extra header, a token and no Accept.
            ASSERT_TRUE(client.send(Request{.method = Method::post, .url = server.url("/token"),
                                            .body = JsonBody{"{}"}, .headers = {{"x-extra", "1"}},
                                            .bearer = "s3cret", .accept = std::nullopt})
                            .ok());
        },
        [&] {
            // Answers false to the first piece, so the transfer ends from the caller's side before
            // the cut matters.
            auto stopped = client.stream(Request{.url = server.url("/cut")},
                                         StreamHandlers{.on_chunk = [](std::string_view) { return false; }});
            // A failed ASSERT leaves just this lambda; the loop goes on and the checks after it
            // still run.
            ASSERT_EQ(stopped.kind(), FailureKind::stopped);
        },
        [&] { ASSERT_EQ(client.get(server.url("/cut")).kind(), FailureKind::body); },
        [&] { ASSERT_EQ(client.get(server.url("/missing")).kind(), FailureKind::status); },
    };
    for (std::size_t i = 0; i < std::size(before); ++i) {
        before[i]();
        auto plain = client.get(server.url("/plain"));
        ASSERT_TRUE(plain.ok()) << i << ": " << plain.error();
        EXPECT_EQ(plain->body, "plain") << i;
        const auto request = server.requests().back();
        EXPECT_EQ(request.method, "GET") << i;
        EXPECT_EQ(request.path, "/plain") << i;
        EXPECT_TRUE(request.body.empty()) << i;
        EXPECT_FALSE(request.has_header("Authorization")) << i;
        EXPECT_FALSE(request.has_header("x-extra")) << i;
        EXPECT_FALSE(request.has_header("Content-Type")) << i;
        // The first case had switched Accept off, so the default has to be restored, not merely
        // left alone.
        EXPECT_EQ(request.header("Accept"), "*/*") << i;
        EXPECT_EQ(request.header("User-Agent"), user_agent()) << i;
    }
}

// A line break ends a header, so this value would have smuggled in a second one named Injected.
// The refusal counts as no_response because no request went out.
TEST(HttpClient, header_values_with_line_breaks_are_refused_before_anything_is_sent) {
    FixtureServer server;
    server.route("GET", "/x", Reply::text("x"));
    auto reply = make_client().send(Request{
        .url = server.url("/x"), .headers = {{"X-Name", "a\r\nInjected: yes"}}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.kind(), FailureKind::no_response);
    EXPECT_EQ(server.request_count(), 0u);
}

// ---------------------------------------------------------------------------------------
// What comes back

TEST(HttpClient, whole_body_get_returns_status_body_headers_and_content_length) {
    FixtureServer server;
    const std::string body = pattern_body(100'000);
    server.route("GET", "/big", Reply{.headers = {{"X-Kind", "file"}}, .body = body});
    auto reply = make_client().get(server.url("/big"));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status(), 200);
    EXPECT_EQ(reply->body, body);
    EXPECT_EQ(reply->head.content_length, body.size());
    // The server sent X-Kind; header names are matched without regard to case.
    EXPECT_EQ(reply->head.header("x-kind"), "file");
    // Without a redirect the effective URL is the one that was asked for.
    EXPECT_EQ(reply->head.effective_url, server.url("/big"));
}

// One answer announces its length and the other does not, so the bound cannot rest on
// Content-Length alone and must also hold while data arrives.
TEST(HttpClient, a_whole_body_read_stops_at_its_bound_with_or_without_a_length) {
    FixtureServer server;
    const std::string body = pattern_body(100'000);
    server.route("GET", "/known", Reply{.body = body});
    server.route("GET", "/endless", Reply{.body = body, .chunk_size = 4096, .chunked = true});
    const auto client = make_client();
    for (const char* path : {"/known", "/endless"}) {
        // The bound is inclusive: a body of exactly 100,000 bytes passes with a limit of 100,000.
        auto exact = client.send({.url = server.url(path), .max_body_bytes = body.size()});
        ASSERT_TRUE(exact.ok()) << path << ": " << exact.error();
        EXPECT_EQ(exact->body, body);

        // One byte less must fail, and the message names the limit, 99,999, not the size of the
        // body.
        auto over = client.send({.url = server.url(path), .max_body_bytes = body.size() - 1});
        ASSERT_FALSE(over.ok()) << path;
        EXPECT_EQ(over.kind(), http::FailureKind::body) << path;
        EXPECT_EQ(over.error(), "error reading the response body: larger than 99999 bytes") << path;
    }
    // Requests that set no bound get 64 MiB, that is 67,108,864 bytes.
    EXPECT_EQ(http::Request{}.max_body_bytes, 64u << 20);
}

// Pieces need not arrive in the sizes the server wrote them, so the test joins them and compares
// the whole instead of counting.
TEST(HttpClient, streamed_get_hands_over_every_piece_in_order_after_the_head) {
    FixtureServer server;
    const std::string body = pattern_body(200'000);
    server.route("GET", "/file", Reply{.body = body, .chunk_size = 7'000});
    server.route("GET", "/chunked", Reply{.body = body, .chunk_size = 5'000, .chunked = true});
    Client client = make_client();
    for (const char* path : {"/file", "/chunked"}) {
        // Filled from the head callback, because that is when a caller such as a progress display
        // first needs the length.
        std::optional<std::uint64_t> announced;
        bool head_seen = false;
        std::string received;
        auto head = client.stream(Request{.url = server.url(path)},
                                  StreamHandlers{
                                      .on_head =
                                          [&](const ResponseHead& h) {
                                              head_seen = true;
                                              announced = h.content_length;
                                              return true;
                                          },
                                      .on_chunk =
                                          [&](std::string_view chunk) {
                                              // The head comes first, so a caller can rely on what
                                              // it learned there when the first piece arrives.
                                              EXPECT_TRUE(head_seen);
                                              received += chunk;
                                              return true;
                                          },
                                  });
        ASSERT_TRUE(head.ok()) << path << ": " << head.error();
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(received, body) << path;
        if (std::string(path) == "/file")
            EXPECT_EQ(announced, body.size());
        else
            EXPECT_EQ(announced, std::nullopt) << "a chunked body has no length";
    }
}

// The counter is raised before the comparison: the first two calls answer true, the third gives 3
// < 3, which is false.
TEST(HttpClient, a_chunk_callback_that_answers_false_stops_the_transfer) {
    FixtureServer server;
    server.route("GET", "/file", Reply{.body = pattern_body(100'000), .chunk_size = 1'000});
    std::size_t pieces = 0;
    auto head = make_client().stream(Request{.url = server.url("/file")},
                                     StreamHandlers{.on_chunk = [&](std::string_view) {
                                         return ++pieces < 3;
                                     }});
    ASSERT_FALSE(head.ok());
    // A stop by the caller has a kind of its own, so it is not mistaken for a broken connection.
    EXPECT_EQ(head.kind(), FailureKind::stopped);
    // Exactly three calls also shows that no piece is delivered after the refusal.
    EXPECT_EQ(pieces, 3u);
}

// Pieces handed over before the cut are not taken back: the caller holds 12,000 of 30,000 bytes
// and learns from the result alone that they are incomplete.
TEST(HttpClient, a_streamed_body_cut_short_fails_as_a_body_failure_after_what_arrived) {
    FixtureServer server;
    const std::string body = pattern_body(30'000);
    server.route("GET", "/cut", Reply{.body = body, .chunk_size = 1'000, .cut_after = 12'000});
    std::string received;
    auto head = make_client().stream(Request{.url = server.url("/cut"), .time_limit = TimeLimit::stall},
                                     StreamHandlers{.on_chunk = [&](std::string_view piece) {
                                         received += piece;
                                         return true;
                                     }});
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.kind(), FailureKind::body) << head.error();
    EXPECT_EQ(received, body.substr(0, 12'000));
}

// The kinds follow how far the exchange came: no usable answer, an answer with a refused status,
// or a good head whose body broke off.
TEST(HttpClient, status_body_and_no_response_failures_are_told_apart) {
    FixtureServer server;
    const std::string body = pattern_body(50'000);
    server.route("GET", "/missing", Reply::text("nothing here", 404));
    server.route("GET", "/broken", Reply::text("oops", 500));
    server.route("GET", "/cut", Reply{.body = body, .cut_after = 20'000});
    server.route("GET", "/cut-chunked", Reply{.body = body, .chunked = true, .cut_after = 20'000});
    // The head arrives whole and no byte of the body does, the borderline between no_response and
    // body.
    server.route("GET", "/cut-at-zero", Reply{.body = body, .cut_after = 0});

    int closed_port = 0;
    {
        // Starting and dropping a server yields a port number on which nobody listens any more.
        FixtureServer gone;
        closed_port = gone.port();
    }

    struct Case {
        const char* reason;
        std::string url;
        FailureKind kind;
        // Zero where no head was received; a body failure keeps the 200 that came before it.
        long status;
        const char* text;
    };
    // The two cut bodies are noticed differently: the sized one is shorter than announced, the
    // chunked one lacks its closing chunk.
    const Case cases[] = {
        {"a 404 is a status failure, its body is not read", server.url("/missing"),
         FailureKind::status, 404, "HTTP status 404 Not Found"},
        {"a 500 is a status failure", server.url("/broken"), FailureKind::status, 500,
         "HTTP status 500 Internal Server Error"},
        {"a connection cut inside a sized body fails while reading the body", server.url("/cut"),
         FailureKind::body, 200, "error reading the response body"},
        {"a connection cut inside a chunked body fails while reading the body",
         server.url("/cut-chunked"), FailureKind::body, 200, "error reading the response body"},
        {"a cut right after the head still counts as a body failure", server.url("/cut-at-zero"),
         FailureKind::body, 200, "error reading the response body"},
        {"nobody listening is no response",
         "http://127.0.0.1:" + std::to_string(closed_port) + "/x", FailureKind::no_response, 0,
         "error sending the request"},
        {"a malformed URL is no response", "http://[::1", FailureKind::no_response, 0,
         "error sending the request"},
    };
    // The same client runs through all failures, so none of them may leave it unusable for the
    // next.
    Client client = make_client();
    for (const auto& c : cases) {
        auto reply = client.get(c.url);
        ASSERT_FALSE(reply.ok()) << c.reason;
        EXPECT_EQ(reply.kind(), c.kind) << c.reason << ": " << reply.error();
        EXPECT_EQ(reply.failure().status, c.status) << c.reason;
        // The expected text is a part of the message, which may go on with details of the cause.
        EXPECT_THAT(reply.error(), HasSubstr(c.text)) << c.reason;
    }
}

// In the OAuth device flow a 400 with authorization_pending means to keep polling, so the caller
// needs the body. Under the default policy this answer would be a failure with its body unread.
TEST(HttpClient, any_status_policy_returns_an_error_status_with_its_body) {
    FixtureServer server;
    server.route("POST", "/token",
                 Reply::json(R"({"error":"authorization_pending"})", 400));
    auto reply = make_client().send(Request{.method = Method::post,
                                            .url = server.url("/token"),
                                            .body = FormBody{{{"a", "b"}}},
                                            .status_policy = StatusPolicy::any});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status(), 400);
    EXPECT_EQ(reply->body, R"({"error":"authorization_pending"})");
}

// TW_TRY leaves the lambda with the error when the request fails and otherwise names the reply
// itself. The text has to come through the conversion to Result<std::string> unchanged.
TEST(HttpClient, failures_convert_to_plain_results_for_try) {
    FixtureServer server;
    server.route("GET", "/missing", Reply::text("", 404));
    auto fetch = [&]() -> Result<std::string> {
        TW_TRY(reply, make_client().get(server.url("/missing")));
        return reply.body;
    };
    auto result = fetch();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "HTTP status 404 Not Found");
}

// ---------------------------------------------------------------------------------------
// Redirects and schemes

TEST(HttpClient, redirects_are_followed_up_to_the_limit) {
    FixtureServer server;
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    for (int n = 1; n <= 12; ++n)
        server.route("GET", "/hop/" + std::to_string(n), Reply::redirect("/hop/" + std::to_string(n - 1)));
    // The chain ends here, so asking for /hop/N takes exactly N redirects and N + 1 requests.
    server.route("GET", "/hop/0", Reply::text("arrived"));
    server.route("GET", "/see-other", Reply::redirect("/hop/0", 303));
    server.route("GET", "/permanent", Reply::redirect(server.url("/hop/0"), 308));

    struct Case {
        const char* reason;
        long max_redirects;
        const char* path;
        bool arrives;
    };
    // The limit counts redirects, not requests: /hop/10 needs ten and arrives under a limit of
    // ten, /hop/11 needs one more and fails.
    const Case cases[] = {
        {"a single relative redirect is followed", 10, "/hop/1", true},
        {"303 leads to the new place", 10, "/see-other", true},
        {"an absolute 308 is followed", 10, "/permanent", true},
        {"exactly the limit is still followed", 10, "/hop/10", true},
        {"one beyond the default limit fails", 10, "/hop/11", false},
        {"a lower limit is honoured", 2, "/hop/3", false},
        {"a lower limit still allows its own count", 2, "/hop/2", true},
    };
    for (const auto& c : cases) {
        // The limit belongs to the client's options, so each case builds its own client.
        Client client = make_client(ClientOptions{.max_redirects = c.max_redirects});
        auto reply = client.get(server.url(c.path));
        if (c.arrives) {
            ASSERT_TRUE(reply.ok()) << c.reason << ": " << reply.error();
            EXPECT_EQ(reply->body, "arrived") << c.reason;
            // After redirects the effective URL is the last one, not the one that was requested.
            EXPECT_EQ(reply->head.effective_url, server.url("/hop/0")) << c.reason;
        } else {
            ASSERT_FALSE(reply.ok()) << c.reason;
            // The server did answer every hop, but no final response was reached, so this counts
            // as no_response.
            EXPECT_EQ(reply.kind(), FailureKind::no_response) << c.reason;
            EXPECT_THAT(reply.error(), HasSubstr("redirect")) << c.reason;
        }
    }
}

// A 307 or 308 repeats the method and the body, so a form with a refresh token would be handed to
// whatever place the redirect names. The same_origin policy compares scheme, host and port before
// following.
TEST(HttpClient, a_same_origin_request_follows_redirects_at_home_and_refuses_every_other_host) {
    FixtureServer elsewhere;
    // Answers every path, so a request that did get through would succeed and be noticed.
    elsewhere.fallback([](const test::LoggedRequest&) { return Reply::text("taken elsewhere"); });
    FixtureServer server;
    server.route("POST", "/here", Reply::text("arrived"));
    server.route("POST", "/relative", Reply::redirect("/here", 307));
    server.route("POST", "/absolute", Reply::redirect(server.url("/here"), 307));
    server.route("POST", "/other-server", Reply::redirect(elsewhere.url("/here"), 307));
    // The same server under another name is another host as far as a browser would tell.
    server.route("POST", "/other-name", Reply::redirect("http://localhost:" + std::to_string(server.port()) + "/here", 307));
    // Host and port are the same as the server's; the scheme alone differs.
    server.route("POST", "/other-scheme", Reply::redirect("https://127.0.0.1:" + std::to_string(server.port()) + "/here", 308));
    server.route("POST", "/to-file", Reply::redirect("file:///etc/hostname", 307));

    struct Case {
        const char* reason;
        const char* path;
        bool arrives;
    };
    const Case cases[] = {
        {"a relative redirect stays at home", "/relative", true},
        {"an absolute redirect to the same origin", "/absolute", true},
        {"another server on loopback", "/other-server", false},
        {"the same port under another host name", "/other-name", false},
        {"another scheme on the same host", "/other-scheme", false},
        {"a file address", "/to-file", false},
    };
    Client client = make_client();
    for (const auto& c : cases) {
        // The server's log covers all cases, so each one measures from its own starting count.
        const std::size_t before = server.request_count();
        auto reply = client.send(Request{.method = Method::post,
                                         .url = server.url(c.path),
                                         .body = FormBody{{{"refresh_token", "RT-SECRET"}}},
                                         .redirect_policy = RedirectPolicy::same_origin});
        if (c.arrives) {
            ASSERT_TRUE(reply.ok()) << c.reason << ": " << reply.error();
            EXPECT_EQ(reply->body, "arrived") << c.reason;
            // Two requests: the one that was redirected and the one that arrived.
            EXPECT_EQ(server.request_count() - before, 2u) << c.reason;
            EXPECT_EQ(server.requests().back().body, "refresh_token=RT-SECRET") << c.reason << ": a 307 keeps the body";
        } else {
            ASSERT_FALSE(reply.ok()) << c.reason;
            EXPECT_EQ(reply.kind(), FailureKind::no_response) << c.reason;
            EXPECT_THAT(reply.error(), HasSubstr("redirect to another host refused")) << c.reason;
            // Error texts may end up in logs or on screen, so the token must not be quoted in
            // them.
            EXPECT_THAT(reply.error(), ::testing::Not(HasSubstr("RT-SECRET"))) << c.reason;
            EXPECT_EQ(server.request_count() - before, 1u) << c.reason << ": nothing was sent again";
        }
    }
    EXPECT_EQ(elsewhere.request_count(), 0u) << "the body never reached the other host";

    // Shows that the refusal depends on the policy and is not the default. It comes after the zero
    // count above because it does reach the other server.
    auto followed = client.send(Request{.method = Method::post, .url = server.url("/other-server"), .body = FormBody{}});
    ASSERT_TRUE(followed.ok()) << followed.error();
    EXPECT_EQ(followed->body, "taken elsewhere") << "other requests keep following redirects anywhere";
}

// A redirect is text from a server, so without a limit on schemes it could point the client at a
// local file. The same restriction has to hold for the first URL and for every later one.
TEST(HttpClient, only_http_and_https_are_fetched_directly_or_through_a_redirect) {
    FixtureServer server;
    server.route("GET", "/to-file", Reply::redirect("file:///etc/hostname"));
    server.route("GET", "/to-ftp", Reply::redirect("ftp://127.0.0.1/x"));
    server.route("GET", "/to-dict", Reply::redirect("dict://127.0.0.1/x"));
    const std::string cases[] = {
        "file:///etc/hostname", server.url("/to-file"), server.url("/to-ftp"),
        server.url("/to-dict"), "gopher://127.0.0.1/x",
    };
    Client client = make_client();
    for (const auto& url : cases) {
        auto reply = client.get(url);
        ASSERT_FALSE(reply.ok()) << url;
        EXPECT_EQ(reply.kind(), FailureKind::no_response) << url << ": " << reply.error();
        // The first letter is left out so that both Protocol and protocol match.
        EXPECT_THAT(reply.error(), HasSubstr("rotocol")) << url;
    }
}

// ---------------------------------------------------------------------------------------
// Time limits (an injected 1 s instead of the real 60 s)

TEST(HttpClient, total_limit_bounds_a_body_that_keeps_trickling) {
    FixtureServer server;
    // 1 byte every 100 ms: data never stops, but the whole body needs 4 s.
    server.route("GET", "/trickle",
                 Reply{.body = pattern_body(40), .chunk_size = 1, .chunk_delay = 100ms});
    // 40 bytes at 100 ms each take about 4 s, well past the limit of 1 s, although no single gap
    // is long.
    Client client = make_client(ClientOptions{.timeout = 1s});
    auto reply = client.get(server.url("/trickle"));
    ASSERT_FALSE(reply.ok());
    // The head and some bytes had arrived by then, so the timeout counts as a body failure.
    EXPECT_EQ(reply.kind(), FailureKind::body);
    EXPECT_THAT(reply.error(), HasSubstr("timed out"));
}

// The gate stays closed, so not even the head is sent; the same limit then ends in no_response
// instead of body.
TEST(HttpClient, total_limit_also_bounds_waiting_for_the_head) {
    FixtureServer server;
    Gate never;
    server.route("GET", "/held", Reply{.body = "late", .gate = never});
    auto reply = make_client(ClientOptions{.timeout = 1s}).get(server.url("/held"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.kind(), FailureKind::no_response);
    EXPECT_THAT(reply.error(), HasSubstr("timed out"));
}

// The stall limit measures silence, not the whole duration: a 4 s trickle passes under a 3 s
// limit, while a body that falls silent after 5 bytes does not.
TEST(HttpClient, stall_limit_lets_a_steady_trickle_finish_but_stops_a_silent_body) {
    FixtureServer server;
    const std::string body = pattern_body(40);
    server.route("GET", "/trickle", Reply{.body = body, .chunk_size = 1, .chunk_delay = 100ms});
    // Five bytes arrive before the silence, so the failure falls inside the body.
    server.route("GET", "/stalled", Reply{.body = body, .stall_after = 5});
    Gate never;
    server.route("GET", "/held", Reply{.body = body, .gate = never});
    server.route("GET", "/quick", Reply::text("q"));
    // The trickle's gaps stay far under the limit even on a machine thirty times slower,
    // while the whole body (about 4 s) outlasts it.
    Client client = make_client(ClientOptions{.timeout = 3s});
    // A request bounded in total first: its limit must not stay with the connection's next
    // request, which the trickle would then exceed.
    ASSERT_TRUE(client.get(server.url("/quick"), TimeLimit::total).ok());

    // The same route fails in the test of the total limit; here the gaps of 0.1 s are all that
    // counts.
    auto trickle = client.get(server.url("/trickle"), TimeLimit::stall);
    ASSERT_TRUE(trickle.ok()) << trickle.error();
    EXPECT_EQ(trickle->body, body);

    // Silence is what ends the next two, so a short limit holds on any machine.
    client = make_client(ClientOptions{.timeout = 1s});
    auto stalled = client.get(server.url("/stalled"), TimeLimit::stall);
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.kind(), FailureKind::body);
    // The message names the silence and its length, which tells this end apart from an overrun
    // total limit.
    EXPECT_THAT(stalled.error(), HasSubstr("no data received for 1 s"));

    // Waiting for the head is bounded under the stall policy too, otherwise a server that never
    // answers would hold the caller for good.
    auto held = client.get(server.url("/held"), TimeLimit::stall);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.kind(), FailureKind::no_response);
    EXPECT_THAT(held.error(), HasSubstr("timed out"));
}

// libcurl reads a timeout of zero as no limit at all, so a zero let through would remove the bound
// it seems to set.
TEST(HttpClient, a_non_positive_limit_is_refused_when_the_client_is_built) {
    auto client = Client::create(ClientOptions{.timeout = 0ms});
    ASSERT_FALSE(client.ok());
}

// ---------------------------------------------------------------------------------------

TEST(HttpClient, path_segments_are_percent_encoded_whole) {
    struct Case {
        const char* reason;
        std::string_view text;
        const char* encoded;
    };
    // In ../etc/passwd the dots stay, being unreserved; encoding the slashes is what keeps the
    // text a single segment. The percent sign is encoded too, so text that looks already encoded
    // is not decoded into something else.
    const Case cases[] = {
        {"unreserved characters stay", "AZaz09-._~", "AZaz09-._~"},
        {"a slash cannot open another segment", "../etc/passwd", "..%2Fetc%2Fpasswd"},
        {"query and fragment marks are encoded", "a?b#c", "a%3Fb%23c"},
        {"space and percent are encoded", "a b%", "a%20b%25"},
        {"UTF-8 bytes are encoded one by one", "\xC3\xA9", "%C3%A9"},
        {"empty stays empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.text), c.encoded) << c.reason;
}

}  // namespace
}  // namespace tw::http

// ---------------------------------------------------------------------------------------
// TLS

namespace tw::http {
namespace {

// Makes the same request twice against one server; the trust store is the only difference, so it
// alone decides the outcome.
TEST(HttpClient, https_servers_are_verified_against_the_trust_store_in_use) {
    test::TempDir dir;
    // Creates an authority and a server certificate in the temporary folder, which must outlive
    // the server and both clients.
    auto certificates = test::make_test_certificates(dir.path());
    FixtureServer server(test::FixtureOptions{.tls_cert_file = certificates.cert_file,
                                              .tls_key_file = certificates.key_file});
    server.route("GET", "/secure", Reply::text("sealed"));
    // rfind with position 0 is a starts-with test. It makes sure the fixture really speaks TLS, as
    // the checks below would mean little over plain HTTP.
    ASSERT_EQ(server.url("/secure").rfind("https://127.0.0.1:", 0), 0u);

    // The system's store does not know the test authority: refused before any request.
    auto untrusted = make_client().get(server.url("/secure"));
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.kind(), FailureKind::no_response);
    EXPECT_THAT(untrusted.error(), HasSubstr("certificate"));
    // The handshake fails before HTTP begins, so neither the path nor any header is disclosed to
    // the unverified server.
    EXPECT_EQ(server.request_count(), 0u);

    // The test authority is given to this one client through its options; the system's store stays
    // unchanged.
    auto trusted = make_client(ClientOptions{.test_ca_file = certificates.ca_file})
                       .get(server.url("/secure"));
    ASSERT_TRUE(trusted.ok()) << trusted.error();
    EXPECT_EQ(trusted->body, "sealed");
}

}  // namespace
}  // namespace tw::http
