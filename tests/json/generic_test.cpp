// The bridge to the generic value (key-sorted, last repeat wins) and the writer.
#include "platform/json/generic.h"

#include <gtest/gtest.h>

namespace tw::json {
namespace {

// Keys sort by byte value, so "B" (0x42) and "_" (0x5F) come before "a" (0x61) and "b" (0x62). The
// nested object is sorted too, and the second "b" overwrites the first, leaving 4.
TEST(GenericValue, objects_are_key_sorted_and_a_repeated_key_keeps_the_last_value) {
    auto value = parse_generic(R"({"b":1,"B":2,"_":3,"b":4,"a":{"y":1,"x":2}})");
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(value->dump(), R"({"B":2,"_":3,"a":{"x":2,"y":1},"b":4})");
}

TEST(GenericValue, number_classes_survive_and_wide_integers_become_floats) {
    auto value = parse_generic("[18446744073709551615, -9223372036854775808, 1.5, 18446744073709551616]");
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_TRUE((*value)[0].is_number_unsigned());
    EXPECT_EQ((*value)[0].get<std::uint64_t>(), UINT64_MAX);
    EXPECT_TRUE((*value)[1].is_number_integer());
    EXPECT_EQ((*value)[1].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE((*value)[2].is_number_float());
    EXPECT_TRUE((*value)[3].is_number_float());
    // 2^64 is a power of two, so a double holds it exactly and the comparison loses nothing to
    // rounding.
    EXPECT_DOUBLE_EQ((*value)[3].get<double>(), 18446744073709551616.0);
}

TEST(GenericValue, the_strict_rules_hold_for_generic_parsing_too) {
    EXPECT_EQ(parse_generic("\xEF\xBB\xBF{}").error(), "expected value at line 1 column 1");
    // Column 3 is the opening brace of the second object, the first byte after the complete value.
    EXPECT_EQ(parse_generic("{}{}").error(), "trailing characters at line 1 column 3");
}

TEST(GenericValue, round_trip_through_the_strict_document_keeps_every_value) {
    const auto original = nlohmann::json::parse(R"({"a":[true,null,-2,3,"s",{"k":0.25}],"b":{}})");
    EXPECT_EQ(to_generic(from_generic(original)), original);
}

TEST(Writer, output_keeps_declared_order_and_replaces_invalid_utf8) {
    nlohmann::ordered_json reply;
    reply["zeta"] = 1;
    reply["alpha"] = std::string("bad \xFF byte");
    // The lone 0xFF becomes the three bytes of U+FFFD, and the text around it is kept.
    EXPECT_EQ(write_compact(reply), "{\"zeta\":1,\"alpha\":\"bad \xEF\xBF\xBD byte\"}");
    // nlohmann reads a list of pairs that start with a string as an object, hence the braces in
    // the output.
    EXPECT_EQ(write_pretty(nlohmann::ordered_json{{"a", 1}}), "{\n  \"a\": 1\n}");
}

}  // namespace
}  // namespace tw::json
