// The record layer over the strict document: records read by field name with required,
// optional (null = absent) and defaulted fields, lists, maps, sub-records and untagged
// alternatives. Every error text ends with " at line {} column {}" when the offending
// value has a position (see Position), and carries none otherwise.
//
// A record type R becomes readable by declaring, in R's own namespace (found by
// argument-dependent lookup):
//     tw::Status decode(const tw::json::Value& value, R& out);
// usually written with read_object():
//     Status decode(const json::Value& v, Rule& out) {
//         return json::read_object(v, "Rule", {
//             json::required("action", out.action),
//             json::optional("os", out.os),
//             json::optional("features", out.features),
//         });
//     }
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/result.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace tw::json {

// ---- error texts ---------------------------------------------------------------------

// `text` followed by " at line {} column {}" when `at` is known.
Error error_at(Position at, std::string text);
// "invalid type: {describe(found)}, expected {expected}" at the found value.
Error invalid_type(const Value& found, std::string_view expected);
// "invalid value: {what}, expected {expected}" at the found value.
Error invalid_value(const Value& found, std::string_view what, std::string_view expected);
// "data did not match any variant of untagged enum {name}" at the found value.
Error no_variant_matched(const Value& found, std::string_view enum_name);

// ---- scalar conversions (the found value is never converted silently) ----------------

Status decode(const Value& value, std::string& out);    // expects "a string"
Status decode(const Value& value, bool& out);           // expects "a boolean"
Status decode(const Value& value, std::uint64_t& out);  // expects "u64"
Status decode(const Value& value, std::uint32_t& out);  // expects "u32"
Status decode(const Value& value, std::int64_t& out);   // expects "i64"
Status decode(const Value& value, double& out);         // expects "f64"; accepts any number

// A generic value held as it is (nlohmann-free callers can keep a sub-document).
Status decode(const Value& value, Value& out);

// ---- containers ----------------------------------------------------------------------

// A JSON array, elements converted in order; the first failure ends the read.
template <typename T>
Status decode(const Value& value, std::vector<T>& out);
// A JSON object; a repeated name replaces the earlier entry.
template <typename T>
Status decode(const Value& value, std::unordered_map<std::string, T>& out);

// ---- records -------------------------------------------------------------------------

enum class Presence : std::uint8_t {
    Required,   // absent: "missing field `{}`"; null is converted (and usually a type error)
    Optional,   // absent or null: left as it is (none)
    Defaulted,  // absent: left as it is (the default); null is converted (a type error)
};

struct Field {
    std::string_view key;
    Presence presence;
    std::function<Status(const Value&)> read;
};

// Reads an object into fields: members visited in the order the document holds them,
// unknown keys skipped unread (repeats of them too), a known key seen twice refused with
// "duplicate field `{}`", a known key converted by its field's reader (the first
// failure ends the read), then the first required field not seen (declaration order)
// gives "missing field `{}`" at the closing brace. A value that is not an object is
// "invalid type: {}, expected struct {record_name}" (the positional array form of a
// record is not accepted).
Status read_object(const Value& value, std::string_view record_name, std::initializer_list<Field> fields);

template <typename T>
Field required(std::string_view key, T& dest) {
    return Field{key, Presence::Required, [&dest](const Value& v) { return decode(v, dest); }};
}

template <typename T>
Field optional(std::string_view key, std::optional<T>& dest) {
    return Field{key, Presence::Optional, [&dest](const Value& v) -> Status {
                     T item{};
                     TW_CHECK(decode(v, item));
                     dest = std::move(item);
                     return ok_status();
                 }};
}

template <typename T>
Field defaulted(std::string_view key, T& dest) {
    return Field{key, Presence::Defaulted, [&dest](const Value& v) { return decode(v, dest); }};
}

// A field with its own conversion (for alternatives and special shapes).
inline Field custom(std::string_view key, Presence presence, std::function<Status(const Value&)> read) {
    return Field{key, presence, std::move(read)};
}

// ---- documents -----------------------------------------------------------------------

// Parses `text` strictly and reads a T from it; the first error (syntax or shape) wins.
template <typename T>
Result<T> read_document(std::string_view text) {
    TW_TRY(value, parse(text));
    T out{};
    TW_CHECK(decode(value, out));
    return out;
}

// Reads a T from an already parsed value.
template <typename T>
Result<T> read_value(const Value& value) {
    T out{};
    TW_CHECK(decode(value, out));
    return out;
}

// ---- template definitions ------------------------------------------------------------

template <typename T>
Status decode(const Value& value, std::vector<T>& out) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.items.size());
    for (const Value& element : value.items) {
        T item{};
        TW_CHECK(decode(element, item));
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return ok_status();
}

template <typename T>
Status decode(const Value& value, std::unordered_map<std::string, T>& out) {
    if (!value.is_object()) return invalid_type(value, "a map");
    std::unordered_map<std::string, T> entries;
    entries.reserve(value.members.size());
    for (const Member& member : value.members) {
        T item{};
        TW_CHECK(decode(member.value, item));
        entries.insert_or_assign(member.key, std::move(item));
    }
    out = std::move(entries);
    return ok_status();
}

}  // namespace tw::json
