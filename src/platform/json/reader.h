// The strict JSON reader: exactly one RFC 8259 value in UTF-8, no byte order mark, only
// white space after it, nesting bounded so that a hostile document cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/result.h"
#include "platform/json/value.h"

namespace tw::json {

// Arrays and objects nested deeper than this fail with "recursion limit exceeded".
inline constexpr std::size_t kMaxDepth = 128;

// Parses `text` into a document. Errors read like "expected `,` or `}` at line 3 column 7",
// "EOF while parsing a string at line 1 column 9", "trailing characters at line 2 column 1",
// "invalid unicode code point at ...", "number out of range at ...".
Result<Value> parse(std::string_view text);

}  // namespace tw::json
