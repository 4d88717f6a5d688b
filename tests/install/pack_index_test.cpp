// The pack index read out of an archive, and the two reading views of its text.
#include "install/pack_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/pack_fixture.h"

namespace tw::install {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::index_json;
using test::mrpack_bytes;
using tw::test::ZipItem;

// Checks how the index is taken out of an archive and how its text is then read. parse_pack_index
// goes from archive bytes to a manifest and names the step that failed, while read_pack_index_text
// stops at the raw text. parse_pack_manifest and parse_raw_manifest start from the text alone, and
// the tables feed both the same input to show where they part and where they must agree. The env
// and loader rules are checked on the results of both views.
TEST(PackIndex, a_good_archive_gives_its_index_and_the_same_bytes_back) {
    // The first entry fills the optional fields; the second leaves out `fileSize` and `hashes` and
    // sets `env` to null, so the defaults can be checked side by side.
    const std::string files = R"([
        {"path":"mods/a.jar","downloads":["http://x/a.jar","http://y/a.jar"],"fileSize":12,
         "hashes":{"sha1":"ABC","sha512":"def"},"env":{"client":"required","server":"optional"}},
        {"path":"mods/b.jar","downloads":[],"env":null}
    ])";
    // The index is not the first entry, so it has to be found by name and not by position.
    const auto bytes = mrpack_bytes({
        {.name = "overrides/config/x.txt", .content = "x"},
        {.name = "modrinth.index.json",
         .content = index_json(files, "My Pack", R"({"minecraft":"1.20.1","fabric-loader":"0.15.0"})")},
    });
    auto parsed = parse_pack_index(bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->archive, bytes);
    const PackManifest& m = parsed->manifest;
    EXPECT_EQ(m.format_version, 1u);
    EXPECT_EQ(m.name, "My Pack");
    EXPECT_FALSE(m.summary);
    ASSERT_EQ(m.files.size(), 2u);
    EXPECT_EQ(m.files[0].path, "mods/a.jar");
    EXPECT_EQ(m.files[0].downloads.size(), 2u);
    EXPECT_EQ(m.files[0].file_size, 12u);
    // The hash comes back as it was spelled, without a change to lower case.
    EXPECT_EQ(m.files[0].sha1(), "ABC");
    EXPECT_FALSE(m.files[1].sha1());
    EXPECT_EQ(m.files[1].file_size, 0u) << "fileSize defaults to 0";
    EXPECT_FALSE(m.files[1].env) << "a null env counts as absent";
    EXPECT_EQ(m.dependencies.minecraft, "1.20.1");
    // The label uses the short name `fabric`, not the key `fabric-loader`, followed by the version
    // as written.
    EXPECT_EQ(pick_loader(m.dependencies), "fabric 0.15.0");
}

// The start of the message tells which step gave up. The steps run in a fixed order: open the
// archive, find and open the index, read it as UTF-8 text, parse the JSON, check the format
// version.
TEST(PackIndex, broken_archives_fail_with_the_first_step_that_failed) {
    const std::string good = index_json();
    struct Case {
        const char* reason;
        std::string bytes;
        const char* starts_with;
    };
    // Some cases hold two faults to show which is met first. The index with formatVersion 2 and no
    // `files` reports the missing field, so the version is looked at only after a complete parse;
    // the same version in a complete index gives the unsupported message. An encrypted index
    // counts as missing because it cannot be opened, while one with a wrong checksum opens and
    // then fails during reading. Bytes that are not UTF-8 also fail at reading, but a byte-order
    // mark is valid UTF-8 and gets as far as the JSON parser.
    const Case cases[] = {
        {"an empty buffer is no archive (libzip would open it as an empty one)", "",
         "Bad mrpack zip: "},
        {"an HTML error page is no archive", "<html>502 Bad Gateway</html>", "Bad mrpack zip: "},
        {"no index at all", mrpack_bytes({{.name = "overrides/a", .content = "a"}}),
         "mrpack is missing modrinth.index.json"},
        {"an index only in a sub-folder", mrpack_bytes({{.name = "pack/modrinth.index.json", .content = good}}),
         "mrpack is missing modrinth.index.json"},
        {"an index whose name differs in letter case",
         mrpack_bytes({{.name = "Modrinth.index.json", .content = good}}),
         "mrpack is missing modrinth.index.json"},
        {"an index that is found but cannot be opened (encrypted)",
         mrpack_bytes({{.name = "modrinth.index.json", .content = good, .encrypted = true}}),
         "mrpack is missing modrinth.index.json"},
        {"an index whose checksum does not match",
         test::with_broken_crcs(mrpack_bytes({{.name = "modrinth.index.json", .content = good}})),
         "Failed to read manifest: "},
        {"an index that is not UTF-8 fails before parsing",
         mrpack_bytes({{.name = "modrinth.index.json", .content = "{\"name\":\"\xff\"}"}}),
         "Failed to read manifest: "},
        {"an index without formatVersion",
         mrpack_bytes({{.name = "modrinth.index.json",
                        .content = R"({"name":"x","files":[],"dependencies":{}})"}}),
         "Bad manifest JSON: missing field `formatVersion`"},
        {"the whole parse comes before the version check",
         mrpack_bytes({{.name = "modrinth.index.json", .content = R"({"formatVersion":2,"name":"x"})"}}),
         "Bad manifest JSON: missing field `files`"},
        {"a formatVersion written as a string is a type error",
         mrpack_bytes({{.name = "modrinth.index.json",
                        .content = R"({"formatVersion":"1","name":"x","files":[],"dependencies":{}})"}}),
         "Bad manifest JSON: invalid type: string \"1\", expected u32"},
        {"a repeated key",
         mrpack_bytes({{.name = "modrinth.index.json",
                        .content = R"({"formatVersion":1,"name":"x","files":[],"files":[],"dependencies":{}})"}}),
         "Bad manifest JSON: duplicate field `files`"},
        {"text after the index",
         mrpack_bytes({{.name = "modrinth.index.json", .content = good + " x"}}),
         "Bad manifest JSON: trailing characters"},
        {"a byte-order mark is not skipped",
         mrpack_bytes({{.name = "modrinth.index.json", .content = "\xEF\xBB\xBF" + good}}),
         "Bad manifest JSON: "},
        {"another format version",
         mrpack_bytes({{.name = "modrinth.index.json",
                        .content = R"({"formatVersion":2,"name":"x","files":[],"dependencies":{}})"}}),
         "Unsupported mrpack formatVersion 2"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_pack_index(c.bytes);
        ASSERT_FALSE(parsed.ok()) << c.reason;
        EXPECT_THAT(parsed.error(), StartsWith(c.starts_with)) << c.reason;
    }
    // Errors of the JSON reader carry their position.
    auto missing = parse_pack_index(mrpack_bytes(
        {{.name = "modrinth.index.json", .content = R"({"name":"x","files":[],"dependencies":{}})"}}));
    // The index is a single line of text, so the line number is known; the column is left open.
    EXPECT_THAT(missing.error(), HasSubstr("at line 1 column"));
}

// Carriage return, newline, tab and space are all JSON whitespace, so they may follow the closing
// brace, unlike the ` x` that counts as trailing characters above.
TEST(PackIndex, trailing_blank_lines_are_accepted) {
    auto parsed = parse_pack_index(
        mrpack_bytes({{.name = "modrinth.index.json", .content = index_json() + "\r\n\n\t "}}));
    EXPECT_TRUE(parsed.ok()) << parsed.error();
}

// The pack view insists on `name`, `dependencies` and each file's `downloads`, while the raw view
// reads the same texts without them. A value of the wrong type fails in both, with only the struct
// name in the message differing.
TEST(PackIndex, the_two_views_differ_only_in_required_keys_and_null_handling) {
    struct Case {
        const char* reason;
        std::string text;
        const char* pack_error;  // nullptr: reads
        const char* raw_error;   // nullptr: reads
    };
    // Wraps one file entry in an otherwise valid index, so a failure can come only from that
    // entry. For example, `3` becomes `"files":[3]`.
    const auto with_file = [](const std::string& file) { return index_json("[" + file + "]"); };
    // A null summary and hashes without `sha1` are optional in both views. For `fileSize`, -1 is a
    // number out of range and gives "invalid value", whereas 1.5 is the wrong kind of number and
    // gives "invalid type".
    const Case cases[] = {
        {"a null name", R"({"formatVersion":1,"name":null,"files":[],"dependencies":{}})",
         "invalid type: null, expected a string", nullptr},
        {"a missing name", R"({"formatVersion":1,"files":[],"dependencies":{}})",
         "missing field `name`", nullptr},
        {"no dependencies object", R"({"formatVersion":1,"name":"x","files":[]})",
         "missing field `dependencies`", nullptr},
        {"a null summary", R"({"formatVersion":1,"name":"x","summary":null,"files":[],"dependencies":{}})",
         nullptr, nullptr},
        {"a file without downloads", with_file(R"({"path":"a"})"), "missing field `downloads`", nullptr},
        {"a negative fileSize", with_file(R"({"path":"a","downloads":[],"fileSize":-1})"),
         "invalid value", "invalid value"},
        {"a fractional fileSize", with_file(R"({"path":"a","downloads":[],"fileSize":1.5})"),
         "invalid type: floating point `1.5`", "invalid type: floating point `1.5`"},
        {"hashes without sha1", with_file(R"({"path":"a","downloads":[],"hashes":{"sha512":"x"}})"),
         nullptr, nullptr},
        {"a file entry that is not an object", with_file("3"), "expected struct PackFile",
         "expected struct RawFile"},
        {"an env that is not an object", with_file(R"({"path":"a","downloads":[],"env":1})"),
         "expected struct PackEnv", "expected struct RawEnv"},
        {"dependencies that are not an object",
         R"({"formatVersion":1,"name":"x","files":[],"dependencies":[]})",
         "expected struct PackDependencies", "expected struct RawDeps"},
        {"a top level that is not an object", "[]", "expected struct PackManifest",
         "expected struct RawManifest"},
    };
    for (const auto& c : cases) {
        auto pack = parse_pack_manifest(c.text);
        // The error is asked for only when parsing failed. A text that reads against expectation
        // shows up as "(read)" in the failure message.
        if (c.pack_error == nullptr)
            EXPECT_TRUE(pack.ok()) << c.reason << ": " << pack.error();
        else
            EXPECT_THAT(pack.ok() ? "(read)" : pack.error(), HasSubstr(c.pack_error)) << c.reason;
        auto raw = parse_raw_manifest(c.text);
        if (c.raw_error == nullptr)
            EXPECT_TRUE(raw.ok()) << c.reason << ": " << raw.error();
        else
            EXPECT_THAT(raw.ok() ? "(read)" : raw.error(), HasSubstr(c.raw_error)) << c.reason;
    }
}

// The match is exact and case-sensitive, so `Unsupported` does not exclude the file. The server
// value plays no part, and a null or absent client value leaves the file included.
TEST(PackIndex, only_a_client_value_of_exactly_unsupported_excludes_a_file) {
    struct Case {
        const char* env;
        bool unsupported;
    };
    const Case cases[] = {
        {"null", false},
        {"{}", false},
        {R"({"server":"unsupported"})", false},
        {R"({"client":"optional"})", false},
        {R"({"client":"Unsupported"})", false},
        {R"({"client":null})", false},
        {R"({"client":"unsupported","server":"required"})", true},
    };
    for (const auto& c : cases) {
        // Puts the env text into a single file entry, so `{}` gives
        // `[{"path":"a","downloads":[],"env":{}}]`. The entry has `downloads` because the pack
        // view would otherwise reject it before env could be checked.
        const auto text = index_json(std::string(R"([{"path":"a","downloads":[],"env":)") + c.env + "}]");
        auto pack = parse_pack_manifest(text);
        ASSERT_TRUE(pack.ok()) << c.env << ": " << pack.error();
        EXPECT_EQ(pack->files.at(0).unsupported_on_client(), c.unsupported) << c.env;
        auto raw = parse_raw_manifest(text);
        ASSERT_TRUE(raw.ok()) << c.env;
        // Both views must give the same answer, or the same file would be excluded by one reader
        // and kept by the other.
        EXPECT_EQ(raw->files.at(0).unsupported_on_client(), c.unsupported) << c.env;
    }
}

// The order of the keys in the JSON has no effect: `quilt-loader` is written first in two of the
// cases and loses both times, to `neoforge` and to `forge`. It gives the label only when it stands
// alone.
TEST(PackIndex, the_loader_label_takes_the_first_present_loader_in_a_fixed_order) {
    struct Case {
        const char* deps;
        std::optional<std::string> label;
    };
    // A null loader counts as absent, so `forge: null` lets fabric through. With no loader at all
    // there is no label, rather than an empty one.
    const Case cases[] = {
        {R"({"minecraft":"1.20.1"})", std::nullopt},
        {R"({"forge":null,"fabric-loader":"0.15"})", "fabric 0.15"},
        {R"({"quilt-loader":"0.2","neoforge":"47.1"})", "neoforge 47.1"},
        {R"({"quilt-loader":"0.2","fabric-loader":"0.15","forge":"47"})", "forge 47"},
        {R"({"quilt-loader":"0.2"})", "quilt 0.2"},
    };
    for (const auto& c : cases) {
        auto pack = parse_pack_manifest(index_json("[]", "x", c.deps));
        ASSERT_TRUE(pack.ok()) << pack.error();
        EXPECT_EQ(pick_loader(pack->dependencies), c.label) << c.deps;
        auto raw = parse_raw_manifest(index_json("[]", "x", c.deps));
        EXPECT_EQ(pick_loader(raw->dependencies), c.label) << c.deps;
    }
}

TEST(PackIndex, the_index_copy_text_is_the_entry_byte_for_byte) {
    // The uneven spacing, the two-byte character and the final newline would not all survive
    // parsing and writing out again, so equality shows that the text is passed on untouched.
    const std::string original = "{\n \"formatVersion\": 1, \"game\": \"minecraft\",\n\"name\":\"\xC3\xA9\",\n"
                                 " \"files\": [], \"dependencies\": {} }\n";
    auto text = read_pack_index_text(mrpack_bytes({{.name = "modrinth.index.json", .content = original}}));
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, original);
    // This function has messages of its own: the same kinds of failure read "Bad mrpack zip: " and
    // "mrpack is missing modrinth.index.json" when they come from parse_pack_index.
    EXPECT_THAT(read_pack_index_text("nonsense").error(), StartsWith("re-open mrpack: "));
    EXPECT_EQ(read_pack_index_text(mrpack_bytes({{.name = "a", .content = "a"}})).error(), "manifest missing");
}

}  // namespace
}  // namespace tw::install
