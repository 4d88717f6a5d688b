// Bridges between the strict document and nlohmann-json, the project's generic value
// (`nlohmann::json`: keys sorted in byte order, a repeated key keeps the value read last)
// and writer (`nlohmann::ordered_json`: keys in insertion order).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/json/value.h"

namespace tw::json {

// The document as a generic value: objects key-sorted, the last of repeated keys kept.
// Integers beyond 64 bits become floating point numbers (the generic value has no wider
// integer); everything else keeps its class (unsigned, negative, float).
nlohmann::json to_generic(const Value& value);

// The document as the generic value holds it (every object's members in byte order of their
// keys, of a key written twice the value read last, no positions), but still a document:
// integers beyond 64 bits stay integers, so that a record reading one reports
// "invalid value: integer `…`, expected u64" rather than a floating point type error.
Value as_generic(Value value);

// Strictly parses `text` into a generic value; the errors are parse()'s.
Result<nlohmann::json> parse_generic(std::string_view text);

// A generic value as a document without positions, members in the generic value's order,
// ready for the record layer; its errors then carry no position.
Value from_generic(const nlohmann::json& value);

// Compact JSON text. Invalid UTF-8 in strings is replaced with U+FFFD; never throws.
std::string write_compact(const nlohmann::ordered_json& value);
std::string write_compact(const nlohmann::json& value);
// Pretty JSON text with a two-space indent, same replacement rule.
std::string write_pretty(const nlohmann::ordered_json& value);
std::string write_pretty(const nlohmann::json& value);

}  // namespace tw::json
