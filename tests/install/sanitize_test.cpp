// File names made from pack names: what is dropped, what stays, and the 255-byte cut.
#include "platform/sanitize/sanitize.h"

#include <gtest/gtest.h>

namespace tw::sanitize {
namespace {

using namespace std::string_literals;

// The table pins the order of steps as well as the character list. "./." must come out empty,
// which holds only if the test for a name of dots runs after the slash has been dropped.
TEST(Sanitize, forbidden_characters_are_dropped_and_everything_else_kept) {
    struct Case {
        const char* reason;
        // A std::string because one name holds a NUL byte, where a const char* would end early.
        std::string name;
        std::string expected;
    };
    // Some literals are split, as in "\x80" "b", because a hex escape takes every hex digit that
    // follows and would swallow the b.
    const Case cases[] = {
        {"a plain name is unchanged", "Better Minecraft [FABRIC]", "Better Minecraft [FABRIC]"},
        {"path separators and Windows reserved punctuation are dropped, not replaced",
         "a/b\\c:d*e?f\"g<h>i|j", "abcdefghij"},
        {"C0 controls, NUL included, are dropped", "a\x01\tb\n"s + '\0' + "c\x1f", "abc"},
        {"C1 controls (U+0080..U+009F) are dropped", "a\xC2\x80" "b\xC2\x9F" "c", "abc"},
        {"U+00A0 is not a control and stays", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"DEL is not in the list", "a\x7f" "b", "a\x7f" "b"},
        {"a name of dots becomes empty", "...", ""},
        {"dots left after removals also become empty", "./.", ""},
        {"dots with other characters stay", "..a.", "..a."},
        {"Windows device names and trailing blanks are not touched", "CON. ", "CON. "},
        {"bytes that are not UTF-8 become U+FFFD", "a\xff" "b", "a\xEF\xBF\xBD" "b"},
        {"the empty name stays empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.name), c.expected) << c.reason;
}

TEST(Sanitize, long_names_are_cut_to_255_bytes_at_a_character_boundary) {
    EXPECT_EQ(sanitize_filename(std::string(300, 'a')), std::string(255, 'a'));
    // 127 two-byte characters are 254 bytes; the 128th would end at byte 256.
    std::string two_byte;
    // 140 characters make 280 bytes, so the limit applies.
    for (int i = 0; i < 140; ++i) two_byte += "\xC3\xA9";
    const auto cut = sanitize_filename(two_byte);
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut, two_byte.substr(0, 254));
    // Removals happen before the cut: 300 names with a colon each still fill 255 bytes.
    std::string colons;
    // 600 bytes go in and 300 remain after the colons are dropped. Cutting first would leave only
    // 128 letters.
    for (int i = 0; i < 300; ++i) colons += "a:";
    EXPECT_EQ(sanitize_filename(colons), std::string(255, 'a'));
}

TEST(Sanitize, cut_at_char_boundary_never_splits_a_character) {
    const std::string four = "\xF0\x9F\x98\x80";  // one four-byte character
    // Two letters and four bytes make 6, so a limit of 5 falls inside the character and drops it
    // whole.
    EXPECT_EQ(cut_at_char_boundary("ab" + four, 5), "ab");
    EXPECT_EQ(cut_at_char_boundary("ab" + four, 6), "ab" + four);
    EXPECT_EQ(cut_at_char_boundary("abc", 0), "");
}

}  // namespace
}  // namespace tw::sanitize
