// The launch's reading of tarnwick-pack.json: six optional strings, or nothing at all.
#include "mojang/pack_meta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::mojang {
namespace {

TEST(PackMetaParser, the_six_keys_are_read_and_others_ignored) {
    // The two literals are joined into one text, so the object is followed by whitespace, which
    // must be accepted. "other" occurs twice with different types: repetition is a fault for known
    // keys, not for ignored ones.
    const PackMeta meta = parse_pack_meta(
        R"({"title":"Pack","minecraft":"1.20.1","forge":null,"fabric":"","other":{"x":[1,2]},"other":5,"quilt":"0.1"})"
        "\r\n\t ");
    EXPECT_EQ(meta.title, "Pack");
    EXPECT_EQ(meta.minecraft, "1.20.1");
    EXPECT_FALSE(meta.forge.has_value()) << "null is no value";
    EXPECT_FALSE(meta.neoforge.has_value()) << "absent is no value";
    // Callers can tell "" from a missing key, so a test for presence alone also accepts an empty
    // string.
    EXPECT_EQ(meta.fabric, "") << "an empty string is a value";
    EXPECT_EQ(meta.quilt, "0.1");
}

TEST(PackMetaParser, an_unusable_file_counts_as_absent) {
    struct Case {
        const char* reason;
        std::string text;
    };
    // Most rows carry a readable "minecraft" value next to the fault, so a reader that kept what
    // it had read so far would fail them.
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"malformed JSON", R"({"minecraft":"1.20.1")"},
        {"top level is not an object", R"(["1.20.1"])"},
        {"a known key holds a number", R"({"minecraft":"1.20.1","forge":47})"},
        {"a known key holds an object", R"({"minecraft":{"id":"1.20.1"}})"},
        {"a known key twice", R"({"minecraft":"1.20.1","minecraft":"1.19"})"},
        {"text after the object", R"({"minecraft":"1.20.1"} x)"},
        {"a second object", R"({"minecraft":"1.20.1"}{})"},
        {"invalid UTF-8 in a value", "{\"minecraft\":\"1.20\xFF\"}"},
        {"a byte order mark", "\xEF\xBB\xBF{\"minecraft\":\"1.20.1\"}"},
    };
    // Compared with a default-constructed record: one fault drops all six values, and no error is
    // reported to the caller.
    for (const auto& c : cases) EXPECT_EQ(parse_pack_meta(c.text), PackMeta{}) << c.reason;
}

}  // namespace
}  // namespace tw::mojang
