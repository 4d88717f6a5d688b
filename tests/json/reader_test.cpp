// The strict reader against RFC 8259 and against hostile input: exact error texts with
// their positions, document order with repeats, number classes, bounded nesting.
#include "platform/json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::json {
namespace {

struct SyntaxCase {
    const char* reason;
    // A std::string and not a C string, because one case holds a NUL byte that would otherwise end
    // the text early.
    std::string text;
    std::string error;
};

TEST(StrictReader, malformed_documents_fail_with_the_fault_and_its_position) {
    const std::vector<SyntaxCase> cases = {
        {"empty text has no value", "", "EOF while parsing a value at line 1 column 0"},
        {"only white space has no value", " \n ", "EOF while parsing a value at line 2 column 1"},
        {"a byte order mark is not JSON", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"a second value after the first", "{} {}", "trailing characters at line 1 column 4"},
        {"trailing text on a later line", "{}\n\n  x", "trailing characters at line 3 column 3"},
        {"a NUL byte after the value", std::string("1\0", 2), "trailing characters at line 1 column 2"},
        {"trailing comma in an object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"trailing comma in a list", "[1,]", "trailing comma at line 1 column 4"},
        {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"a key that is not a string", "{1:2}", "key must be a string at line 1 column 2"},
        {"single-quoted key", "{'a':2}", "key must be a string at line 1 column 2"},
        {"missing comma in a list", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"missing comma in an object", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"unterminated string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"unterminated object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"unterminated list", "[", "EOF while parsing a list at line 1 column 1"},
        {"member without a value", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"fraction without digits", "1.x", "invalid number at line 1 column 3"},
        {"fraction cut by the end", "1.", "EOF while parsing a value at line 1 column 2"},
        {"exponent without digits", "1e+", "EOF while parsing a value at line 1 column 3"},
        {"a lone minus", "-", "EOF while parsing a value at line 1 column 1"},
        {"plus sign is not JSON", "+1", "expected value at line 1 column 1"},
        {"float beyond double range", "[1e400]", "number out of range at line 1 column 2"},
        {"integer beyond double range", std::string(400, '9'), "number out of range at line 1 column 1"},
        {"NaN is not JSON", "NaN", "expected value at line 1 column 1"},
        {"a cut literal", "nul", "EOF while parsing a value at line 1 column 3"},
        {"a misspelt literal", "nulx", "expected ident at line 1 column 4"},
        {"upper-case literal", "True", "expected value at line 1 column 1"},
        {"comments are not JSON", "/* */ 1", "expected value at line 1 column 1"},
        {"raw tab inside a string", "\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"raw line feed inside a string", "\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"unknown escape", "\"\\x\"", "invalid escape at line 1 column 3"},
        {"bad hex in an escape", "\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"invalid UTF-8 byte", "\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"overlong UTF-8 form", "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        {"UTF-8 encoded surrogate", "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"UTF-8 cut by the closing quote", "\"\xE2\x82\"", "invalid unicode code point at line 1 column 2"},
        {"code point above U+10FFFF", "\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
        {"high surrogate escape alone", "\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"low surrogate escape alone", "\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"high surrogate followed by a non-surrogate", "\"\\ud800\\u0041\"",
         "lone leading surrogate in hex escape at line 1 column 14"},
    };
    for (const auto& c : cases) {
        auto result = parse(c.text);
        // An ASSERT, since there is no error text to compare when parsing succeeds. It ends the
        // whole test at the first such case, while a wrong message below lets the remaining cases
        // run.
        ASSERT_FALSE(result.ok()) << c.reason;
        EXPECT_EQ(result.error(), c.error) << c.reason;
    }
}

TEST(StrictReader, objects_keep_members_in_document_order_with_repeats) {
    auto doc = parse(R"({"b": 1, "a": 2, "b": 3})");
    ASSERT_TRUE(doc.ok()) << doc.error();
    // Both "b" members count towards the three: the reader neither merges nor refuses repeats, and
    // leaves that decision to the layers above it.
    ASSERT_EQ(doc->members.size(), 3u);
    EXPECT_EQ(doc->members[0].key, "b");
    EXPECT_EQ(doc->members[1].key, "a");
    EXPECT_EQ(doc->members[2].key, "b");
    EXPECT_EQ(doc->members[2].value.unsigned_value, 3u);
    // find() gives the first of the repeats; record readers refuse known repeats anyway.
    EXPECT_EQ(doc->find("b")->unsigned_value, 1u);
    // An absent key gives a null pointer, so a caller has to test the result before using it.
    EXPECT_EQ(doc->find("c"), nullptr);
}

TEST(StrictReader, every_value_knows_its_line_and_column) {
    // Lines and columns count from 1. On the second line the key's quote is at column 3, the
    // opening bracket at 8, the 1 of 10 at 9, the quote of "x" at 13 and the closing bracket at
    // 16.
    auto doc = parse("{\n  \"a\": [10, \"x\"],\n  \"b\": {}\n}");
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->position, (Position{1, 1}));
    // The end position is that of the closing brace itself, not of the place after it. The record
    // layer's missing-field errors point at this same spot.
    EXPECT_EQ(doc->end_position, (Position{4, 1}));
    const Member& a = doc->members[0];
    // The extra parentheses keep the macro from taking the comma inside the braces as an argument
    // separator.
    EXPECT_EQ(a.key_position, (Position{2, 3}));
    EXPECT_EQ(a.value.position, (Position{2, 8}));
    EXPECT_EQ(a.value.end_position, (Position{2, 16}));
    EXPECT_EQ(a.value.items[0].position, (Position{2, 9}));
    EXPECT_EQ(a.value.items[1].position, (Position{2, 13}));
    EXPECT_EQ(doc->members[1].value.position, (Position{3, 8}));
}

struct NumberCase {
    const char* reason;
    const char* text;
    Kind kind;
    // Compared for integers only; in the Float rows the value has no effect.
    bool in_range;
};

TEST(StrictReader, numbers_are_classified_without_conversion) {
    // The sign and the form of the literal choose the kind, not its size. So 2^64 stays Unsigned
    // with in_range false instead of turning into a float, and -0 is Negative although it equals
    // zero.
    const std::vector<NumberCase> cases = {
        {"zero is unsigned", "0", Kind::Unsigned, true},
        {"largest u64", "18446744073709551615", Kind::Unsigned, true},
        {"2^64 stays an integer, marked out of range", "18446744073709551616", Kind::Unsigned, false},
        {"minus one is negative", "-1", Kind::Negative, true},
        {"minus zero is negative", "-0", Kind::Negative, true},
        {"smallest i64", "-9223372036854775808", Kind::Negative, true},
        {"below i64", "-9223372036854775809", Kind::Negative, false},
        {"a fraction is a float", "1.0", Kind::Float, true},
        {"an exponent makes a float", "1e2", Kind::Float, true},
        {"a tiny exponent reads as zero", "1e-400", Kind::Float, true},
    };
    for (const auto& c : cases) {
        auto doc = parse(c.text);
        ASSERT_TRUE(doc.ok()) << c.reason << ": " << doc.error();
        EXPECT_EQ(doc->kind, c.kind) << c.reason;
        // Keeping the digits lets later layers quote a number exactly, even one that fits no
        // integer type.
        EXPECT_EQ(doc->text, c.text) << c.reason << " (the literal is kept as written)";
        if (c.kind != Kind::Float) {
            EXPECT_EQ(doc->in_range, c.in_range) << c.reason;
        }
    }
    // Both integer literals are in the table above, whose ASSERT would have ended the test had
    // they failed to parse.
    EXPECT_EQ(parse("18446744073709551615")->unsigned_value, UINT64_MAX);
    EXPECT_EQ(parse("-9223372036854775808")->signed_value, INT64_MIN);
    EXPECT_DOUBLE_EQ(parse("-2.5e1")->float_value, -25.0);
    // Underflow is accepted and gives zero, while overflow such as 1e400 is refused as out of
    // range.
    EXPECT_EQ(parse("1e-400")->float_value, 0.0);
}

TEST(StrictReader, strings_are_decoded_to_utf8) {
    struct Case {
        const char* reason;
        std::string text;
        std::string decoded;
    };
    // The raw literals hand the backslashes to the reader undecoded. For the pair, 0xD83D gives
    // 0x3D * 0x400 = 0xF400 and 0xDE00 gives 0x200; with 0x10000 added that is U+1F600, or F0 9F
    // 98 80 in UTF-8. The escaped NUL needs an explicit length of 3 in the expected text.
    const std::vector<Case> cases = {
        {"simple escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {"a two-byte escape", R"("\u00e9")", "\xC3\xA9"},
        {"a surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {"an escaped NUL is kept", R"("a\u0000b")", std::string("a\0b", 3)},
        {"raw UTF-8 passes unchanged", "\"\xE2\x82\xAC \xF0\x9F\x98\x80\"", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        auto doc = parse(c.text);
        ASSERT_TRUE(doc.ok()) << c.reason << ": " << doc.error();
        // The text field has two uses: decoded content for a string, the literal as written for a
        // number.
        EXPECT_EQ(doc->text, c.decoded) << c.reason;
    }
}

TEST(StrictReader, white_space_around_the_value_is_allowed) {
    // Each of the four white space characters that JSON permits stands on both sides of the list.
    auto doc = parse(" \t\r\n[true, false, null] \n\t\r ");
    ASSERT_TRUE(doc.ok()) << doc.error();
    ASSERT_EQ(doc->items.size(), 3u);
    EXPECT_EQ(doc->items[0].kind, Kind::Boolean);
    EXPECT_TRUE(doc->items[0].boolean);
    EXPECT_EQ(doc->items[2].kind, Kind::Null);
}

TEST(StrictReader, nesting_is_bounded_so_hostile_depth_cannot_exhaust_the_stack) {
    // Exactly at the limit must still succeed, which guards against an off-by-one in the depth
    // check.
    const std::string deepest_allowed = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
    EXPECT_TRUE(parse(deepest_allowed).ok());

    const std::string one_too_deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
    auto too_deep = parse(one_too_deep);
    ASSERT_FALSE(too_deep.ok());
    // Every bracket takes one column, so column 129 is the first opener over the limit. The text
    // therefore fixes kMaxDepth at 128, and a change of the limit has to be made here too.
    EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 129");

    // A megabyte of openers, objects and arrays mixed: fails cleanly.
    std::string hostile;
    // Each turn opens an object and a list, so the text asks for a million levels and closes none
    // of them.
    for (int i = 0; i < 500000; ++i) hostile += "{\"a\":[";
    auto result = parse(hostile);
    ASSERT_FALSE(result.ok());
    // The depth error has to come first: without a limit the reader would run on to the end of the
    // text and report that instead.
    EXPECT_NE(result.error().find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace tw::json
