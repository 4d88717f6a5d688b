// Full Unicode case mapping (ICU, root locale): a letter may map to several ("İ" lowers to
// "i̇", "ß" uppers to "SS"), and a final sigma lowers to "ς".
#pragma once

#include <string>
#include <string_view>

namespace tw::editor {

// The text in lower case. Bytes that are not valid UTF-8 come back as U+FFFD.
std::string to_lower_unicode(std::string_view text);

// The first character replaced by its full upper-case mapping, the rest unchanged; the
// empty text stays empty.
std::string capitalize(std::string_view text);

}  // namespace tw::editor
