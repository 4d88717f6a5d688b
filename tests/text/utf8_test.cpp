/*
 * Pins down the text helpers with tables of inputs and expected results: replacing ill-formed
 * UTF-8, recognising Unicode white space, trimming, and splitting into words and lines. Each table
 * row carries a reason that is printed when it fails, so a broken rule can be read from the test
 * output.
 */
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tw::text::lossy_utf8;

// U+FFFD, the replacement character, in UTF-8.
const std::string R = "\xEF\xBF\xBD";

struct LossyCase {
    std::string input;
    std::string expected;
    const char* reason;
};

TEST(LossyUtf8, replaces_each_maximal_ill_formed_piece_with_one_replacement_character) {
    // A hex escape takes as many hex digits as follow, so literals such as "\xFF" "b" are split to
    // keep the letter out of the escape. As an example of counting pieces, F4 may only be followed
    // by 80..8F, so in F4 90 80 80 the lead stands alone and the three other bytes are strays:
    // four replacements.
    const LossyCase cases[] = {
        {"", "", "empty input stays empty"},
        {"plain ascii", "plain ascii", "ASCII passes through"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "valid two-byte sequences pass through"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "valid four-byte sequence passes through"},
        {"a\xFF" "b", "a" + R + "b", "a byte that never starts a sequence is one piece"},
        {"\x80\x80", R + R, "each stray continuation byte is its own piece"},
        {"\xE2\x82", R, "a truncated sequence at the end is one piece"},
        {"\xE2\x82" "A", R + "A", "a truncated sequence before ASCII is one piece and keeps the ASCII"},
        {"\xF0\x9F\x98", R, "three bytes of a four-byte sequence are one piece"},
        {"\xC0\xAF", R + R, "overlong lead bytes are single pieces"},
        {"\xE0\x80\xAF", R + R + R, "E0 needs A0..BF next, so each byte is a piece"},
        {"\xED\xA0\x80", R + R + R, "an encoded surrogate is three pieces"},
        {"\xF4\x90\x80\x80", R + R + R + R, "values past U+10FFFF are refused at the second byte"},
        {"\xF1\x80\x41", R + "A", "a valid prefix is swallowed into one piece"},
        {"\xE6\x97\xA5\x9F", "\xE6\x97\xA5" + R, "a trailing stray byte after a valid character"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.input), c.expected) << c.reason;
        // Valid text must come back unchanged and invalid text must change, so the validity check
        // is tested against the same table without a column of its own.
        EXPECT_EQ(tw::text::is_valid_utf8(c.input), c.input == c.expected) << c.reason;
    }
}

TEST(LossyUtf8, path_text_replaces_invalid_bytes_of_a_file_name) {
    // E9 announces a three-byte sequence, but '/' cannot continue it. Only E9 is replaced, and the
    // separator must survive.
    std::filesystem::path p = std::string("/tmp/caf\xE9/x");
    EXPECT_EQ(tw::text::lossy_path_text(p), "/tmp/caf" + R + "/x");
}

TEST(UnicodeWhitespace, matches_the_white_space_property) {
    // 0x2000 and 0x200A are the two ends of a run of space characters; 0x200B, just past it, is in
    // the negative list below.
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                       0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(tw::text::is_unicode_whitespace(c)) << std::hex << static_cast<uint32_t>(c);
    // Look-alikes that are not white space: zero-width space, BOM, Mongolian vowel separator,
    // information separators.
    for (char32_t c : {0x200B, 0xFEFF, 0x180E, 0x1C, 0x1F, 0x41, 0x00})
        EXPECT_FALSE(tw::text::is_unicode_whitespace(c)) << std::hex << static_cast<uint32_t>(c);
}

// The bytes C2 A0, E3 80 80 and E2 80 AF are multi-byte blanks, so trimming has to step over whole
// characters from either end, not single bytes.
TEST(TrimUnicode, removes_unicode_white_space_at_both_ends_only) {
    struct Case {
        std::string input;
        std::string expected;
        const char* reason;
    } cases[] = {
        {"  OpenJDK  ", "OpenJDK", "ASCII blanks"},
        {"\t\r\nx y\n", "x y", "control white space; inner space kept"},
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xAF", "x", "no-break space, ideographic space, narrow no-break space"},
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "zero-width space is not white space"},
        {" \xFF ", "\xFF", "invalid bytes are kept and stop the trim"},
        {"   ", "", "blanks only"},
    };
    for (const auto& c : cases) EXPECT_EQ(tw::text::trim_unicode(c.input), c.expected) << c.reason;
}

TEST(SplitUnicodeWhitespace, drops_empty_pieces_between_runs) {
    // E3 80 80 is the ideographic space; together with the tab and blank after it, it forms one
    // separator, so no empty piece appears between b and c.
    auto pieces = tw::text::split_unicode_whitespace("  --a b\xE3\x80\x80\t c  ");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "--a");
    EXPECT_EQ(pieces[1], "b");
    EXPECT_EQ(pieces[2], "c");
    EXPECT_TRUE(tw::text::split_unicode_whitespace(" \n ").empty());
}

// A line feed ends a line and does not separate two: "a\nb" and "a\nb\n" both hold two lines.
TEST(SplitLines, splits_at_line_feeds_and_strips_one_carriage_return) {
    struct Case {
        std::string input;
        std::vector<std::string> expected;
        const char* reason;
    } cases[] = {
        {"", {}, "empty text has no lines"},
        {"a\nb", {"a", "b"}, "last line without a line feed counts"},
        {"a\n", {"a"}, "a final line feed starts no extra line"},
        {"a\n\nb\n", {"a", "", "b"}, "empty lines in the middle are kept"},
        {"a\r\nb\r\n", {"a", "b"}, "CRLF line ends"},
        {"a\r\r\n", {"a\r"}, "only one carriage return is removed"},
        {"\n", {""}, "a lone line feed is one empty line"},
    };
    for (const auto& c : cases) {
        auto lines = tw::text::split_lines(c.input);
        // Copied into strings so that the result can be compared with the expected vector.
        std::vector<std::string> got(lines.begin(), lines.end());
        EXPECT_EQ(got, c.expected) << c.reason;
    }
}

}  // namespace
