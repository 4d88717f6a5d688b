// Masking the access token and cutting shown text without splitting a character.
#include <gtest/gtest.h>

#include "launch/display.h"

namespace tw::launch {
namespace {

// Matching is plain text and replaces each occurrence on its own, so two copies of a token give
// two separate runs.
TEST(MaskSecret, replaces_every_occurrence_with_a_fixed_run_of_asterisks) {
    EXPECT_EQ(mask_secret("--accessToken abc.def --x abc.def", "abc.def"), "--accessToken ******** --x ********");
    // The secret has 23 characters but the run is eight long, the same as for the seven-character
    // one above, so the length does not show.
    EXPECT_EQ(mask_secret("a-very-long-token-value", "a-very-long-token-value"), "********");
    EXPECT_EQ(mask_secret("nothing here", "abc"), "nothing here");
    // An empty string matches at every position, so it has to count as nothing to mask.
    EXPECT_EQ(mask_secret("empty secret keeps text", ""), "empty secret keeps text");
}

TEST(FirstCodePoints, counts_characters_not_bytes) {
    EXPECT_EQ(first_code_points("héllo", 2), "hé");
    EXPECT_EQ(first_code_points("€€€", 2), "€€");
    EXPECT_EQ(first_code_points("short", 800), "short");
    EXPECT_EQ(first_code_points(std::string(900, 'x'), 800), std::string(800, 'x'));
    EXPECT_EQ(first_code_points(std::string(900, 'x'), 800).size(), 800u);
    std::string wide;
    for (int i = 0; i < 900; ++i) wide += "é";
    // Each é takes two bytes, so 800 characters kept out of 900 come to 1600 bytes.
    EXPECT_EQ(first_code_points(wide, 800).size(), 1600u);
}

TEST(Utf8Prefix, ends_on_the_last_character_boundary_within_the_limit) {
    const std::string text = std::string(279, 'a') + "é" + "tail";  // é occupies bytes 279 and 280
    // A limit of 280 would keep only the first byte of é, so the whole character is dropped and
    // 279 bytes remain. With 281 both bytes fit.
    EXPECT_EQ(utf8_prefix(text, 280), std::string(279, 'a'));
    EXPECT_EQ(utf8_prefix(text, 281), std::string(279, 'a') + "é");
    EXPECT_EQ(utf8_prefix("short", 280), "short");
    EXPECT_EQ(utf8_prefix(std::string(300, 'b'), 280), std::string(280, 'b'));
}

}  // namespace
}  // namespace tw::launch
