/*
 * Signs a user in with a device code, or again with a stored refresh token, and builds the replies
 * the interface reads. Each command makes its own client, sends one form to the identity platform,
 * and sorts the answer by status first and by body second. A token from either the poll or the
 * refresh goes through finish_sign_in, which runs the profile chain on the same client and saves
 * the result. Bad news leaves in two forms: a failed Result, or a PollOutcome whose status tells
 * the interface what happened.
 */
#include "auth/device_code.h"

#include <utility>

#include "auth/cache.h"
#include "auth/chain.h"
#include "auth/http.h"
#include "auth/mask.h"

namespace tw::auth {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Both paths are appended to settings.identity_base as they stand, so each keeps its leading
// slash.
constexpr std::string_view kDeviceCodePath = "/consumers/oauth2/v2.0/devicecode";
constexpr std::string_view kTokenPath = "/consumers/oauth2/v2.0/token";

// exchange() accepts any status, so every caller must test it before reading the body as a success
// answer.
bool is_success_status(long status) { return status >= 200 && status <= 299; }

// The call's one client; a build without a client identifier sends nothing at all.
Result<tw::http::Client> sign_in_client(const Settings& settings) {
    if (settings.client_id.empty()) return fail(missing_client_id_text());
    return http_with_timeout(settings.timeout);
}

// Takes the fields by value so that they can be moved into the body; their order is kept.
tw::http::Request form_post(const Settings& settings, std::string_view path, Fields fields) {
    // The client's own form encoder writes a blank as "+"; libcurl's escape would not.
    return tw::http::Request{.method = tw::http::Method::post,
                             .url = settings.identity_base + std::string(path),
                             .body = tw::http::FormBody{std::move(fields)}};
}

// Wraps a text as an outcome, which still reaches the interface as a reply, unlike fail(), which
// makes the whole command fail.
PollOutcome failed(std::string text) { return PollOutcome{.status = PollStatus::error, .error = std::move(text)}; }

// The token endpoint's error code, compared whole and case-sensitively.
PollOutcome outcome_for_error(const std::string& code, const std::string& body_text) {
    // These two codes carry no error text, since the sign-in is still open and the interface may
    // poll again.
    if (code == "authorization_pending") return PollOutcome{.status = PollStatus::pending};
    if (code == "slow_down") return PollOutcome{.status = PollStatus::slow};
    if (code == "expired_token") return PollOutcome{.status = PollStatus::expired, .error = code};
    if (code == "access_denied" || code == "authorization_declined")
        return PollOutcome{.status = PollStatus::denied, .error = code};
    // An unlisted code ends as an error with the masked body behind it: "invalid_grant" gives
    // "invalid_grant: " and then the body.
    return failed(code + ": " + quoted_body(body_text));
}

// Tokens in hand: the chain to the game profile, then the cache. A failed save does not
// change the reply; the account is still signed in for this session of the interface.
PollOutcome finish_sign_in(const tw::http::Client& client, const TokenResponse& token, const Settings& settings) {
    auto profile = finalize_login(client, token, settings);
    // A failure in the chain becomes an error outcome, so the command itself still succeeds.
    if (!profile.ok()) return failed(profile.error());
    (void)save_cache(*profile, settings.cache_file);
    // The profile is moved out here, so the cache must be written before this line.
    return PollOutcome{.status = PollStatus::ok, .profile = std::move(profile).value()};
}

// Changes ASCII letters only and ignores the locale; other bytes pass through as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the first argument is folded, so the second must already be in lower case or nothing with a
// capital in it can match.
bool equals_lower(std::string_view text, std::string_view lower_case) {
    if (text.size() != lower_case.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_case[i]) return false;
    return true;
}

// Called only in builds with TARNWICK_AUTOMATION, hence the attribute, which keeps other builds
// free of an unused-function warning.
[[maybe_unused]] bool is_loopback_host(std::string_view host_and_port) {
    std::string_view host = host_and_port;
    if (host.starts_with("[")) {
        // An IPv6 host has colons of its own, so it is cut after the bracket: "[::1]:8080" gives
        // "[::1]". Without a closing bracket, npos + 1 wraps to 0 and the empty host matches
        // nothing.
        host = host.substr(0, host.find(']') + 1);
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return host == "127.0.0.1" || host == "[::1]" || equals_lower(host, "localhost");
}

std::string_view status_name(PollStatus status) {
    switch (status) {
    case PollStatus::pending: return "pending";
    case PollStatus::slow: return "slow";
    case PollStatus::expired: return "expired";
    case PollStatus::denied: return "denied";
    case PollStatus::ok: return "ok";
    case PollStatus::error: return "error";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new status lacks a case.
    return "error";
}

}  // namespace

// ---- records ---------------------------------------------------------------------------

Status decode(const json::Value& value, DeviceCodeResponse& out) {
    return json::read_object(value, "DeviceCodeResponse",
                             {
                                 json::required("device_code", out.device_code),
                                 json::required("user_code", out.user_code),
                                 json::required("verification_uri", out.verification_uri),
                                 json::required("expires_in", out.expires_in),
                                 json::required("interval", out.interval),
                                 json::required("message", out.message),
                             });
}

// Only `error` is required. When it is missing this fails, and the poll then reports the HTTP
// status instead of a code.
Status decode(const json::Value& value, AuthErrorResponse& out) {
    return json::read_object(value, "AuthErrorResponse",
                             {
                                 json::required("error", out.error),
                                 json::optional("error_description", out.error_description),
                             });
}

nlohmann::ordered_json to_json(const DeviceCodeStart& start) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["deviceCode"] = start.device_code;
    out["userCode"] = start.user_code;
    out["verificationUri"] = start.verification_uri;
    out["expiresIn"] = start.expires_in;
    out["interval"] = start.interval;
    out["message"] = start.message;
    return out;
}

// The switch decides which extra key goes out, so an error text set on a pending, slow or ok
// outcome is not sent.
nlohmann::ordered_json to_json(const PollOutcome& outcome) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["status"] = status_name(outcome.status);
    switch (outcome.status) {
    case PollStatus::pending:
    case PollStatus::slow: break;
    case PollStatus::ok:
        if (outcome.profile) out["profile"] = to_reply_json(*outcome.profile);
        break;
    case PollStatus::expired:
    case PollStatus::denied:
    case PollStatus::error: out["error"] = outcome.error; break;
    }
    return out;
}

Fields device_code_form(const std::string& client_id) {
    return {{"client_id", client_id}, {"scope", std::string(kScope)}};
}

Fields token_poll_form(const std::string& client_id, const std::string& device_code) {
    return {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
            {"client_id", client_id},
            {"device_code", device_code}};
}

Fields refresh_form(const std::string& client_id, const std::string& refresh_token) {
    return {{"grant_type", "refresh_token"},
            {"client_id", client_id},
            {"refresh_token", refresh_token},
            {"scope", std::string(kScope)}};
}

bool is_openable_verification_uri(std::string_view uri) {
    // Runs over the whole address before it is split. The cast matters where char is signed:
    // without it, bytes from 0x80 up would be negative and count as control characters.
    // Backslashes are refused because browsers read them as slashes, which would move the end of
    // the host.
    for (char c : uri)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\') return false;
    const auto separator = uri.find("://");
    if (separator == std::string_view::npos) return false;
    const std::string_view scheme = uri.substr(0, separator);
    const std::string_view rest = uri.substr(separator + 3);
    // For scheme "https" and rest "host:443/a?b" the authority is "host:443". With no delimiter,
    // find_first_of returns npos and the whole rest is taken.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information could make the address read as one host and lead to another.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    if (equals_lower(scheme, "https")) return true;
#ifdef TARNWICK_AUTOMATION
    if (equals_lower(scheme, "http")) return is_loopback_host(authority);
#endif
    return false;
}

// ---- commands --------------------------------------------------------------------------

Result<DeviceCodeStart> mc_auth_begin(const Settings& settings) {
    TW_TRY(client, sign_in_client(settings));
    auto answer = exchange(client, form_post(settings, kDeviceCodePath, device_code_form(settings.client_id)));
    if (!answer.ok()) return fail("device code request: " + answer.error());
    // A body that could not be read becomes "" here, so under a success status it ends below as a
    // bad body.
    const std::string text = answer->text();
    if (!is_success_status(answer->status))
        return fail("device code error (" + status_text(answer->status) + "): " + quoted_body(text));
    auto reply = read_answer<DeviceCodeResponse>(text);
    if (!reply.ok()) return fail("bad device code body: " + reply.error() + ": " + quoted_body(text));
    // The page hands this address to the desktop; only a web page of the identity platform
    // may be opened that way.
    if (!is_openable_verification_uri(reply->verification_uri)) return fail(std::string(kBadVerificationUriText));
    return DeviceCodeStart{
        .device_code = std::move(reply->device_code),
        .user_code = std::move(reply->user_code),
        .verification_uri = std::move(reply->verification_uri),
        .expires_in = reply->expires_in,
        .interval = reply->interval,
        .message = std::move(reply->message),
    };
}

// Makes one attempt and never waits; the pace is left to the caller, guided by the pending and
// slow outcomes.
Result<PollOutcome> mc_auth_poll(const std::string& device_code, const Settings& settings) {
    TW_TRY(client, sign_in_client(settings));
    auto answer = exchange(client, form_post(settings, kTokenPath, token_poll_form(settings.client_id, device_code)));
    if (!answer.ok()) return fail("token poll: " + answer.error());
    // The poll reads the lossily decoded text throughout, the refresh the raw bytes.
    const std::string text = answer->text();
    if (is_success_status(answer->status)) {
        // The body stays out of this text: a success answer carries tokens, and one that
        // does not read may hold them under any name.
        auto token = read_answer<TokenResponse>(text);
        if (!token.ok()) return fail("bad token body: " + token.error());
        return finish_sign_in(client, *token, settings);
    }
    auto error = read_answer<AuthErrorResponse>(text);
    // An answer without a readable error code, such as a proxy's HTML page, becomes an error
    // outcome like "HTTP 502 Bad Gateway: " and the body.
    if (!error.ok()) return failed("HTTP " + status_text(answer->status) + ": " + quoted_body(text));
    return outcome_for_error(error->error, text);
}

// Unlike the poll, a refused request fails the command here, whatever error code the body holds;
// only a chain failure comes back as an error outcome.
Result<PollOutcome> mc_auth_refresh(const Settings& settings) {
    // The cache is read before the client is made, so a missing account is reported ahead of a
    // missing client identifier.
    auto cached = load_cache(settings.cache_file);
    if (!cached) return fail("no cached account");
    if (!cached->refresh_token) return fail("no refresh token in cache");
    TW_TRY(client, sign_in_client(settings));
    auto answer = exchange(client, form_post(settings, kTokenPath, refresh_form(settings.client_id, *cached->refresh_token)));
    if (!answer.ok()) return fail("refresh request: " + answer.error());
    if (!is_success_status(answer->status))
        return fail("refresh http " + status_text(answer->status) + ": " + quoted_body(answer->text()));
    // The body itself stays out of these texts: a success answer carries the new tokens.
    if (!answer->body.ok()) return fail("bad refresh body: " + answer->body.error());
    auto token = read_answer<TokenResponse>(*answer->body);
    if (!token.ok()) return fail("bad refresh body: " + token.error());
    return finish_sign_in(client, *token, settings);
}

}  // namespace tw::auth
