#include "auth/http.h"

#include <utility>

#include "platform/text/utf8.h"

namespace tw::auth {

Result<tw::http::Client> http() { return http_with_timeout(kHttpTimeout); }

Result<tw::http::Client> http_with_timeout(std::chrono::milliseconds timeout) {
    // Everything but the limit stays at the client's defaults, like the game services'
    // client: the launcher's user agent, the system's trust store. Redirects are limited per
    // request by exchange().
    return tw::http::Client::create(tw::http::ClientOptions{.timeout = timeout});
}

std::string Answer::text() const {
    if (!body.ok()) return {};
    return text::lossy_utf8(*body);
}

Result<Answer> exchange(const tw::http::Client& client, tw::http::Request request) {
    request.status_policy = tw::http::StatusPolicy::any;
    request.time_limit = tw::http::TimeLimit::total;
    // A sign-in request carries a code, a token or a refresh token: a redirect must not
    // hand it to another host.
    request.redirect_policy = tw::http::RedirectPolicy::same_origin;
    std::string body;
    bool too_large = false;
    auto head = client.stream(request, {.on_chunk = [&](std::string_view piece) {
                                            if (body.size() + piece.size() > kMaxBodyBytes) {
                                                too_large = true;
                                                return false;
                                            }
                                            body.append(piece);
                                            return true;
                                        }});
    if (head.ok()) return Answer{head->status, std::move(body)};
    const tw::http::Failure& failure = head.failure();
    if (failure.kind == tw::http::FailureKind::no_response) return fail(failure.text);
    if (too_large)
        return Answer{failure.status, fail("error reading the response body: larger than " +
                                           std::to_string(kMaxBodyBytes >> 20) + " MiB")};
    return Answer{failure.status, fail(failure.text)};
}

std::string status_text(long status) {
    // The client's table, without its "HTTP status " lead.
    constexpr std::string_view kLead = "HTTP status ";
    std::string text = tw::http::status_text(status);
    if (text.starts_with(kLead)) text.erase(0, kLead.size());
    return text;
}

std::string status_failure_text(long status, const std::string& url) {
    return tw::http::status_text(status) + " for " + url;
}

Status decode(const json::Value& value, TokenResponse& out) {
    return json::read_object(value, "TokenResponse",
                             {
                                 json::required("access_token", out.access_token),
                                 json::optional("refresh_token", out.refresh_token),
                                 json::required("expires_in", out.expires_in),
                             });
}

}  // namespace tw::auth
