// The launcher's one HTTP client (libcurl). An operation builds a Client, uses it for all
// of its requests (connections are kept for reuse while any copy lives) and drops it.
// Only http and https are spoken, redirects included; certificates are checked against the
// system's trust store; nothing here logs a header, a token or a body.
//
//     TW_TRY(client, http::Client::create({.timeout = 60s}));
//     auto reply = client.get(url);                      // whole body, 2xx required
//     if (!reply) switch (reply.kind()) {                // one prefix per kind:
//         case http::FailureKind::no_response: ...       //   "download {}: {}"
//         case http::FailureKind::status: ...            //   "download http {}: {}"
//         case http::FailureKind::body: ...              //   "download body {}: {}"
//     }
//     client.stream({.url = u, .time_limit = http::TimeLimit::stall},
//                   {.on_chunk = [&](std::string_view piece) { return sink.write(piece).ok(); }});
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/result.h"

namespace tw::http {

using namespace std::chrono_literals;

// "TarnwickLauncher/0.1 (<contact>)", the contact being the build setting TARNWICK_CONTACT.
std::string user_agent();

// Initialises libcurl for the whole process. Safe to call any number of times from any
// thread; Client::create calls it too, so start-up may but need not.
void global_init();

// ---------------------------------------------------------------------------------------
// Failures

// What went wrong, so that callers can give each case its own prefix
// ("download {}", "download http {}", "download body {}").
enum class FailureKind {
    no_response,  // nothing usable came back: bad URL, refused scheme, connect/TLS failure,
                  // too many redirects, a time-out before the response head arrived
    status,       // a complete response head with a status outside 200-299
    body,         // the head arrived but reading the body failed (cut, time-out, stall)
    stopped,      // the caller's own callback asked to stop the transfer
};

struct Failure {
    FailureKind kind = FailureKind::no_response;
    std::string text{};  // the client's own description, e.g. "HTTP status 404 Not Found"
    long status = 0;   // the response status when one was received, else 0
};

// A value or a Failure. Works with TW_TRY (its error converts to tw::Error, text only).
template <typename T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : m_data(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Failure& failure() const { return std::get<1>(m_data); }
    FailureKind kind() const { return failure().kind; }
    const std::string& error() const { return failure().text; }
    Error take_error() && { return Error{std::get<1>(std::move(m_data)).text}; }

    // Plain Result for code that only passes the text on.
    Result<T> to_result() && {
        if (ok()) return std::move(*this).value();
        return std::move(*this).take_error();
    }

private:
    std::variant<T, Failure> m_data;
};

// ---------------------------------------------------------------------------------------
// Requests

enum class Method { get, post, head };

// How the client's time limit applies to one request.
enum class TimeLimit {
    total,  // the limit bounds the whole exchange, from connecting to the body's last byte,
            // even when data keeps trickling in
    stall,  // for file bodies: the limit bounds connecting and any stretch without a byte
            // received; a slow but steady download never times out
};

// Whether a status outside 200-299 fails the request.
enum class StatusPolicy {
    require_success,  // FailureKind::status, and the body is not read
    any,              // the caller looks at Response::status (e.g. an error document)
};

// Which redirects a request follows.
enum class RedirectPolicy {
    follow,       // any http or https address, up to the client's limit
    same_origin,  // only to the same scheme, host and port; a redirect elsewhere fails the
                  // request (FailureKind::no_response) before anything is sent there
};

struct Header {
    std::string name;
    std::string value;
};

// application/x-www-form-urlencoded, fields in this order, each percent-encoded.
struct FormBody {
    std::vector<std::pair<std::string, std::string>> fields{};
};

// application/json with this exact text.
struct JsonBody {
    std::string text{};
};

using Body = std::variant<std::monostate, FormBody, JsonBody>;

// What send() keeps of a body unless the request says otherwise: far above any metadata
// document the launcher reads whole (the largest, a version manifest, is under 1 MiB).
inline constexpr std::uint64_t kMaxBodyBytes = 64ull << 20;

struct Request {
    Method method = Method::get;
    std::string url{};
    Body body{};                       // only for POST
    std::vector<Header> headers{};   // extra headers, sent as given
    std::optional<std::string> bearer{};  // "Authorization: Bearer <token>"; never logged,
                                        // and not forwarded when a redirect changes host
    // The Accept header: libcurl's "*/*" by default; a value of your own; or nullopt to
    // send no Accept header at all.
    std::optional<std::string> accept = std::string("*/*");
    TimeLimit time_limit = TimeLimit::total;
    StatusPolicy status_policy = StatusPolicy::require_success;
    RedirectPolicy redirect_policy = RedirectPolicy::follow;
    // send() keeps the body in memory: a longer one fails (FailureKind::body, "… larger
    // than N bytes") as it arrives. stream() hands pieces on and leaves bounds to its caller.
    std::uint64_t max_body_bytes = kMaxBodyBytes;
};

// What is known once the final response's head has arrived (after any redirects).
struct ResponseHead {
    long status = 0;
    std::optional<std::uint64_t> content_length{};  // from Content-Length, when sent
    std::string effective_url{};                  // the URL that answered
    // Response headers with lower-case names, in arrival order, of the final response.
    std::vector<Header> headers{};

    // The first header of that (case-insensitive) name.
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    ResponseHead head{};
    std::string body{};

    long status() const { return head.status; }
};

// Called once with the final head, then once per received piece of the body. Returning
// false from either stops the transfer; the request then fails with FailureKind::stopped.
struct StreamHandlers {
    std::function<bool(const ResponseHead&)> on_head{};  // optional
    std::function<bool(std::string_view chunk)> on_chunk{};
};

// ---------------------------------------------------------------------------------------
// The client

struct ClientOptions {
    std::string user_agent = tw::http::user_agent();
    // The one time limit of every request (see TimeLimit for how a request applies it).
    std::chrono::milliseconds timeout = 60s;
    long max_redirects = 10;
    // Test builds only: trust exactly the CA certificates in this PEM file instead of the
    // system's store (loopback TLS fixtures). Empty = the system's trust store.
    std::string test_ca_file{};
};

class Client {
public:
    // Builds a client; the error text is libcurl's description of what failed.
    static Result<Client> create(ClientOptions options = {});

    // Sends one request and reads the whole body into memory.
    Outcome<Response> send(const Request& request) const;

    // Sends one request and hands the body over piece by piece instead of keeping it.
    Outcome<ResponseHead> stream(const Request& request, const StreamHandlers& handlers) const;

    // Shorthands.
    Outcome<Response> get(std::string url, TimeLimit limit = TimeLimit::total) const;
    Outcome<Response> post_form(std::string url, FormBody form) const;
    Outcome<Response> post_json(std::string url, std::string json_text) const;

    const ClientOptions& options() const;

    // NB: copies share one connection pool; concurrent requests from several threads are fine.
    Client(const Client&) = default;
    Client& operator=(const Client&) = default;
    Client(Client&&) noexcept = default;
    Client& operator=(Client&&) noexcept = default;
    ~Client();

    struct Impl;

private:
    explicit Client(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

// Percent-encodes text for use as one URL path segment (everything but unreserved
// characters is encoded, "/" included).
std::string encode_path_segment(std::string_view text);

// Text for a status code with its reason phrase, e.g. "HTTP status 404 Not Found".
std::string status_text(long status);

}  // namespace tw::http
