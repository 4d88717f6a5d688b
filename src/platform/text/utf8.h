// UTF-8 text helpers shared by every module: lossy decoding of bytes from outside (process
// output, file names), validity checks, Unicode white space, trimming and line splitting.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::text {

// The replacement character U+FFFD, encoded.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes bytes as UTF-8, replacing each ill-formed piece with one U+FFFD. A piece is the
// longest prefix of a well-formed sequence that the input holds (the "maximal subpart" rule
// shared by Unicode and the WHATWG encoding standard), or a single byte that cannot start
// one. Valid input comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

// The path's own bytes decoded as by lossy_utf8; the file system keeps using the raw bytes.
std::string lossy_path_text(const std::filesystem::path& path);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The Unicode White_Space property (the 25 code points of PropList.txt).
bool is_unicode_whitespace(char32_t code_point);

// Removes leading and trailing Unicode white space. Bytes that are not valid UTF-8 count as
// non-space, so trimming never cuts into them.
std::string_view trim_unicode(std::string_view utf8);

// Splits at runs of Unicode white space; empty pieces are dropped.
std::vector<std::string_view> split_unicode_whitespace(std::string_view utf8);

// Splits text into lines at each line feed, removing one carriage return from each line's
// end. A last line without a line feed counts; a line feed at the very end does not start
// another (empty) line, and empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tw::text
