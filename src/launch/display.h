// How a launch shows its command line: the access token masked, then cut to a length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::launch {

// What stands for the access token wherever a launch shows text: always this many
// asterisks, so the shown text gives away nothing about the token, its length included.
inline constexpr std::string_view kMaskedToken = "********";

// `text` with every occurrence of `secret` replaced by kMaskedToken; unchanged when the
// secret is empty.
std::string mask_secret(std::string_view text, std::string_view secret);

// The first `count` code points of UTF-8 text (all of it when shorter).
std::string first_code_points(std::string_view utf8, std::size_t count);

// The longest beginning of UTF-8 text that is at most `max_bytes` long and ends on a
// character boundary.
std::string_view utf8_prefix(std::string_view utf8, std::size_t max_bytes);

}  // namespace tw::launch
