/*
 * Converts between the reader's Value tree, which keeps positions, number text and repeated keys,
 * and nlohmann's generic tree, which holds one value per key. parse_generic reads text into a
 * Value and passes it to to_generic, while from_generic goes the other way with default positions.
 * as_generic stays within Value but gives objects the shape a generic tree would have, sorted and
 * without repeats. The writers at the end turn generic trees back into text. The conversions
 * recurse once per nesting level and share no state.
 */
#include "platform/json/generic.h"

#include <algorithm>
#include <charconv>

#include "platform/json/reader.h"

namespace tw::json {

nlohmann::json to_generic(const Value& value) {
    switch (value.kind) {
    case Kind::Null: return nullptr;
    case Kind::Boolean: return value.boolean;
    case Kind::Unsigned:
        // An integer that doesn't fit 64 bits leaves the switch here and is converted from its
        // digits below.
        if (value.in_range) return value.unsigned_value;
        break;
    case Kind::Negative:
        if (value.in_range) return value.signed_value;
        break;
    case Kind::Float: return value.float_value;
    case Kind::String: return value.text;
    case Kind::Array: {
        nlohmann::json out = nlohmann::json::array();
        for (const Value& item : value.items) out.push_back(to_generic(item));
        return out;
    }
    case Kind::Object: {
        nlohmann::json out = nlohmann::json::object();
        // NB: assignment, not insert: of a key written twice the value read last stays.
        for (const Member& member : value.members) out[member.key] = to_generic(member.value);
        return out;
    }
    }
    // An integer beyond 64 bits: the generic value holds it as a floating point number
    // (the reader has already refused magnitudes beyond double range).
    double wide = 0;
    // Works from the text because the integer fields can't hold the number: 18446744073709551616,
    // one past the unsigned maximum, becomes the double 2^64.
    std::from_chars(value.text.data(), value.text.data() + value.text.size(), wide);
    return wide;
}

// Takes its argument by value, so callers can move a subtree in and assign the result back to the
// same place. Numbers stay as read: an out-of-range integer keeps its kind and text here, unlike
// in to_generic.
Value as_generic(Value value) {
    value.position = {};
    value.end_position = {};
    for (Value& item : value.items) item = as_generic(std::move(item));
    if (value.kind != Kind::Object) return value;
    // Stable, so that among members of one key the one read last stays last.
    std::stable_sort(value.members.begin(), value.members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    std::vector<Member> kept;
    kept.reserve(value.members.size());
    for (Member& member : value.members) {
        member.key_position = {};
        member.value = as_generic(std::move(member.value));
        // Sorting has put equal keys side by side, so comparing with the last kept member is
        // enough: b=1, a=2, b=3 sorts to a=2, b=1, b=3 and ends as a=2, b=3.
        if (!kept.empty() && kept.back().key == member.key)
            kept.back() = std::move(member);
        else
            kept.push_back(std::move(member));
    }
    value.members = std::move(kept);
    return value;
}

Result<nlohmann::json> parse_generic(std::string_view text) {
    TW_TRY(document, parse(text));
    return to_generic(document);
}

Value from_generic(const nlohmann::json& value) {
    Value out;
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary: out.kind = Kind::Null; break;
    case nlohmann::json::value_t::boolean:
        out.kind = Kind::Boolean;
        out.boolean = value.get<bool>();
        break;
    case nlohmann::json::value_t::number_unsigned:
        out.kind = Kind::Unsigned;
        out.in_range = true;
        out.unsigned_value = value.get<std::uint64_t>();
        out.text = std::to_string(out.unsigned_value);
        break;
    case nlohmann::json::value_t::number_integer: {
        const std::int64_t n = value.get<std::int64_t>();
        out.in_range = true;
        // A signed 5 and an unsigned 5 both become Kind::Unsigned, so Kind::Negative is only given
        // to numbers below zero.
        if (n >= 0) {
            out.kind = Kind::Unsigned;
            out.unsigned_value = static_cast<std::uint64_t>(n);
        } else {
            out.kind = Kind::Negative;
            out.signed_value = n;
        }
        out.text = std::to_string(n);
        break;
    }
    case nlohmann::json::value_t::number_float:
        out.kind = Kind::Float;
        out.float_value = value.get<double>();
        out.text = value.dump();
        break;
    case nlohmann::json::value_t::string:
        out.kind = Kind::String;
        out.text = value.get_ref<const std::string&>();
        break;
    case nlohmann::json::value_t::array:
        out.kind = Kind::Array;
        out.items.reserve(value.size());
        for (const auto& item : value) out.items.push_back(from_generic(item));
        break;
    case nlohmann::json::value_t::object:
        out.kind = Kind::Object;
        out.members.reserve(value.size());
        for (const auto& [key, item] : value.items()) out.members.push_back(Member{key, Position{}, from_generic(item)});
        break;
    }
    return out;
}

namespace {

template <typename Json>
std::string dump(const Json& value, int indent) {
    // With the replace handler, invalid UTF-8 in a string is written as U+FFFD, where the
    // library's default handler would throw. An indent of -1 puts everything on one line.
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// An ordered_json is written in insertion order, a plain json in sorted key order.
std::string write_compact(const nlohmann::ordered_json& value) { return dump(value, -1); }
std::string write_compact(const nlohmann::json& value) { return dump(value, -1); }
std::string write_pretty(const nlohmann::ordered_json& value) { return dump(value, 2); }
std::string write_pretty(const nlohmann::json& value) { return dump(value, 2); }

}  // namespace tw::json
