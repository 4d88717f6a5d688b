// The linked account, McProfile, and its JSON forms: the full record (the cache file, pretty)
// and the record as the interface receives it (compact, without the two tokens: the page
// reads only the id, the name and the time of linking, and a launch never sends a token).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/json/record.h"

namespace tw::auth {

struct McProfile {
    std::string id{};                          // the game profile id, as the game services return it
    std::string name{};                        // the player name
    std::optional<std::string> skin_url{};     // the active skin's address
    std::string access_token{};                // the game access token
    std::int64_t access_token_expires_at = 0;  // Unix seconds
    std::optional<std::string> refresh_token{};  // the Microsoft refresh token
    std::int64_t linked_at = 0;                // Unix seconds of the sign-in or the last refresh

    bool operator==(const McProfile&) const = default;
};

// Reads keys exactly, in any order; unknown keys are skipped; a missing required key, a
// repeated key, a wrong type (null for a required field, a fraction, a number outside i64)
// fails the read.
Status decode(const json::Value& value, McProfile& out);

// All seven keys in declared order, a none written as null.
nlohmann::ordered_json to_json(const McProfile& profile);

// The record as a bridge reply: the keys of to_json without accessToken and refreshToken.
nlohmann::ordered_json to_reply_json(const McProfile& profile);

// The cache file's text: to_json with a two-space indent and no line break after the
// closing brace.
std::string cache_text(const McProfile& profile);

// A cache file's bytes as a record; the reader's error text when they are not one.
Result<McProfile> read_profile(std::string_view bytes);

}  // namespace tw::auth
