/*
 * Runs an httplib server on its own thread and answers each request from a table of handlers that
 * the test can change while it serves. A request is logged first, then matched by method and path,
 * and its handler's Reply is sent whole or piece by piece with the delays, stalls and cuts it asks
 * for. One mutex guards what the test and the server threads share. Waits on the server threads
 * also watch a stop gate, so that stopping can wake them before the listening thread is joined.
 */
#include "support/fixture_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tw::test {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    // The size check also protects std::equal, which reads as many characters from `b` as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The parameters are unsigned char because tolower is undefined for negative values
               // other than EOF.
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

// ---------------------------------------------------------------------------------------

struct Gate::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool open = false;
};

// Copies of a Gate share this State, so releasing the test's copy also opens the one stored inside
// a Reply.
Gate::Gate() : m_state(std::make_shared<State>()) {}

void Gate::release() {
    {
        // The flag changes under the mutex, so a waiter cannot miss the release between testing
        // the flag and going to sleep.
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
    }
    m_state->changed.notify_all();
}

bool Gate::released() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->open;
}

bool Gate::wait_for(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_state->mutex);
    // Returns at once if the gate is already open. Nothing closes a gate again, so one release
    // serves later waits too.
    return m_state->changed.wait_for(lock, limit, [&] { return m_state->open; });
}

Reply Reply::text(std::string body, int status) {
    return Reply{.status = status, .body = std::move(body), .content_type = "text/plain"};
}

Reply Reply::json(std::string body, int status) {
    return Reply{.status = status, .body = std::move(body), .content_type = "application/json"};
}

Reply Reply::redirect(std::string location, int status) {
    return Reply{.status = status, .headers = {{"Location", std::move(location)}}};
}

// If a header was sent more than once, the first one wins; the others can still be read from
// `headers`.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------

struct FixtureServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;

    // Guards routes, fallback, log and gates. It is not held while a handler runs or a reply
    // waits.
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    Handler fallback;
    std::vector<LoggedRequest> log;
    std::vector<Gate> gates;  // every gate a reply used, released on stop

    // Set on stop: every wait below ends, so no server thread outlives the fixture.
    Gate stopping;

    // Waits until `gate` (if any) opens or the server stops.
    void hold(const std::optional<Gate>& gate) {
        // A stall without a gate of its own ends only when the server stops; the long limit merely
        // stands for "until then".
        if (!gate) {
            stopping.wait_for(std::chrono::hours(24));
            return;
        }
        {
            std::lock_guard lock(mutex);
            // Recorded so that stop() can release it. The loop below polls because it watches two
            // gates, and it also covers a gate recorded after stop() has gone through the list.
            gates.push_back(*gate);
        }
        while (!gate->released() && !stopping.released()) gate->wait_for(10ms);
    }

    // Sleeps unless the server stops first.
    void pause(std::chrono::milliseconds delay) {
        if (delay.count() > 0) stopping.wait_for(delay);
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        LoggedRequest logged;
        logged.method = request.method;
        logged.path = request.path;
        logged.target = request.target;
        if (auto q = request.target.find('?'); q != std::string::npos)
            logged.query = request.target.substr(q + 1);
        for (const auto& [name, value] : request.headers) logged.headers.emplace_back(name, value);
        logged.body = request.body;
        logged.remote_port = request.remote_port;

        // The handler is copied under the lock and called after it is let go, so it may block or
        // call requests() or route() without a deadlock.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            // Logged before the handler runs, so wait_for_requests() can report a request whose
            // reply is still held.
            log.push_back(logged);
            auto found = routes.find({request.method, request.path});
            // HEAD is answered like GET, without a body.
            if (found == routes.end() && request.method == "HEAD")
                found = routes.find({std::string("GET"), request.path});
            if (found != routes.end())
                handler = found->second;
            else
                handler = fallback;
        }
        arrived.notify_all();

        Reply reply = handler ? handler(logged) : Reply::text("no route", 404);
        if (reply.gate) hold(reply.gate);
        if (stopping.released()) {
            // A reply that was never allowed through must not look complete: announce a
            // body and close before it.
            response.set_content_provider(
                1, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }

        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);

        // `chunk_delay` alone does not count as pacing: without a chunk size, cut, stall or
        // chunked encoding the body goes out in one piece.
        const bool plain = reply.chunk_size == 0 && !reply.chunked && !reply.cut_after &&
                           !reply.stall_after;
        if (plain) {
            response.set_content(reply.body, reply.content_type.c_str());
            return;
        }
        // httplib calls the provider after this function has returned, so the reply must live on
        // the heap. Copies of the lambda share the one body and the one `stalled` flag.
        auto shared = std::make_shared<Reply>(std::move(reply));
        auto stalled = std::make_shared<bool>(false);
        // Sends the piece of the body that starts at `offset`; false closes the connection.
        auto send_piece = [this, shared, stalled](std::size_t offset, httplib::DataSink& sink) {
            const Reply& r = *shared;
            const std::size_t size = r.body.size();
            if (offset >= size) return true;
            // For a 10-byte body with chunk_size 4 and cut_after 6, the pieces are bytes 0-3 and
            // 4-5, then offset 6 ends the connection. A cut at or beyond the body's size changes
            // nothing.
            if (r.cut_after && offset >= *r.cut_after) return false;
            // The flag limits the stall to once per reply; without it every piece past this point
            // would wait again.
            if (r.stall_after && offset >= *r.stall_after && !*stalled) {
                *stalled = true;
                hold(r.stall_gate);
            }
            if (stopping.released()) return false;
            if (offset > 0) pause(r.chunk_delay);
            std::size_t end = size;
            if (r.chunk_size > 0) end = std::min(end, offset + r.chunk_size);
            if (r.cut_after) end = std::min(end, *r.cut_after);
            // Ends the piece exactly at the stall point. With stall_after 6 and chunk_size 4,
            // bytes 0-3 and 4-5 go out, the wait follows, then bytes 6-9.
            if (r.stall_after && offset < *r.stall_after) end = std::min(end, *r.stall_after);
            if (end == offset) return false;  // cut at this very byte
            return sink.write(r.body.data() + offset, end - offset);
        };
        if (shared->chunked) {
            response.set_chunked_content_provider(
                shared->content_type, [shared, send_piece](std::size_t offset, httplib::DataSink& sink) {
                    // Chunked encoding announces no length, so done() has to mark the end. A cut
                    // reply never gets here, and the client can tell that it is incomplete.
                    if (offset >= shared->body.size()) {
                        sink.done();
                        return true;
                    }
                    return send_piece(offset, sink);
                });
        } else {
            // Announces the full body size even when `cut_after` is set, so the client sees fewer
            // bytes than promised.
            response.set_content_provider(
                shared->body.size(), shared->content_type,
                [send_piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return send_piece(offset, sink);
                });
        }
    }
};

FixtureServer::FixtureServer(FixtureOptions options) : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    if (!options.tls_cert_file.empty()) {
        impl.server = std::make_unique<httplib::SSLServer>(options.tls_cert_file.c_str(),
                                                           options.tls_key_file.c_str());
        impl.tls = true;
    } else {
        impl.server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *impl.server;
    if (!server.is_valid()) throw std::runtime_error("fixture server: invalid TLS setup");
    // Short keep-alive waits so that stop() never waits long for an idle connection.
    server.set_keep_alive_timeout(1);
    // Held and stalled replies each occupy a thread; leave room for many at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Without it a reused connection waits on delayed ACKs: ~27 ms per request instead of ~1.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        m_impl->handle(request, response);
    };
    // The patterns match every path, leaving the choice of route to handle(); that is why routes
    // can be added while the server runs. httplib also sends HEAD requests to the Get handler.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    // Binding happens before the thread starts, so the port is known once the constructor returns.
    impl.port = server.bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) throw std::runtime_error("fixture server: cannot bind 127.0.0.1");
    // The wait after this matters to stop(): httplib ignores a stop on a server that is not
    // running yet, and the join would then hang.
    impl.thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
}

FixtureServer::~FixtureServer() { stop(); }

void FixtureServer::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!m_impl->thread.joinable()) return;
    // Must come first: handlers woken by the releases below then see the stop and break off their
    // replies. Joining before the releases could wait forever on a held reply.
    m_impl->stopping.release();
    {
        std::lock_guard lock(m_impl->mutex);
        for (auto& gate : m_impl->gates) gate.release();
    }
    m_impl->server->stop();
    m_impl->thread.join();
}

void FixtureServer::route(std::string method, std::string path, Reply reply) {
    // Each request gets its own copy of the reply, but the copies share their gates: once
    // released, a gate holds back no later request.
    route(std::move(method), std::move(path), [reply](const LoggedRequest&) { return reply; });
}

void FixtureServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(m_impl->mutex);
    // Replaces an existing entry; a request that has already copied the old handler finishes with
    // it.
    m_impl->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FixtureServer::fallback(Handler handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->fallback = std::move(handler);
}

int FixtureServer::port() const { return m_impl->port; }

std::string FixtureServer::base_url() const {
    return std::string(m_impl->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_impl->port);
}

std::string FixtureServer::url(std::string_view path) const { return base_url() + std::string(path); }

std::vector<LoggedRequest> FixtureServer::requests() const {
    // The caller gets a snapshot, which later requests do not change.
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

std::size_t FixtureServer::request_count() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log.size();
}

bool FixtureServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_impl->mutex);
    // Counts from the server's start, not from this call. With 3 requests logged, a count of 3
    // returns at once; to wait for one more, pass 4.
    return m_impl->arrived.wait_for(lock, limit, [&] { return m_impl->log.size() >= count; });
}

}  // namespace tw::test
