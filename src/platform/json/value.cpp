/*
 * Words JSON values for error texts and looks up object members by key. A flag kept per thread
 * decides whether describe() and describe_integer() quote a value or name only its kind;
 * QuietValues raises it and later puts back what it found.
 */
#include "platform/json/value.h"

namespace tw::json {
namespace {

// A string shown inside an error text: quoted, with quotes, backslashes and control
// characters escaped so that the text stays one readable line.
std::string quoted(const std::string& text) {
    static const char* const hex = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative, pass the `< 0x20` test
        // and be escaped instead of copied.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u{";
                if (c >= 0x10) out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
                out += "}";
            } else {
                out.push_back(ch);
            }
        }
    }
    out += "\"";
    return out;
}

thread_local bool t_quiet = false;

}  // namespace

// Saving the earlier state lets these nest: when an inner one ends, the thread stays quiet until
// the outer one ends too.
QuietValues::QuietValues() : m_was_quiet(t_quiet) { t_quiet = true; }
QuietValues::~QuietValues() { t_quiet = m_was_quiet; }

const Value* Value::find(std::string_view key) const {
    // A linear scan, so the first of several repeated keys wins. The pointer leads into `members`
    // and dangles once that vector reallocates.
    for (const Member& member : members)
        if (member.key == key) return &member.value;
    return nullptr;
}

std::string describe_integer(const Value& value) {
    if (t_quiet) return "integer";
    return "integer `" + value.text + "`";
}

std::string describe(const Value& value) {
    if (t_quiet) {
        switch (value.kind) {
        case Kind::Boolean: return "boolean";
        case Kind::Unsigned:
        case Kind::Negative: return "integer";
        case Kind::Float: return "floating point";
        case Kind::String: return "string";
        // Null, arrays and objects go on to the switch below, whose words for them carry no
        // content.
        default: break;
        }
    }
    switch (value.kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
    case Kind::Negative: return describe_integer(value);
    case Kind::Float: return "floating point `" + value.text + "`";
    case Kind::String: return "string " + quoted(value.text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    }
    return "value";
}

}  // namespace tw::json
