// Keeps secrets out of error texts: a body that is quoted in an error has the values of its
// "access_token", "refresh_token", "token", "id_token" and "device_code" members (in any
// case) masked, whatever their JSON type,
// found by a tolerant scan of the raw text that needs no valid JSON (a cut or malformed
// answer is exactly when bodies get quoted).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::auth {

// The text with each secret member's value replaced by "***" (a string value keeps its
// quotes; a list or an object is replaced whole; null stays null), or nullopt when the scan cannot be sure it found every secret (a secret's name
// outside a string, or a secret name not followed by a colon).
std::optional<std::string> mask_tokens(std::string_view text);

// What an error text quotes of a body: mask_tokens' result, or a note that the body was
// left out.
std::string quoted_body(std::string_view text);

}  // namespace tw::auth
