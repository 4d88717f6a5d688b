#include "auth/device_code.h"

#include <utility>

#include "auth/cache.h"
#include "auth/chain.h"
#include "auth/http.h"
#include "auth/mask.h"

namespace tw::auth {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kDeviceCodePath = "/consumers/oauth2/v2.0/devicecode";
constexpr std::string_view kTokenPath = "/consumers/oauth2/v2.0/token";

bool is_success_status(long status) { return status >= 200 && status <= 299; }

// The call's one client; a build without a client identifier sends nothing at all.
Result<tw::http::Client> sign_in_client(const Settings& settings) {
    if (settings.client_id.empty()) return fail(missing_client_id_text());
    return http_with_timeout(settings.timeout);
}

tw::http::Request form_post(const Settings& settings, std::string_view path, Fields fields) {
    // The client's own form encoder writes a blank as "+"; libcurl's escape would not.
    return tw::http::Request{.method = tw::http::Method::post,
                             .url = settings.identity_base + std::string(path),
                             .body = tw::http::FormBody{std::move(fields)}};
}

PollOutcome failed(std::string text) { return PollOutcome{.status = PollStatus::error, .error = std::move(text)}; }

// The token endpoint's error code, compared whole and case-sensitively.
PollOutcome outcome_for_error(const std::string& code, const std::string& body_text) {
    if (code == "authorization_pending") return PollOutcome{.status = PollStatus::pending};
    if (code == "slow_down") return PollOutcome{.status = PollStatus::slow};
    if (code == "expired_token") return PollOutcome{.status = PollStatus::expired, .error = code};
    if (code == "access_denied" || code == "authorization_declined")
        return PollOutcome{.status = PollStatus::denied, .error = code};
    return failed(code + ": " + quoted_body(body_text));
}

// Tokens in hand: the chain to the game profile, then the cache. A failed save does not
// change the reply; the account is still signed in for this session of the interface.
PollOutcome finish_sign_in(const tw::http::Client& client, const TokenResponse& token, const Settings& settings) {
    auto profile = finalize_login(client, token, settings);
    if (!profile.ok()) return failed(profile.error());
    (void)save_cache(*profile, settings.cache_file);
    return PollOutcome{.status = PollStatus::ok, .profile = std::move(profile).value()};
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

// ---- commands --------------------------------------------------------------------------

Result<DeviceCodeStart> mc_auth_begin(const Settings& settings) {
    TW_TRY(client, sign_in_client(settings));
    auto answer = exchange(client, form_post(settings, kDeviceCodePath, device_code_form(settings.client_id)));
    if (!answer.ok()) return fail("device code request: " + answer.error());
    const std::string text = answer->text();
    if (!is_success_status(answer->status))
        return fail("device code error (" + status_text(answer->status) + "): " + quoted_body(text));
    auto reply = json::read_document<DeviceCodeResponse>(text);
    if (!reply.ok()) return fail("bad device code body: " + reply.error() + ": " + quoted_body(text));
    return DeviceCodeStart{
        .device_code = std::move(reply->device_code),
        .user_code = std::move(reply->user_code),
        .verification_uri = std::move(reply->verification_uri),
        .expires_in = reply->expires_in,
        .interval = reply->interval,
        .message = std::move(reply->message),
    };
}

Result<PollOutcome> mc_auth_poll(const std::string& device_code, const Settings& settings) {
    TW_TRY(client, sign_in_client(settings));
    auto answer = exchange(client, form_post(settings, kTokenPath, token_poll_form(settings.client_id, device_code)));
    if (!answer.ok()) return fail("token poll: " + answer.error());
    // The poll reads the lossily decoded text throughout, the refresh the raw bytes.
    const std::string text = answer->text();
    if (is_success_status(answer->status)) {
        auto token = json::read_document<TokenResponse>(text);
        if (!token.ok()) return fail("bad token body: " + token.error() + ": " + quoted_body(text));
        return finish_sign_in(client, *token, settings);
    }
    auto error = json::read_document<AuthErrorResponse>(text);
    if (!error.ok()) return failed("HTTP " + status_text(answer->status) + ": " + quoted_body(text));
    return outcome_for_error(error->error, text);
}

Result<PollOutcome> mc_auth_refresh(const Settings& settings) {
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
    auto token = json::read_document<TokenResponse>(*answer->body);
    if (!token.ok()) return fail("bad refresh body: " + token.error());
    return finish_sign_in(client, *token, settings);
}

}  // namespace tw::auth
