// File names made from outside text (a pack's name, an instance's display name): the
// characters a file name cannot or should not hold are dropped and the result is cut so
// it fits one path component.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::sanitize {

// The longest file name component Linux file systems accept, in bytes.
inline constexpr std::size_t kMaxComponentBytes = 255;

// `name` as a file name: first bytes that are not UTF-8 become U+FFFD; then / ? < > \ : * |
// and the double quote, the control characters U+0000 to U+001F and U+0080 to U+009F are
// removed (dropped, not replaced); then a name made only of dots becomes the empty name;
// last it is cut to at most 255 bytes at a character boundary. Windows' own rules (device
// names, trailing dots and blanks) are not applied. The result may be empty; callers decide
// what an empty name means.
std::string sanitize_filename(std::string_view name);

// The longest prefix of the UTF-8 text `text` that holds at most `max_bytes` bytes and ends
// at a character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace tw::sanitize
