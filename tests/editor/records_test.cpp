// The editor's bridge records: options read from an object by key or from an array in field
// order, and replies written in their declared key order.
#include <gtest/gtest.h>

#include "editor/records.h"

namespace tw::editor {
namespace {

using nlohmann::json;

// Successes and failures go through one table: each input becomes a single string, either the
// record's fields or the exact error text, so a change in wording fails as surely as a wrong
// value.
TEST(EditorRecords, options_read_as_objects_or_arrays_with_strict_errors) {
    struct Case {
        const char* reason;
        std::string options;
        std::string expected;  // a summary of the record, or the error
    };
    // Joins the five fields with "|" and shows an unset optional as "-", so ["/i","p",null,"l"]
    // gives "/i|p|-|l|-". A real value of "-" would look the same as an unset one, so keep it out
    // of the cases.
    auto add = [](const json& options) -> std::string {
        auto read = read_add_mod_options(options);
        if (!read.ok()) return read.error();
        return read->instance_path + "|" + read->project_id + "|" + read->version_id.value_or("-") + "|" +
               read->loader.value_or("-") + "|" + read->mc_version.value_or("-");
    };
    // Only the last three fields may be left out, so two elements is the shortest array that
    // reads. A short array is reported by its length, a short object by the missing key.
    const Case cases[] = {
        {"an object, nulls absent, other keys ignored",
         R"({"instancePath":"/i","projectId":"p","versionId":null,"loader":"fabric 1","extra":[1]})", "/i|p|-|fabric 1|-"},
        {"an array of two", R"(["/i","p"])", "/i|p|-|-|-"},
        {"an array of five", R"(["/i","p","v","l","m"])", "/i|p|v|l|m"},
        {"an array with a null slot", R"(["/i","p",null,"l"])", "/i|p|-|l|-"},
        {"an array too long", R"(["/i","p","v","l","m","x"])", "invalid length 6, expected fewer elements in array"},
        {"an array too short", R"(["/i"])", "invalid length 1, expected struct AddModOptions with 5 elements"},
        {"a required key missing", R"({"instancePath":"/i"})", "missing field `projectId`"},
        {"a wrong type", R"({"instancePath":"/i","projectId":5})", "invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : cases) EXPECT_EQ(add(json::parse(c.options)), c.expected) << c.reason;

    auto remove = read_remove_mod_options(json::parse(R"(["/i","mods/a.jar"])"));
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(remove.ok()) << remove.error();
    EXPECT_EQ(*remove, (RemoveModOptions{.instance_path = "/i", .mod_path = "mods/a.jar"}));
    EXPECT_EQ(read_remove_mod_options(json::parse(R"(["/i","a","b"])")).error(),
              "invalid length 3, expected fewer elements in array");
    // An empty name is kept as a present value, not reported as a missing field.
    auto create = read_create_vanilla_options(json::parse(R"({"name":"","mcVersion":"1.20.1","loader":"quilt"})"));
    ASSERT_TRUE(create.ok()) << create.error();
    EXPECT_EQ(*create, (CreateVanillaOptions{.name = "", .mc_version = "1.20.1", .loader = "quilt"}));
}

TEST(EditorRecords, replies_keep_their_key_order_and_nulls) {
    EXPECT_EQ(to_json(ModEditReport{.instance_path = "/i", .action = "added", .mod_path = "mods/a.jar",
                                    .file_name = "a.jar", .size_bytes = 3})
                  .dump(),
              R"({"instancePath":"/i","action":"added","modPath":"mods/a.jar","fileName":"a.jar","sizeBytes":3})");
    // The byte FF is never valid UTF-8 and must come out as U+FFFD (EF BF BD). The unset loader
    // stays as null instead of losing its key.
    EXPECT_EQ(to_json(CreateVanillaReport{.instance_path = "/i/\xFF", .pack_name = "P", .minecraft_version = "1.21"}).dump(),
              "{\"instancePath\":\"/i/\xEF\xBF\xBD\",\"packName\":\"P\",\"minecraftVersion\":\"1.21\",\"loader\":null}");
}

}  // namespace
}  // namespace tw::editor
