// The sign-in HTTP client and what every sign-in exchange shares: the client (a new one per
// command call, 30 s for each whole exchange), one bounded exchange that accepts any status,
// the texts of statuses, and the identity platform's token answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/http/client.h"
#include "platform/json/record.h"

namespace tw::auth {

inline constexpr std::chrono::seconds kHttpTimeout{30};

// Sign-in answers are small documents; a body beyond this is refused rather than kept.
inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

// A new client with the launcher's user agent and the 30-second limit on each whole
// exchange (connecting, sending and reading the body); the error is the client's own text.
// NB: inside namespace tw::auth this function hides namespace tw::http; spell the client
// type as tw::http::Client there.
Result<tw::http::Client> http();

// The same with another limit (tests inject a short one).
Result<tw::http::Client> http_with_timeout(std::chrono::milliseconds timeout);

// What came back for one request: its status and its body, or why the body could not be
// read (cut, timed out, larger than kMaxBodyBytes) in the client's words.
struct Answer {
    long status = 0;
    Result<std::string> body = std::string();

    // The body decoded as UTF-8 with invalid sequences replaced; an unreadable body is "".
    std::string text() const;
};

// Sends one request whatever status it is answered with, following redirects only within
// the same scheme, host and port. Fails only when no response came back (bad address, no
// connection, TLS, the time limit before the head, a redirect to another host), with the
// client's own description.
Result<Answer> exchange(const tw::http::Client& client, tw::http::Request request);

// "400 Bad Request": the code and its standard reason phrase (the code alone for a code
// without one).
std::string status_text(long status);

// The client's description of a refused status: "HTTP status 404 Not Found for <url>".
std::string status_failure_text(long status, const std::string& url);

// Reads a record from a service's answer (or the account cache) strictly; its error texts
// name the kind of an offending value but never quote it, since a misbehaving service can
// put a token in any field.
template <typename T>
Result<T> read_answer(std::string_view text) {
    json::QuietValues quiet;
    return json::read_document<T>(text);
}

// The token endpoint's successful answer, for the device-code and the refresh grant alike.
struct TokenResponse {
    std::string access_token{};
    std::optional<std::string> refresh_token{};  // absent or null: none
    std::uint64_t expires_in = 0;              // required although never used
};
Status decode(const json::Value& value, TokenResponse& out);

}  // namespace tw::auth
