/*
 * Turns JSON text into a tree of Value nodes in a single left-to-right pass, stopping at the first
 * error. parse() builds a Parser over the text, whose cursor and line counters are shared by
 * mutually recursive methods: value() looks at one character and hands over to the reader for that
 * kind, and arrays and objects call value() again for their contents. Each reader starts with the
 * cursor on its first character and leaves it just past its last one. White space is skipped by
 * the callers between tokens, so the readers of scalars never meet it in front of them.
 */
#include "platform/json/reader.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace tw::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts both letter cases. The -1 for any other character is what hex4() turns into an "invalid
// escape" error.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code point up to U+10FFFF that is not a surrogate, which escape() ensures before
// calling. The lead byte carries the length mark and the top bits, and each following byte carries
// six more: U+00E9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence starting at `s` (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when it is not one.
std::size_t utf8_sequence_length(const unsigned char* s, const unsigned char* end) {
    const unsigned char c = s[0];
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms, and F5 and up because
    // they would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // Only the second byte needs a narrower range after these lead bytes. E0 80 would start an
        // overlong form and ED A0 would start an encoded surrogate, so E0 requires at least A0 and
        // ED at most 9F. The F0 and F4 limits below work the same way for overlong forms and the
        // upper end of Unicode.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before any look at s[1], since a sequence cut off by the end of the text would
    // otherwise be read past its end.
    if (static_cast<std::size_t>(end - s) < n) return 0;
    if (s[1] < lo || s[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    return n;
}

// Whether a decimal literal (already known to be well-formed) lies beyond double range.
// Tiny magnitudes are not an error: they read as zero, as strtod would.
bool beyond_double_range(std::string_view literal, bool& underflow) {
    double ignored = 0;
    // The parsed number is thrown away; only the error code matters here. Both too large and too
    // small literals give result_out_of_range, so the code below has to tell them apart.
    auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), ignored);
    (void)ptr;
    underflow = false;
    if (ec != std::errc::result_out_of_range) return false;
    // Decide overflow versus underflow from the decimal exponent of the first significant digit.
    std::size_t i = literal[0] == '-' ? 1 : 0;
    // Integer digits count from the first non-zero one. Fraction zeros count only while nothing
    // significant has been seen, so they matter just for literals such as 0.001.
    long long int_digits = 0, leading_fraction_zeros = 0;
    bool significant_seen = false;
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
        if (literal[i] != '0') significant_seen = true;
        if (significant_seen) ++int_digits;
    }
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
            if (!significant_seen) {
                if (literal[i] == '0') ++leading_fraction_zeros;
                else significant_seen = true;
            }
        }
    }
    long long exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negative = false;
        if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
        for (; i < literal.size(); ++i) {
            // Stops accumulating once the value reaches 100000000, which keeps it below 1000000000
            // and so clear of overflow however many exponent digits are written.
            if (exponent < 100000000) exponent = exponent * 10 + (literal[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // Power of ten of the first significant digit. For 123.4e400 there are 3 integer digits,
    // giving 400 + 3 - 1 = 402, an overflow. For 0.001e-400 there are 2 leading zeros, giving -400
    // - 2 - 1 = -403, an underflow.
    const long long magnitude = int_digits > 0 ? exponent + int_digits - 1 : exponent - leading_fraction_zeros - 1;
    underflow = magnitude < 0;
    return !underflow;
}

// Recursive descent over borrowed text: the characters must outlive the Parser, while the strings
// put into the tree are copies. After an error the cursor stays where the message was made, and
// the half-built tree is dropped by document().
class Parser {
public:
    explicit Parser(std::string_view text)
        : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()), m_line_start(text.data()) {}

    Result<Value> document() {
        Value root;
        if (auto st = value(root, 0); !st.ok()) return std::move(st).take_error();
        skip_space();
        if (m_p != m_end) return error_here("trailing characters");
        return root;
    }

private:
    const char* m_begin;
    const char* m_p;
    const char* m_end;
    // Start of the current line, from which columns are computed. It must change together with
    // m_line.
    const char* m_line_start;
    std::uint32_t m_line = 1;

    // Lines and columns count from 1. Columns count bytes, not characters, so a two-byte letter
    // earlier in the line moves the column by two.
    Position here() const {
        return Position{m_line, static_cast<std::uint32_t>(m_p - m_line_start + 1)};
    }
    Error error_here(std::string_view what) const {
        Position at = here();
        return Error{std::string(what) + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column)};
    }
    // End-of-input errors point at the last character read, column 0 on an empty line.
    Error error_eof(std::string_view what) const {
        return Error{std::string(what) + " at line " + std::to_string(m_line) + " column " +
                     std::to_string(m_end - m_line_start)};
    }

    // The one place that advances the line counter. That is enough because a raw newline is
    // refused inside strings and cannot occur in any other token. Only '\n' starts a line, so
    // "\r\n" counts once.
    void skip_space() {
        while (m_p != m_end) {
            const char c = *m_p;
            if (c == ' ' || c == '\t' || c == '\r') {
                ++m_p;
            } else if (c == '\n') {
                ++m_p;
                ++m_line;
                m_line_start = m_p;
            } else {
                break;
            }
        }
    }

    // `depth` is the number of containers already open around this value; the root gets 0.
    Status value(Value& out, std::size_t depth) {
        skip_space();
        if (m_p == m_end) return error_eof("EOF while parsing a value");
        out.position = here();
        // Scalars keep their start as end position; array() and object() overwrite it with the
        // place of the closing bracket.
        out.end_position = out.position;
        switch (*m_p) {
        case 'n':
            out.kind = Kind::Null;
            return literal("null");
        case 't':
            out.kind = Kind::Boolean;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.kind = Kind::Boolean;
            out.boolean = false;
            return literal("false");
        case '"':
            out.kind = Kind::String;
            return string(out.text);
        case '[':
            // Checked before descending, so the stack stays bounded. The 128th nested container
            // arrives with depth 127 and is accepted; the 129th arrives with 128 and is refused.
            if (depth >= kMaxDepth) return error_here("recursion limit exceeded");
            return array(out, depth + 1);
        case '{':
            if (depth >= kMaxDepth) return error_here("recursion limit exceeded");
            return object(out, depth + 1);
        default:
            if (*m_p == '-' || is_digit(*m_p)) return number(out);
            return error_here("expected value");
        }
    }

    // The error points at the first character that differs. Nothing is checked after the word: in
    // "nullx" the word is accepted and the caller then fails on the x.
    Status literal(std::string_view word) {
        for (char expected : word) {
            if (m_p == m_end) return error_eof("EOF while parsing a value");
            if (*m_p != expected) return error_here("expected ident");
            ++m_p;
        }
        return ok_status();
    }

    Status number(Value& out) {
        const char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative) ++m_p;
        if (m_p == m_end) return error_eof("EOF while parsing a value");
        if (!is_digit(*m_p)) return error_here("invalid number");
        if (*m_p == '0') {
            ++m_p;
            // A leading zero must stand alone, so 01 fails at the 1, while 0, 0.5 and 0e1 pass.
            if (m_p != m_end && is_digit(*m_p)) return error_here("invalid number");
        } else {
            while (m_p != m_end && is_digit(*m_p)) ++m_p;
        }
        bool is_float = false;
        if (m_p != m_end && *m_p == '.') {
            is_float = true;
            ++m_p;
            if (m_p == m_end) return error_eof("EOF while parsing a value");
            if (!is_digit(*m_p)) return error_here("invalid number");
            while (m_p != m_end && is_digit(*m_p)) ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            is_float = true;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (m_p == m_end) return error_eof("EOF while parsing a value");
            if (!is_digit(*m_p)) return error_here("invalid number");
            while (m_p != m_end && is_digit(*m_p)) ++m_p;
        }
        const std::string_view literal(start, static_cast<std::size_t>(m_p - start));
        // The literal is kept exactly as written. Decoding an integer as a double reads this text,
        // which still has all digits when the integer does not fit 64 bits.
        out.text.assign(literal);

        if (is_float) {
            out.kind = Kind::Float;
            bool underflow = false;
            if (beyond_double_range(literal, underflow)) {
                // Rewinds so that the error names the start of the number, not its end. The line
                // counters stay right because a number never spans lines.
                m_p = start;
                return error_here("number out of range");
            }
            // from_chars leaves its output untouched when out of range, so zero is stored by hand,
            // with the sign of the literal.
            if (underflow) {
                out.float_value = negative ? -0.0 : 0.0;
            } else {
                std::from_chars(literal.data(), literal.data() + literal.size(), out.float_value);
            }
            return ok_status();
        }
        // Integers: record whether the literal fits in 64 bits; never round it.
        out.kind = negative ? Kind::Negative : Kind::Unsigned;
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (const char* d = negative ? start + 1 : start; d != m_p; ++d) {
            const std::uint64_t digit = static_cast<std::uint64_t>(*d - '0');
            // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next
            // digit 5 is allowed because (UINT64_MAX - 5) / 10 equals it, but a 6 lowers the bound
            // by one and ends the loop.
            if (magnitude > (UINT64_MAX - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (!fits) {
            // Still a number the generic value can hold as a float, unless beyond double range.
            bool underflow = false;
            if (beyond_double_range(literal, underflow)) {
                m_p = start;
                return error_here("number out of range");
            }
        }
        if (!negative) {
            out.in_range = fits;
            out.unsigned_value = fits ? magnitude : 0;
        } else {
            // The negative side reaches one further than the positive, to 2^63. That magnitude is
            // mapped to INT64_MIN directly because negating it as a signed number would overflow.
            const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + 1;
            out.in_range = fits && magnitude <= limit;
            if (out.in_range)
                out.signed_value = magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
        }
        return ok_status();
    }

    // Appends to `out` without clearing it, so callers pass an empty string. Plain ASCII is copied
    // in runs; the loop then deals with the one byte that ended the run: a quote, a control
    // character, a multi-byte sequence or a backslash.
    Status string(std::string& out) {
        ++m_p;  // opening quote
        for (;;) {
            const char* run = m_p;
            while (m_p != m_end) {
                const unsigned char c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_p;
            }
            out.append(run, m_p);
            if (m_p == m_end) return error_eof("EOF while parsing a string");
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return ok_status();
            }
            if (c < 0x20) return error_here("control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                const std::size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(m_p),
                                                           reinterpret_cast<const unsigned char*>(m_end));
                if (n == 0) return error_here("invalid unicode code point");
                out.append(m_p, n);
                m_p += n;
                continue;
            }
            TW_CHECK(escape(out));
        }
    }

    Status escape(std::string& out) {
        ++m_p;  // backslash
        if (m_p == m_end) return error_eof("EOF while parsing a string");
        const char c = *m_p;
        switch (c) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            // Steps over the u, then hex4() moves past the four digits. That is why this case
            // returns by itself: the shared increment after the switch would swallow one more
            // character.
            ++m_p;
            std::uint32_t unit = 0;
            TW_CHECK(hex4(unit));
            if (unit >= 0xDC00 && unit <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // With fewer than two characters left, nothing or a lone backslash could still
                // have become a second escape and counts as end of input; any other character
                // could not.
                if (m_end - m_p < 2) {
                    if (m_p == m_end || (m_end - m_p == 1 && *m_p == '\\')) return error_eof("EOF while parsing a string");
                    return error_here("unexpected end of hex escape");
                }
                if (m_p[0] != '\\' || m_p[1] != 'u') return error_here("unexpected end of hex escape");
                m_p += 2;
                std::uint32_t low = 0;
                TW_CHECK(hex4(low));
                if (low < 0xDC00 || low > 0xDFFF) return error_here("lone leading surrogate in hex escape");
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, unit);
            return ok_status();
        }
        default:
            return error_here("invalid escape");
        }
        ++m_p;
        return ok_status();
    }

    // Accumulates into `unit`, so the caller must pass it as zero.
    Status hex4(std::uint32_t& unit) {
        for (int i = 0; i < 4; ++i) {
            if (m_p == m_end) return error_eof("EOF while parsing a string");
            const int d = hex_digit(*m_p);
            if (d < 0) return error_here("invalid escape");
            unit = unit * 16 + static_cast<std::uint32_t>(d);
            ++m_p;
        }
        return ok_status();
    }

    Status array(Value& out, std::size_t depth) {
        out.kind = Kind::Array;
        ++m_p;
        skip_space();
        if (m_p == m_end) return error_eof("EOF while parsing a list");
        if (*m_p == ']') {
            out.end_position = here();
            ++m_p;
            return ok_status();
        }
        for (;;) {
            out.items.emplace_back();
            // The reference to the last item stays valid during the recursion, since nested values
            // grow their own lists and not this one.
            TW_CHECK(value(out.items.back(), depth));
            skip_space();
            if (m_p == m_end) return error_eof("EOF while parsing a list");
            if (*m_p == ',') {
                ++m_p;
                skip_space();
                if (m_p == m_end) return error_eof("EOF while parsing a value");
                // Looking past the comma here makes "[1,]" fail at the bracket with its own
                // message instead of "expected value".
                if (*m_p == ']') return error_here("trailing comma");
                continue;
            }
            if (*m_p == ']') {
                out.end_position = here();
                ++m_p;
                return ok_status();
            }
            return error_here("expected `,` or `]`");
        }
    }

    Status object(Value& out, std::size_t depth) {
        out.kind = Kind::Object;
        ++m_p;
        skip_space();
        if (m_p == m_end) return error_eof("EOF while parsing an object");
        if (*m_p == '}') {
            out.end_position = here();
            ++m_p;
            return ok_status();
        }
        for (;;) {
            // Each round starts with the cursor on a character that is neither white space nor the
            // end of the text; the checks before the loop and after a comma ensure it, so this
            // read is in bounds.
            if (*m_p != '"') return error_here("key must be a string");
            // Repeated keys are not looked for: each one gets its own member in document order,
            // leaving the choice between refusing and merging to later layers.
            out.members.emplace_back();
            Member& member = out.members.back();
            member.key_position = here();
            TW_CHECK(string(member.key));
            skip_space();
            if (m_p == m_end) return error_eof("EOF while parsing an object");
            if (*m_p != ':') return error_here("expected `:`");
            ++m_p;
            TW_CHECK(value(member.value, depth));
            skip_space();
            if (m_p == m_end) return error_eof("EOF while parsing an object");
            if (*m_p == ',') {
                ++m_p;
                skip_space();
                if (m_p == m_end) return error_eof("EOF while parsing an object");
                if (*m_p == '}') return error_here("trailing comma");
                continue;
            }
            if (*m_p == '}') {
                out.end_position = here();
                ++m_p;
                return ok_status();
            }
            return error_here("expected `,` or `}`");
        }
    }
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).document(); }

}  // namespace tw::json
