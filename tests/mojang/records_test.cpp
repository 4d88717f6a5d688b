// The version manifest and asset index read straight from their bytes: exact keys,
// repeated known keys refused, errors with their positions.
#include "mojang/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::mojang {
namespace {

// A minimal valid entry with just the four required keys; tests splice it in as text, so its exact
// bytes matter.
const std::string kEntry = R"({"id":"1.20.1","type":"release","url":"http://h/1.20.1.json","sha1":"ab"})";

// Wraps the given JSON text as the value of "versions" without checking it, which lets callers
// pass faulty lists. The fixed prefix is 62 characters long, so the inserted text starts at column
// 63; the columns expected below depend on that.
std::string manifest_with_versions(const std::string& versions) {
    return R"({"latest":{"release":"1.20.1","snapshot":"23w31a"},"versions":)" + versions + "}";
}

TEST(VersionManifest, a_manifest_reads_every_entry_in_document_order) {
    // The first and third entries are the same text, and the middle one has two more keys than the
    // record holds.
    auto manifest = parse_version_manifest(manifest_with_versions(
        "[" + kEntry + R"(,{"id":"1.0","type":"old","url":"u","sha1":"cd","time":"x","releaseTime":"y"},)" + kEntry +
        "]"));
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->latest.release, "1.20.1");
    EXPECT_EQ(manifest->latest.snapshot, "23w31a");
    ASSERT_EQ(manifest->versions.size(), 3u) << "a repeated id is kept; the installer takes the first";
    EXPECT_EQ(manifest->versions[0].url, "http://h/1.20.1.json");
    EXPECT_EQ(manifest->versions[1].id, "1.0") << "extra keys of an entry are skipped";
    // Whole records are compared, so the repeated entry must be read in full both times.
    EXPECT_EQ(manifest->versions[2], manifest->versions[0]);
}

// `error` is the complete message, position included, so changing a character in `text` before the
// fault also changes the expected column.
struct ErrorCase {
    const char* reason;
    std::string text;
    std::string error;
};

TEST(VersionManifest, faulty_manifests_fail_with_the_reader_text_and_position) {
    // Positions follow the kind of fault. A missing field is reported at the closing brace of its
    // object, a repeated one at the opening quote of the second key, and a wrong type at the first
    // character of the value. For "[5]" the list opens at column 63, so the 5 is at 64. In the
    // last row the list takes 63 and 64, the brace 65 and the space 66, which leaves the x at 67.
    const std::vector<ErrorCase> cases = {
        {"latest without snapshot, although nothing uses it", R"({"latest":{"release":"1"},"versions":[]})",
         "missing field `snapshot` at line 1 column 25"},
        {"an entry without sha1", manifest_with_versions(R"([{"id":"1","type":"t","url":"u"}])"),
         "missing field `sha1` at line 1 column 94"},
        {"versions written twice", R"({"versions":[],"latest":{"release":"1","snapshot":"2"},"versions":[]})",
         "duplicate field `versions` at line 1 column 56"},
        {"keys differ by case", R"({"latest":{"release":"1","snapshot":"2"},"Versions":[]})",
         "missing field `versions` at line 1 column 55"},
        {"versions that is not a list", manifest_with_versions("{}"),
         "invalid type: map, expected a sequence at line 1 column 63"},
        {"latest that is not a record", R"({"latest":"1.20","versions":[]})",
         "invalid type: string \"1.20\", expected struct ManifestLatest at line 1 column 11"},
        {"an entry that is not a record", manifest_with_versions("[5]"),
         "invalid type: integer `5`, expected struct ManifestVersionEntry at line 1 column 64"},
        {"an id that is not text", manifest_with_versions(R"([{"id":1.5,"type":"t","url":"u","sha1":"s"}])"),
         "invalid type: floating point `1.5`, expected a string at line 1 column 70"},
        {"the document is not an object", "[]", "invalid type: sequence, expected struct VersionManifest at line 1 column 1"},
        {"unterminated object", R"({"latest":{"release":"1")", "EOF while parsing an object at line 1 column 24"},
        {"text after the manifest", manifest_with_versions("[]") + " x", "trailing characters at line 1 column 67"},
    };
    for (const auto& c : cases) {
        // Parsed directly from the text, as going through a JSON value first would lose the
        // positions and the repeated keys.
        auto manifest = parse_version_manifest(c.text);
        ASSERT_FALSE(manifest.ok()) << c.reason;
        EXPECT_EQ(manifest.error(), c.error) << c.reason;
    }
}

TEST(AssetIndex, objects_are_read_by_name_and_a_repeated_name_keeps_the_later_entry) {
    // The first and last entries share a name. The second has the largest unsigned 64-bit size and
    // a key the record doesn't know.
    auto index = parse_asset_index(R"({"objects":{
        "minecraft/sounds/a.ogg":{"hash":"0011","size":5},
        "icons/x.png":{"hash":"aa22","size":18446744073709551615,"extra":[1]},
        "minecraft/sounds/a.ogg":{"hash":"ff33","size":7}
    },"virtual":true,"map_to_resources":true})");
    ASSERT_TRUE(index.ok()) << index.error();
    // Three entries are written but two names are distinct.
    ASSERT_EQ(index->objects.size(), 2u);
    // The later entry replaces the earlier one as a whole: hash "ff33" with size 7, nothing left
    // of "0011" and 5.
    EXPECT_EQ(index->objects.at("minecraft/sounds/a.ogg"), (AssetObject{"ff33", 7}));
    // This value, 2^64 - 1, must come through exactly; a detour through a double would round it to
    // 2^64.
    EXPECT_EQ(index->objects.at("icons/x.png").size, UINT64_MAX);
    EXPECT_EQ(index->virtual_, true);
    EXPECT_EQ(index->map_to_resources, true);
}

TEST(AssetIndex, flags_are_optional_and_an_empty_index_is_valid) {
    // One flag is null and the other absent; both must read as no value, which is not the same as
    // false.
    auto index = parse_asset_index(R"({"objects":{},"virtual":null})");
    ASSERT_TRUE(index.ok()) << index.error();
    EXPECT_TRUE(index->objects.empty());
    EXPECT_FALSE(index->virtual_.has_value());
    EXPECT_FALSE(index->map_to_resources.has_value());
}

TEST(AssetIndex, faulty_indexes_fail_with_the_reader_text_and_position) {
    // In the size rows the value starts at column 36. The message separates two faults: -1 and
    // 18446744073709551616 are integers out of range and give "invalid value", while 1.5 and "1"
    // are of another type and give "invalid type". Unlike the names inside "objects", the key
    // "objects" itself may not be repeated.
    const std::vector<ErrorCase> cases = {
        {"no objects", R"({"virtual":true})", "missing field `objects` at line 1 column 16"},
        {"objects that is a list", R"({"objects":[]})", "invalid type: sequence, expected a map at line 1 column 12"},
        {"a flag that is text", R"({"objects":{},"virtual":"yes"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 25"},
        {"a negative size", R"({"objects":{"a":{"hash":"h","size":-1}}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 36"},
        {"a fractional size", R"({"objects":{"a":{"hash":"h","size":1.5}}})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 36"},
        {"a size given as text", R"({"objects":{"a":{"hash":"h","size":"1"}}})",
         "invalid type: string \"1\", expected u64 at line 1 column 36"},
        {"a size beyond 64 bits", R"({"objects":{"a":{"hash":"h","size":18446744073709551616}}})",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 36"},
        {"an object without hash", R"({"objects":{"a":{"size":1}}})", "missing field `hash` at line 1 column 26"},
        {"objects written twice", R"({"objects":{},"objects":{}})", "duplicate field `objects` at line 1 column 15"},
    };
    for (const auto& c : cases) {
        auto index = parse_asset_index(c.text);
        ASSERT_FALSE(index.ok()) << c.reason;
        // The full text is compared, so both wording and column are part of what callers can rely
        // on.
        EXPECT_EQ(index.error(), c.error) << c.reason;
    }
}

}  // namespace
}  // namespace tw::mojang
