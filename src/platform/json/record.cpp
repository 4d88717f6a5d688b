/*
 * Converts document values into C++ values and fills records from objects by field name. Each
 * decode() checks the kind of the value first and writes its output only on success; a mismatch
 * goes through the error builders, which all end in error_at() so that positions are worded alike.
 * read_object() walks the members of an object, hands each known one to the reader of its field,
 * and afterwards looks for required fields that never appeared.
 */
#include "platform/json/record.h"

#include <cstdlib>
#include <limits>
#include <vector>

namespace tw::json {

Error error_at(Position at, std::string text) {
    if (at.known()) text += " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
    return Error{std::move(text)};
}

Error invalid_type(const Value& found, std::string_view expected) {
    return error_at(found.position, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Error invalid_value(const Value& found, std::string_view what, std::string_view expected) {
    return error_at(found.position, "invalid value: " + std::string(what) + ", expected " + std::string(expected));
}

Error no_variant_matched(const Value& found, std::string_view enum_name) {
    return error_at(found.position, "data did not match any variant of untagged enum " + std::string(enum_name));
}

Status decode(const Value& value, std::string& out) {
    if (!value.is_string()) return invalid_type(value, "a string");
    out = value.text;
    return ok_status();
}

Status decode(const Value& value, bool& out) {
    if (value.kind != Kind::Boolean) return invalid_type(value, "a boolean");
    out = value.boolean;
    return ok_status();
}

namespace {

// An unsigned integer of at most `max`: a negative or too large integer is an invalid
// value naming the number; a fraction or a non-number is a type error.
Status decode_unsigned(const Value& value, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
    // in_range has to be tested first: for a literal past 64 bits the reader stores unsigned_value
    // as 0, so 18446744073709551616 would otherwise pass as zero.
    if (value.kind == Kind::Unsigned) {
        if (!value.in_range || value.unsigned_value > max)
            return invalid_value(value, describe_integer(value), expected);
        out = value.unsigned_value;
        return ok_status();
    }
    // Depends on the sign as written, so even -0 is refused.
    if (value.kind == Kind::Negative) return invalid_value(value, describe_integer(value), expected);
    return invalid_type(value, expected);
}

}  // namespace

Status decode(const Value& value, std::uint64_t& out) {
    return decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64", out);
}

Status decode(const Value& value, std::uint32_t& out) {
    std::uint64_t wide = 0;
    // The limit is applied at 64 bits, before the cast, so 4294967296 is an error and does not
    // wrap to 0.
    TW_CHECK(decode_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32", wide));
    out = static_cast<std::uint32_t>(wide);
    return ok_status();
}

Status decode(const Value& value, std::int64_t& out) {
    if (value.kind == Kind::Unsigned) {
        // Compared as unsigned, so the cast below cannot change the value: 9223372036854775807
        // passes and 9223372036854775808 is refused.
        if (!value.in_range || value.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return invalid_value(value, describe_integer(value), "i64");
        out = static_cast<std::int64_t>(value.unsigned_value);
        return ok_status();
    }
    if (value.kind == Kind::Negative) {
        if (!value.in_range) return invalid_value(value, describe_integer(value), "i64");
        out = value.signed_value;
        return ok_status();
    }
    return invalid_type(value, "i64");
}

Status decode(const Value& value, double& out) {
    switch (value.kind) {
    case Kind::Float: out = value.float_value; return ok_status();
    case Kind::Unsigned:
    case Kind::Negative:
        // Integers as doubles may round; that is what a caller asking for f64 accepts.
        out = std::strtod(value.text.c_str(), nullptr);
        return ok_status();
    default: return invalid_type(value, "f64");
    }
}

Status decode(const Value& value, Value& out) {
    out = value;
    return ok_status();
}

Status read_object(const Value& value, std::string_view record_name, std::initializer_list<Field> fields) {
    if (!value.is_object()) return invalid_type(value, "struct " + std::string(record_name));
    // One flag per field, in the order of `fields`; both loops count `index` along with the list
    // to stay in step with it.
    std::vector<bool> seen(fields.size(), false);
    for (const Member& member : value.members) {
        std::size_t index = 0;
        const Field* field = nullptr;
        for (const Field& candidate : fields) {
            if (candidate.key == member.key) {
                field = &candidate;
                break;
            }
            ++index;
        }
        if (field == nullptr) continue;
        // Tested before the null check below, so an optional field given first as null and then
        // with a value is still a duplicate.
        if (seen[index]) return error_at(member.key_position, "duplicate field `" + member.key + "`");
        seen[index] = true;
        if (field->presence == Presence::Optional && member.value.is_null()) continue;
        // Readers write straight into the caller's variables, so after a failure the fields read
        // earlier keep their new values. Callers should discard the record then.
        TW_CHECK(field->read(member.value));
    }
    std::size_t index = 0;
    // Runs only after every member was read, so a bad value is reported ahead of a missing field.
    for (const Field& field : fields) {
        if (!seen[index] && field.presence == Presence::Required)
            return error_at(value.end_position, "missing field `" + std::string(field.key) + "`");
        ++index;
    }
    return ok_status();
}

}  // namespace tw::json
