// The device-code sign-in commands against the Microsoft identity platform: mc_auth_begin
// asks for a device code, mc_auth_poll redeems it (one token request per call), and
// mc_auth_refresh renews the cached account with its refresh token. The back end keeps
// nothing between calls: the code travels through the interface, which decides when to poll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/profile.h"
#include "auth/settings.h"
#include "platform/core/result.h"
#include "platform/json/record.h"

namespace tw::auth {

// The device-code endpoint's answer.
struct DeviceCodeResponse {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 0;
    std::string message;
};
Status decode(const json::Value& value, DeviceCodeResponse& out);

// The token endpoint's error answer.
struct AuthErrorResponse {
    std::string error;
    std::optional<std::string> error_description;  // read, never used
};
Status decode(const json::Value& value, AuthErrorResponse& out);

// The reply of mc_auth_begin: the answer's values under camel-case keys.
struct DeviceCodeStart {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 0;
    std::string message;
};
nlohmann::ordered_json to_json(const DeviceCodeStart& start);

// The reply of mc_auth_poll and mc_auth_refresh.
enum class PollStatus { pending, slow, expired, denied, ok, error };

struct PollOutcome {
    PollStatus status = PollStatus::error;
    std::string error{};                 // expired, denied, error
    std::optional<McProfile> profile{};  // ok
};
// {"status": ...} with `error` or `profile` (the reply form, without tokens) where it has one.
nlohmann::ordered_json to_json(const PollOutcome& outcome);

// The form bodies' fields, in the order they are sent.
std::vector<std::pair<std::string, std::string>> device_code_form(const std::string& client_id);
std::vector<std::pair<std::string, std::string>> token_poll_form(const std::string& client_id,
                                                                 const std::string& device_code);
std::vector<std::pair<std::string, std::string>> refresh_form(const std::string& client_id,
                                                              const std::string& refresh_token);

// Whether the page may open this sign-in page address: an https address with a host (test
// builds also accept http to a loopback host, for fixture servers). Anything else (mailto:,
// file:, javascript:, an address with user information) is refused.
bool is_openable_verification_uri(std::string_view uri);

// The text of an answer whose sign-in page address is refused.
inline constexpr std::string_view kBadVerificationUriText =
    "bad device code body: the sign-in page address is not an https address";

// Errors: the client id or client text, "device code request: {}", "device code error ({}):
// {}", "bad device code body: {}: {}", kBadVerificationUriText.
Result<DeviceCodeStart> mc_auth_begin(const Settings& settings);

// Errors: the client id or client text, "token poll: {}", "bad token body: {}" (the body
// itself left out). Every other answer is an outcome; "ok" has saved the account.
Result<PollOutcome> mc_auth_poll(const std::string& device_code, const Settings& settings);

// Errors: "no cached account", "no refresh token in cache" (both before any request), the
// client id or client text, "refresh request: {}", "refresh http {}: {}", "bad refresh body:
// {}". The outcome is "ok" (the account saved) or "error" from the token chain.
Result<PollOutcome> mc_auth_refresh(const Settings& settings);

}  // namespace tw::auth
