// An in-process HTTP server on 127.0.0.1 (port chosen by the system) that answers scripted
// routes and records every request. Every network test stands on it:
//
//     FixtureServer server;
//     server.route("GET", "/v.json", Reply{.status = 200, .body = "{}"});
//     auto reply = client.get(server.url("/v.json"));
//     EXPECT_EQ(server.requests().at(0).header("user-agent"), ...);
//
// Replies can be paced, cut, stalled, redirected or held behind a gate the test releases.
// The destructor releases every gate and stall, so a test never hangs on its own fixture.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::test {

using namespace std::chrono_literals;

// A latch the test opens. Replies that hold a gate wait for it before sending anything.
class Gate {
public:
    void release();
    bool released() const;
    // Waits until released (or the server stops); false on time-out.
    bool wait_for(std::chrono::milliseconds limit) const;

    struct State;
    Gate();

private:
    friend class FixtureServer;
    std::shared_ptr<State> m_state;
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};  // sent as given
    std::string body{};
    std::string content_type = "application/octet-stream";

    // Pacing: send the body in pieces of `chunk_size` bytes (0 = in one piece), waiting
    // `chunk_delay` before each piece after the first.
    std::size_t chunk_size = 0;
    std::chrono::milliseconds chunk_delay{0};

    // Transfer-Encoding: chunked instead of a Content-Length (the length stays unknown).
    bool chunked = false;

    // Announce the whole body's length but close the connection after this many bytes.
    std::optional<std::size_t> cut_after{};

    // Send this many bytes, then nothing more (connection open) until `stall_gate` is
    // released or the server stops; then send the rest.
    std::optional<std::size_t> stall_after{};
    std::optional<Gate> stall_gate{};

    // Hold the whole reply (head included) until this gate is released.
    std::optional<Gate> gate{};

    static Reply text(std::string body, int status = 200);
    static Reply json(std::string body, int status = 200);
    // A redirect to `location` (absolute URL or path) with the given 3xx status.
    static Reply redirect(std::string location, int status = 302);
};

struct LoggedRequest {
    std::string method;
    std::string path;    // percent-decoded, without the query
    std::string target;  // the request target exactly as sent ("/a%20b?x=1")
    std::string query;   // raw text after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // names as received
    std::string body;
    int remote_port = 0;  // the client's port: equal ports mean a reused connection

    // The first header with this name (case-insensitive), if sent.
    std::optional<std::string> header(std::string_view name) const;
    bool has_header(std::string_view name) const { return header(name).has_value(); }
};

struct FixtureOptions {
    // Serve HTTPS with this PEM certificate chain and key instead of plain HTTP.
    std::string tls_cert_file{};
    std::string tls_key_file{};
};

class FixtureServer {
public:
    using Handler = std::function<Reply(const LoggedRequest&)>;

    explicit FixtureServer(FixtureOptions options = {});
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // Answers `method` + exact `path` (query ignored) with `reply`, every time. A later
    // route for the same method and path replaces the earlier one.
    void route(std::string method, std::string path, Reply reply);
    // Answers with whatever `handler` returns (runs on a server thread).
    void route(std::string method, std::string path, Handler handler);
    // Answers the requests no route matches (default: 404 "no route").
    void fallback(Handler handler);

    int port() const;
    std::string base_url() const;                  // "http://127.0.0.1:<port>" (or https)
    std::string url(std::string_view path) const;  // base_url() + path

    // Every request received so far, in arrival order.
    std::vector<LoggedRequest> requests() const;
    std::size_t request_count() const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = 10s) const;

    // Stops serving; releases every gate and stall. Called by the destructor.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tw::test
