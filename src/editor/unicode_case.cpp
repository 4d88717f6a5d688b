/*
 * Changes letter case through ICU, after replacing invalid UTF-8. The root locale keeps the
 * system's language out of the result.
 */
#include "editor/unicode_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/text/utf8.h"

namespace tw::editor {

namespace {

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
    const std::string valid = text::lossy_utf8(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(valid);
    return to_utf8(unicode.toLower(icu::Locale::getRoot()));
}

std::string capitalize(std::string_view text) {
    const std::string valid = text::lossy_utf8(text);
    if (valid.empty()) return valid;
    int32_t end = 0;
    UChar32 first = 0;
    // Moves `end` past the first code point: for "éa" it becomes 2, where the unchanged rest
    // starts. Empty text would give 1, and `substr` would throw, hence the early return.
    U8_NEXT(reinterpret_cast<const uint8_t*>(valid.data()), end, static_cast<int32_t>(valid.size()), first);
    icu::UnicodeString head(first);
    return to_utf8(head.toUpper(icu::Locale::getRoot())) + valid.substr(static_cast<std::size_t>(end));
}

}  // namespace tw::editor
