/*
 * Prepares text for display by masking a secret and cutting UTF-8 without splitting a character;
 * the functions keep no state.
 */
#include "launch/display.h"

namespace tw::launch {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits tell them from the first
// byte of a character.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string mask_secret(std::string_view text, std::string_view secret) {
    if (secret.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, from)) {
        out.append(text.substr(from, at - from));
        out += kMaskedToken;
        // Searching resumes behind the match, so matches do not overlap: "aaa" with the secret
        // "aa" becomes the mask followed by "a".
        from = at + secret.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string first_code_points(std::string_view utf8, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (is_continuation(utf8[i])) continue;
        if (seen == count) return std::string(utf8.substr(0, i));
        ++seen;
    }
    return std::string(utf8);
}

std::string_view utf8_prefix(std::string_view utf8, std::size_t max_bytes) {
    if (utf8.size() <= max_bytes) return utf8;
    // The text is longer than the limit here, so reading the byte at `end` is in range. For "aé"
    // (61 C3 A9) and a limit of 2, `end` steps back to 1 and "a" remains.
    std::size_t end = max_bytes;
    // Step back over continuation bytes: the cut then falls before the character they
    // belong to.
    while (end > 0 && is_continuation(utf8[end])) --end;
    return utf8.substr(0, end);
}

}  // namespace tw::launch
