#include "platform/text/utf8.h"

#include <cstdint>
#include <optional>

namespace tw::text {
namespace {

struct Decoded {
    char32_t code_point;
    size_t length;  // bytes consumed; for an ill-formed piece, the length of that piece
    bool valid;
};

// Decodes one sequence at the start of `s` (non-empty), following the WHATWG UTF-8
// decoder: the first byte fixes how many continuation bytes follow and the allowed range
// of the first of them (which rules out overlong forms, surrogates and values past
// U+10FFFF). A byte outside the range ends the ill-formed piece *before* that byte.
Decoded decode_one(std::string_view s) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1, true};

    size_t needed = 0;
    uint8_t lower = 0x80;
    uint8_t upper = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        return {0xFFFD, 1, false};
    }

    size_t i = 1;
    for (; i <= needed; ++i) {
        if (i >= s.size()) return {0xFFFD, i, false};
        uint8_t b = byte(i);
        if (b < lower || b > upper) return {0xFFFD, i, false};
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, i, true};
}

// Decodes the last code point of `s` (non-empty, assumed to end on a sequence boundary);
// nullopt when the tail is not a valid sequence.
std::optional<Decoded> decode_last(std::string_view s) {
    size_t start = s.size() - 1;
    size_t steps = 0;
    while (start > 0 && steps < 3 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) {
        --start;
        ++steps;
    }
    Decoded d = decode_one(s.substr(start));
    if (!d.valid || start + d.length != s.size()) return std::nullopt;
    return d;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        // Copy runs of ASCII straight through; they dominate process output.
        size_t run = i;
        while (run < bytes.size() && static_cast<uint8_t>(bytes[run]) < 0x80) ++run;
        out.append(bytes.substr(i, run - i));
        i = run;
        if (i >= bytes.size()) break;

        Decoded d = decode_one(bytes.substr(i));
        if (d.valid)
            out.append(bytes.substr(i, d.length));
        else
            out.append(kReplacement);
        i += d.length;
    }
    return out;
}

std::string lossy_path_text(const std::filesystem::path& path) {
    return lossy_utf8(path.native());
}

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        Decoded d = decode_one(bytes.substr(i));
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

bool is_unicode_whitespace(char32_t c) {
    switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_unicode(std::string_view s) {
    while (!s.empty()) {
        Decoded d = decode_one(s);
        if (!d.valid || !is_unicode_whitespace(d.code_point)) break;
        s.remove_prefix(d.length);
    }
    while (!s.empty()) {
        auto d = decode_last(s);
        if (!d || !is_unicode_whitespace(d->code_point)) break;
        s.remove_suffix(d->length);
    }
    return s;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view s) {
    std::vector<std::string_view> pieces;
    size_t i = 0;
    size_t start = 0;
    auto flush = [&](size_t end) {
        if (end > start) pieces.push_back(s.substr(start, end - start));
    };
    while (i < s.size()) {
        Decoded d = decode_one(s.substr(i));
        if (d.valid && is_unicode_whitespace(d.code_point)) {
            flush(i);
            start = i + d.length;
        }
        i += d.length;
    }
    flush(s.size());
    return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace tw::text
