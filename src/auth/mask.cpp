#include "auth/mask.h"

#include <array>
#include <cstddef>
#include <string>

namespace tw::auth {
namespace {

// The identity platform's tokens and device code, the game services' token and the Xbox Live
// and XSTS tokens; services differ in the case of these names, so case does not count.
constexpr std::array<std::string_view, 5> kSecretNames = {"access_token", "refresh_token", "token", "id_token",
                                                          "device_code"};
constexpr std::string_view kMask = "***";

// One string literal of the scanned text: [begin, end) in the text, the quotes included.
struct Literal {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string ascii{};  // the content with escapes decoded; other characters as 0x01
    bool closed = false;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the literal that starts at text[at] == '"'. Tolerant: an unknown escape stands for
// the character after the backslash, and a literal may run to the end of the text.
Literal read_literal(std::string_view text, std::size_t at) {
    Literal lit{.begin = at};
    std::size_t i = at + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            lit.closed = true;
            ++i;
            break;
        }
        if (c != '\\') {
            lit.ascii.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '\x01');
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) {
            ++i;
            break;
        }
        const char e = text[i + 1];
        i += 2;
        if (e != 'u') {
            lit.ascii.push_back(e);
            continue;
        }
        int code = 0;
        std::size_t digits = 0;
        while (digits < 4 && i < text.size() && hex_digit(text[i]) >= 0) {
            code = code * 16 + hex_digit(text[i]);
            ++i;
            ++digits;
        }
        lit.ascii.push_back(digits == 4 && code < 0x80 ? static_cast<char>(code) : '\x01');
    }
    lit.end = i;
    return lit;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_secret_name(std::string_view name) {
    const std::string lower = lower_ascii(name);
    for (auto secret : kSecretNames)
        if (lower == secret) return true;
    return false;
}

bool holds_secret_name(std::string_view text) {
    const std::string lower = lower_ascii(text);
    for (auto secret : kSecretNames)
        if (lower.find(secret) != std::string::npos) return true;
    return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_space(std::string_view text, std::size_t i) {
    while (i < text.size() && is_space(text[i])) ++i;
    return i;
}

// The end of the array or object that opens at text[at]: just past its closing bracket, or
// the end of the text when it is cut. Brackets inside strings do not count.
std::size_t skip_container(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    std::size_t i = at;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = read_literal(text, i).end;
            continue;
        }
        ++i;
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && --depth == 0) return i;
    }
    return text.size();
}

}  // namespace

std::optional<std::string> mask_tokens(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    std::size_t gap_begin = 0;  // start of the text between literals, checked for names
    auto end_gap = [&](std::size_t gap_end) {
        return !holds_secret_name(text.substr(gap_begin, gap_end - gap_begin));
    };
    while (i < text.size()) {
        if (text[i] != '"') {
            out.push_back(text[i++]);
            continue;
        }
        // NB: a secret's name between literals means the scan lost track of which quotes
        // open a string (a stray quote earlier on), so its value may sit outside any literal.
        if (!end_gap(i)) return std::nullopt;
        const Literal key = read_literal(text, i);
        out.append(text.substr(key.begin, key.end - key.begin));
        i = key.end;
        gap_begin = i;
        if (!key.closed || !is_secret_name(key.ascii)) continue;

        std::size_t j = skip_space(text, i);
        if (j >= text.size() || text[j] != ':') return std::nullopt;
        j = skip_space(text, j + 1);
        out.append(text.substr(i, j - i));
        if (j < text.size() && text[j] == '"') {
            const Literal value = read_literal(text, j);
            out.push_back('"');
            out.append(kMask);
            if (value.closed) out.push_back('"');
            i = value.end;
        } else if (j < text.size() && (text[j] == '[' || text[j] == '{')) {
            // A token sent as a list or an object is masked whole, whatever it holds.
            out.append(kMask);
            i = skip_container(text, j);
        } else {
            std::size_t k = j;
            while (k < text.size() && text[k] != ',' && text[k] != '}' && text[k] != ']' && !is_space(text[k]))
                ++k;
            const std::string_view word = text.substr(j, k - j);
            out.append(word == "null" || word.empty() ? word : kMask);
            i = k;
        }
        gap_begin = i;
    }
    if (!end_gap(text.size())) return std::nullopt;
    return out;
}

std::string quoted_body(std::string_view text) {
    if (auto masked = mask_tokens(text)) return std::move(*masked);
    return "(body left out: it may hold a token)";
}

}  // namespace tw::auth
