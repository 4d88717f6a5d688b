// The record layer: required, optional, defaulted fields, containers and alternatives,
// with the reader's error texts and positions.
#include "platform/json/record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/json/generic.h"

namespace sample {

struct Inner {
    std::string id;
    bool operator==(const Inner&) const = default;
};

// The fields cover each kind of presence and each container that the tests below need.
struct Outer {
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::uint32_t> major;
    // The default is not empty, so a test can tell "left alone" from "read as an empty list".
    std::vector<std::string> tags{"default"};
    std::optional<std::unordered_map<std::string, bool>> flags;
    std::optional<Inner> inner;
};

// It stands in the namespace of its type so that the templates in tw::json can find it by
// argument-dependent lookup. The "Inner" given here is what errors print as "struct Inner".
tw::Status decode(const tw::json::Value& value, Inner& out) {
    return tw::json::read_object(value, "Inner", {tw::json::required("id", out.id)});
}

// The order of this list matters: when several required fields are absent, the first one listed is
// reported, so {} complains about name and not size. The order of the keys in the JSON has no
// bearing on that.
tw::Status decode(const tw::json::Value& value, Outer& out) {
    return tw::json::read_object(value, "Outer", {
        tw::json::required("name", out.name),
        tw::json::required("size", out.size),
        tw::json::optional("major", out.major),
        tw::json::defaulted("tags", out.tags),
        tw::json::optional("flags", out.flags),
        tw::json::optional("inner", out.inner),
    });
}

}  // namespace sample

namespace tw::json {
namespace {

TEST(RecordLayer, a_complete_record_reads_every_field) {
    // The adjacent literals join into one line of JSON. The numbers are the largest that u64 and
    // u32 can hold, and "extra" has no entry in the field list, so it must be ignored.
    auto out = read_document<sample::Outer>(
        R"({"name":"n","size":18446744073709551615,"major":4294967295,"tags":["a","b"],)"
        R"("flags":{"x":true,"y":false},"inner":{"id":"i"},"extra":[{"anything":1}]})");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->name, "n");
    EXPECT_EQ(out->size, UINT64_MAX);
    EXPECT_EQ(out->major, 4294967295u);
    EXPECT_EQ(out->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(out->flags->size(), 2u);
    EXPECT_EQ(out->inner->id, "i");
}

TEST(RecordLayer, absent_and_null_fields_follow_their_presence) {
    // Here major and inner are null, while tags is absent altogether. Null is accepted only
    // because those fields are optional: the error table shows it refused for a required field and
    // for a defaulted one.
    auto out = read_document<sample::Outer>(R"({"name":"n","size":1,"major":null,"inner":null})");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_FALSE(out->major.has_value()) << "null is none for an optional field";
    EXPECT_FALSE(out->inner.has_value());
    EXPECT_EQ(out->tags, (std::vector<std::string>{"default"})) << "an absent defaulted field keeps its default";
}

// Used by two tables, one with values quoted in the errors and one with them left out.
struct ErrorCase {
    const char* reason;
    const char* text;
    const char* error;
};

TEST(RecordLayer, shape_errors_name_the_fault_and_where_it_is) {
    // Wrong values are reported as members are met, in document order; absent fields only once the
    // whole object has been read. So {"size":"x"} reports the string, not the missing name.
    // "Invalid type" means the wrong sort of value, as 1.5 for u64, and "invalid value" an integer
    // outside the range, as -1 or 2^64. A type error points at the start of the value, a duplicate
    // at the start of the second key, and a missing field at the closing brace of the object that
    // lacks it.
    const std::vector<ErrorCase> cases = {
        {"required field absent: reported at the closing brace", R"({"size":1})",
         "missing field `name` at line 1 column 10"},
        {"missing fields reported in declaration order", R"({})", "missing field `name` at line 1 column 2"},
        {"a known key twice", R"({"name":"a","name":"b","size":1})", "duplicate field `name` at line 1 column 13"},
        {"a known optional key twice, even after null", R"({"name":"a","size":1,"major":null,"major":1})",
         "duplicate field `major` at line 1 column 35"},
        {"null for a required field is a type error", R"({"name":null,"size":1})",
         "invalid type: null, expected a string at line 1 column 9"},
        {"number for a string", R"({"name":5,"size":1})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {"string for a number", R"({"name":"n","size":"7"})",
         "invalid type: string \"7\", expected u64 at line 1 column 20"},
        {"fraction for an integer", R"({"name":"n","size":1.5})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 20"},
        {"negative for an unsigned integer", R"({"name":"n","size":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 20"},
        {"2^64 is beyond u64, not rounded", R"({"name":"n","size":18446744073709551616})",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
        {"2^32 is beyond u32", R"({"name":"n","size":1,"major":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
        {"defaulted list given null", R"({"name":"n","size":1,"tags":null})",
         "invalid type: null, expected a sequence at line 1 column 29"},
        {"list element of the wrong type", R"({"name":"n","size":1,"tags":["a",true]})",
         "invalid type: boolean `true`, expected a string at line 1 column 34"},
        {"map given a list", R"({"name":"n","size":1,"flags":[]})",
         "invalid type: sequence, expected a map at line 1 column 30"},
        {"map value of the wrong type", R"({"name":"n","size":1,"flags":{"x":"yes"}})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 35"},
        {"record given a string", R"({"name":"n","size":1,"inner":"i"})",
         "invalid type: string \"i\", expected struct Inner at line 1 column 30"},
        {"positional (array) form of a record is not accepted", R"(["n",1])",
         "invalid type: sequence, expected struct Outer at line 1 column 1"},
        {"the first faulty member in document order is reported", R"({"size":"x","name":5})",
         "invalid type: string \"x\", expected u64 at line 1 column 9"},
        {"a type error wins over a missing field", R"({"size":"x"})",
         "invalid type: string \"x\", expected u64 at line 1 column 9"},
        {"nested missing field carries the inner position", "{\"name\":\"n\",\"size\":1,\n\"inner\":{}}",
         "missing field `id` at line 2 column 10"},
        {"syntax errors keep their own text", R"({"name":"n",)", "EOF while parsing an object at line 1 column 12"},
        {"trailing text after a valid record", R"({"name":"n","size":1} x)", "trailing characters at line 1 column 23"},
    };
    for (const auto& c : cases) {
        auto out = read_document<sample::Outer>(c.text);
        // Without this stop, error() would be asked of a read that succeeded.
        ASSERT_FALSE(out.ok()) << c.reason;
        EXPECT_EQ(out.error(), c.error) << c.reason;
    }
}

// The texts match those of the loud errors except that the quoted value is gone; kind, expectation
// and position stay, so a fault can still be located.
TEST(RecordLayer, while_values_are_quiet_errors_name_the_kind_of_a_value_but_never_the_value) {
    const std::vector<ErrorCase> cases = {
        {"a string", R"({"name":"n","size":"SECRET-1"})", "invalid type: string, expected u64 at line 1 column 20"},
        {"an integer", R"({"name":31415,"size":1})", "invalid type: integer, expected a string at line 1 column 9"},
        {"a float", R"({"name":"n","size":3.1415})", "invalid type: floating point, expected u64 at line 1 column 20"},
        {"a boolean", R"({"name":"n","size":1,"tags":["a",true]})",
         "invalid type: boolean, expected a string at line 1 column 34"},
        {"a negative integer for an unsigned one", R"({"name":"n","size":-31415})",
         "invalid value: integer, expected u64 at line 1 column 20"},
        {"an integer beyond its range", R"({"name":"n","size":1,"major":4294967296})",
         "invalid value: integer, expected u32 at line 1 column 30"},
        {"a nested record given a string", R"({"name":"n","size":1,"inner":"SECRET-2"})",
         "invalid type: string, expected struct Inner at line 1 column 30"},
        {"shapes without values are unchanged", R"(["n",1])", "invalid type: sequence, expected struct Outer at line 1 column 1"},
    };
    for (const auto& c : cases) {
        // The lambda bounds the life of the guard: the document is read while quiet exists, and
        // the guard is gone by the time the result is used. The loud read below depends on that.
        auto quiet_read = [&] {
            QuietValues quiet;
            {
                // If its destructor simply switched quoting back on, the read after this block
                // would quote values and every row that has one would fail.
                QuietValues nested;  // leaving an inner one keeps the outer one in force
            }
            return read_document<sample::Outer>(c.text);
        };
        auto out = quiet_read();
        ASSERT_FALSE(out.ok()) << c.reason;
        EXPECT_EQ(out.error(), c.error) << c.reason;
        auto loud = read_document<sample::Outer>(c.text);
        ASSERT_FALSE(loud.ok()) << c.reason;
        // A sequence is described without a value, so its loud and quiet texts are equal and this
        // row has to be left out. It is picked by its reason, so rewording the row means changing
        // this literal too. The string_view makes the comparison one of content and not of
        // pointers.
        if (std::string_view(c.reason) != "shapes without values are unchanged") {
            EXPECT_NE(loud.error(), c.error)
                << c.reason << ": values are quoted again once the guard is gone";
        }
    }
}

TEST(RecordLayer, unknown_keys_are_skipped_whatever_they_hold_even_twice) {
    // "Name" differs from "name" only in case and holds a number, which would be a type error if
    // it were matched. The repeated "x" shows that the duplicate check covers declared keys only.
    auto out = read_document<sample::Outer>(R"({"Name":1,"name":"n","x":null,"x":{"deep":[1,2]},"size":0})");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->name, "n") << "keys are compared case-sensitively";
}

TEST(RecordLayer, a_repeated_map_name_keeps_the_later_entry) {
    // Names inside a map are data and not declared fields, so a repeat is no error there. The
    // later entry wins, unlike Value::find, which gives the first.
    auto out = read_document<sample::Outer>(R"({"name":"n","size":1,"flags":{"x":true,"x":false}})");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->flags->size(), 1u);
    EXPECT_FALSE(out->flags->at("x"));
}

TEST(RecordLayer, values_rebuilt_from_a_generic_value_report_errors_without_position) {
    // A generic value does not record where it came from, so the "at line ... column ..." part is
    // left off instead of showing a made-up place.
    const auto generic = nlohmann::json::parse(R"({"size":"x"})");
    auto out = read_value<sample::Outer>(from_generic(generic));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "invalid type: string \"x\", expected u64");

    // object() is needed because a default nlohmann value is null, which would not be an object
    // with its fields missing.
    auto missing = read_value<sample::Outer>(from_generic(nlohmann::json::object()));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "missing field `name`");
}

TEST(RecordLayer, untagged_and_custom_errors_have_the_fixed_shapes) {
    auto doc = parse("\n  [1]");
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(no_variant_matched(*doc, "Entry").text, "data did not match any variant of untagged enum Entry at line 2 column 3");
    // Both texts go into the message as given, without quotes or backticks, so the caller chooses
    // how the value looks.
    EXPECT_EQ(invalid_value(*doc, "x", "y").text, "invalid value: x, expected y at line 2 column 3");
}

TEST(RecordLayer, found_values_are_described_in_type_errors) {
    struct Case {
        const char* text;
        const char* described;
    };
    // Numbers are shown as written, so 2.50 keeps its last zero. A string is escaped again after
    // decoding: its quote and line feed come back as \" and \n, which keeps the message on one
    // line. Lists and maps give only their kind, whatever they hold.
    const std::vector<Case> cases = {
        {"null", "null"},
        {"false", "boolean `false`"},
        {"-3", "integer `-3`"},
        {"2.50", "floating point `2.50`"},
        {R"("a\"b\n")", R"(string "a\"b\n")"},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        auto doc = parse(c.text);
        ASSERT_TRUE(doc.ok()) << c.text;
        EXPECT_EQ(describe(*doc), c.described) << c.text;
    }
}

}  // namespace
}  // namespace tw::json
