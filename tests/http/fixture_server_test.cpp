// The loopback fixture server itself, checked with cpp-httplib's own client so that a fault
// in the launcher's client cannot hide a fault in the fixture (or the other way round).
#include "support/fixture_server.h"

#include <httplib.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace tw::test {
namespace {

httplib::Client client_for(const FixtureServer& server) {
    httplib::Client client("127.0.0.1", server.port());
    // Ten seconds bounds a reply that never comes, yet stays far above the 100ms holds and paced
    // bodies used below.
    client.set_read_timeout(10, 0);
    return client;
}

TEST(FixtureServer, scripted_routes_answer_and_every_request_is_logged) {
    FixtureServer server;
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()));
    // Status 201 differs from the 200 of a plain reply, so the check below proves that the
    // scripted status was sent.
    server.route("GET", "/a", Reply{.status = 201, .headers = {{"X-One", "1"}}, .body = "alpha"});
    // A route may also be a function that builds its reply from the logged request. The body is
    // pasted in without JSON escaping, which is enough for "hello".
    server.route("POST", "/b", [](const LoggedRequest& request) {
        return Reply::json("{\"echo\":\"" + request.body + "\"}");
    });

    auto client = client_for(server);
    // The route was registered as "/a", so this also shows that the query takes no part in
    // matching.
    auto a = client.Get("/a?x=1&y=%20", {{"X-Test", "yes"}});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 201);
    EXPECT_EQ(a->body, "alpha");
    EXPECT_EQ(a->get_header_value("X-One"), "1");
    auto b = client.Post("/b", "hello", "text/plain");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->body, R"({"echo":"hello"})");
    EXPECT_EQ(b->get_header_value("Content-Type"), "application/json");

    // The client sends one request after the other, so the log order is fixed and can be indexed.
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/a");
    // The query is logged as sent: "%20" is not decoded to a space.
    EXPECT_EQ(log[0].query, "x=1&y=%20");
    EXPECT_EQ(log[0].target, "/a?x=1&y=%20");
    // Sent as "X-Test" and looked up as "x-test", since header names ignore case.
    EXPECT_EQ(log[0].header("x-test"), "yes");
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].body, "hello");
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(FixtureServer, unrouted_requests_get_404_or_the_fallback_and_head_follows_get) {
    FixtureServer server;
    auto client = client_for(server);
    // This must run before the fallback is installed, which would otherwise answer the request.
    auto missing = client.Get("/nowhere");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // Only GET is registered. HEAD finds that route, takes its status and sends no body.
    server.route("GET", "/doc", Reply::text("0123456789"));
    auto head = client.Head("/doc");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");

    server.fallback([](const LoggedRequest& request) { return Reply::text("any " + request.path); });
    auto any = client.Get("/objects/ab/abcdef");
    ASSERT_TRUE(any);
    EXPECT_EQ(any->body, "any /objects/ab/abcdef");
}

TEST(FixtureServer, paced_and_chunked_bodies_arrive_whole) {
    FixtureServer server;
    const std::string body(10'000, 'z');
    // 10,000 bytes in pieces of 1,000 make ten writes 5ms apart, still framed by Content-Length.
    server.route("GET", "/paced", Reply{.body = body, .chunk_size = 1'000, .chunk_delay = 5ms});
    // Pieces of 3,000 do not divide the body evenly, so the last one carries 1,000 bytes.
    server.route("GET", "/chunked", Reply{.body = body, .chunk_size = 3'000, .chunked = true});
    auto client = client_for(server);
    auto paced = client.Get("/paced");
    ASSERT_TRUE(paced);
    EXPECT_EQ(paced->body, body);
    EXPECT_EQ(paced->get_header_value("Content-Length"), "10000");
    auto chunked = client.Get("/chunked");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->body, body);
    EXPECT_EQ(chunked->get_header_value("Transfer-Encoding"), "chunked");
}

TEST(FixtureServer, a_cut_reply_announces_the_whole_length_but_closes_early) {
    FixtureServer server;
    server.route("GET", "/cut", Reply{.body = std::string(1'000, 'c'), .cut_after = 100});
    auto client = client_for(server);
    std::size_t received = 0;
    std::string length;
    // The failed result carries no response to inspect, so the announced length and the bytes
    // received are captured by callbacks while the transfer runs.
    auto reply = client.Get(
        "/cut",
        [&](const httplib::Response& response) {
            length = response.get_header_value("Content-Length");
            return true;
        },
        [&](const char*, std::size_t size) {
            received += size;
            return true;
        });
    EXPECT_FALSE(reply) << "the client must see an incomplete body";
    EXPECT_EQ(length, "1000");
    EXPECT_EQ(received, 100u);
}

TEST(FixtureServer, gates_hold_a_reply_until_the_test_releases_them) {
    FixtureServer server;
    Gate gate;
    Gate stall;
    // The Reply holds a copy of the gate, yet releasing the local one below must free it, so
    // copies share one state.
    server.route("GET", "/held", Reply{.body = "done", .gate = gate});
    server.route("GET", "/stall", Reply{.body = "0123456789", .stall_after = 4, .stall_gate = stall});

    auto held = std::async(std::launch::async, [&] { return client_for(server).Get("/held"); });
    // Without this wait, the timeout below could pass merely because the request had not arrived
    // yet.
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(held.wait_for(100ms), std::future_status::timeout);
    gate.release();
    auto reply = held.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "done");

    // Atomic because the client thread adds to it while this thread polls it.
    std::atomic<std::size_t> received{0};
    auto stalled = std::async(std::launch::async, [&] {
        std::string body;
        auto result = client_for(server).Get("/stall", [&](const char* data, std::size_t size) {
            body.append(data, size);
            received += size;
            return true;
        });
        return result ? body : std::string("failed");
    });
    while (received < 4) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(stalled.wait_for(100ms), std::future_status::timeout);
    // Four of the ten bytes are through, and after a further 100ms there must still be no fifth.
    EXPECT_EQ(received.load(), 4u);
    stall.release();
    EXPECT_EQ(stalled.get(), "0123456789");
}

TEST(FixtureServer, stopping_releases_replies_that_still_wait) {
    auto server = std::make_unique<FixtureServer>();
    Gate never;
    server->route("GET", "/held", Reply{.body = "x", .gate = never});
    // No stall_gate is given, so nothing in the test can resume this reply after its two bytes.
    server->route("GET", "/stall", Reply{.body = "0123456789", .stall_after = 2});
    // The port is copied out so that the client threads never touch the server pointer, which is
    // reset while they run.
    const int port = server->port();
    auto held = std::async(std::launch::async, [port] {
        httplib::Client client("127.0.0.1", port);
        return static_cast<bool>(client.Get("/held"));
    });
    auto stalled = std::async(std::launch::async, [port] {
        httplib::Client client("127.0.0.1", port);
        return static_cast<bool>(client.Get("/stall"));
    });
    // Both requests must have reached the server before it stops; a client that never connected
    // would also return false and prove nothing.
    ASSERT_TRUE(server->wait_for_requests(2));
    server.reset();  // must return although neither reply was ever allowed to finish
    // Collected only after the reset, since neither client can finish earlier. One got no reply
    // and the other 2 of 10 bytes, so both report failure.
    EXPECT_FALSE(held.get());
    EXPECT_FALSE(stalled.get());
}

}  // namespace
}  // namespace tw::test
