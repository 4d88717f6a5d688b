/*
 * Turns outside text into a file name by repairing it to UTF-8, filtering it byte by byte, then
 * testing and cutting what is left.
 */
#include "platform/sanitize/sanitize.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace tw::sanitize {
namespace {

// Unsigned, because bytes from 0x80 up would be negative as signed char and be dropped as
// controls.
bool is_forbidden_ascii(unsigned char c) {
    if (c < 0x20) return true;  // C0 controls, NUL included
    switch (c) {
    case '/': case '?': case '<': case '>': case '\\': case ':': case '*': case '|': case '"':
        return true;
    default:
        return false;
    }
}

// U+0080 to U+009F are encoded as C2 80 to C2 9F.
bool is_c1_control(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

bool only_dots(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '.'; });
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[end] is the first byte left out; while it continues a character, the cut would split
    // that character. With a limit of 255 and a three-byte character at 254 to 256, end steps back
    // to 254.
    std::size_t end = max_bytes;
    while (end > 0 && is_continuation_byte(text[end])) --end;
    return text.substr(0, end);
}

std::string sanitize_filename(std::string_view name) {
    const std::string valid = text::lossy_utf8(name);
    std::string kept;
    kept.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (is_forbidden_ascii(static_cast<unsigned char>(valid[i]))) continue;
        if (is_c1_control(valid, i)) {
            // Skips the second byte too, which would otherwise stay as a stray continuation byte.
            ++i;
            continue;
        }
        kept.push_back(valid[i]);
    }
    // Tested after the removal, since "./." only becomes ".." there.
    if (only_dots(kept)) return {};
    return std::string(cut_at_char_boundary(kept, kMaxComponentBytes));
}

}  // namespace tw::sanitize
