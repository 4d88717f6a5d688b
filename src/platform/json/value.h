// The strict JSON document: what the reader produced, with every object's members in
// document order (repeats kept), each value's line and column, and numbers classified
// without any conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::json {

// Line and column are 1-based; column counts bytes. Line 0 means "no position": values
// rebuilt from a generic value (see generic.h) carry none, so their errors carry none.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool known() const { return line != 0; }
    bool operator==(const Position&) const = default;
};

enum class Kind : std::uint8_t {
    Null,
    Boolean,
    Unsigned,  // an integer literal without a minus sign (possibly beyond 64 bits)
    Negative,  // an integer literal with a minus sign (possibly beyond 64 bits)
    Float,     // a literal with a fraction or an exponent
    String,
    Array,
    Object,
};

struct Member;

struct Value {
    Kind kind = Kind::Null;
    Position position;      // where the value starts
    Position end_position;  // arrays and objects: the closing bracket; else as position

    bool boolean = false;
    // String: the decoded UTF-8 text. Numbers: the literal exactly as written.
    std::string text;
    // Unsigned: `in_range` when the literal fits in 64 bits, then `unsigned_value` holds it.
    // Negative: `in_range` when it fits in a signed 64-bit integer, then `signed_value`.
    // Float: `float_value` (finite; the reader refuses literals beyond double range).
    bool in_range = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0.0;

    std::vector<Value> items;     // Array, in document order
    std::vector<Member> members;  // Object, in document order, repeats kept

    bool is_null() const { return kind == Kind::Null; }
    bool is_number() const { return kind == Kind::Unsigned || kind == Kind::Negative || kind == Kind::Float; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }

    // The first member named `key`, or null.
    const Value* find(std::string_view key) const;
};

struct Member {
    std::string key;
    Position key_position;
    Value value;
};

// How a found value is named in "invalid type: {}, expected {}": "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
// While a QuietValues lives on the calling thread, scalars are named by their kind alone
// ("boolean", "integer", "floating point", "string").
std::string describe(const Value& value);

// An integer literal as error texts quote it: "integer `5`", or "integer" while quiet.
std::string describe_integer(const Value& value);

// Keeps the values of a document out of the error texts the record layer builds on this
// thread for as long as it lives: documents from services that may hand out secrets in any
// field are read under one, so that a misplaced token is never quoted by a type error.
class QuietValues {
public:
    QuietValues();
    ~QuietValues();
    QuietValues(const QuietValues&) = delete;
    QuietValues& operator=(const QuietValues&) = delete;

private:
    bool m_was_quiet;
};

}  // namespace tw::json
