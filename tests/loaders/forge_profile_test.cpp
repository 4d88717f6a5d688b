/*
 * Checks what the loader layers work out without a network or a child process: parsing profiles,
 * flattening arguments, locating libraries and installers, cutting output to its tail and handing
 * out install locks. Tests with many inputs keep them in a local Case table whose why text is
 * printed on failure, so a new case is a new row. Forge and NeoForge functions are checked side by
 * side where their repository layout or profile names differ.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "forge/installer.h"
#include "forge/profile.h"
#include "loaders/loader_test_support.h"
#include "support/temp_dir.h"
#include "neoforge/neoforge.h"

namespace tw::forge {
namespace {

namespace fsys = std::filesystem;

// Malformed JSON makes parse throw and text that is not an array makes get throw, so a typo in a
// case fails the test instead of passing as an empty list.
std::vector<nlohmann::json> values_of(const char* json_array) {
    return nlohmann::json::parse(json_array).get<std::vector<nlohmann::json>>();
}

// ---- reading a profile ----------------------------------------------------------------------

TEST(ForgeProfileRead, nullable_keys_read_as_none_and_defaulted_keys_as_their_defaults) {
    // Keys the parser has no use for may hold anything: unknown is skipped, and so is classifiers
    // with its 5. The nullable keys are written out as null, which is a different input from
    // leaving them away.
    auto profile = parse_profile(R"({
        "id": "1.20.1-forge-47.2.0", "inheritsFrom": null, "mainClass": "cpw.Main",
        "arguments": null, "minecraftArguments": null, "unknown": {"anything": [1, 2]},
        "libraries": [
            {"name": "a:b:1", "url": null, "downloads": null},
            {"name": "c:d:2", "downloads": {"artifact": {"path": null, "url": null, "sha1": null}, "classifiers": 5}},
            {"name": "e:f:3", "downloads": {"artifact": null}}
        ]})");
    ASSERT_TRUE(profile.ok()) << profile.error();
    EXPECT_EQ(profile->main_class, "cpw.Main");
    EXPECT_FALSE(profile->inherits_from || profile->arguments || profile->minecraft_arguments);
    ASSERT_EQ(profile->libraries.size(), 3u);
    // An artifact object whose keys are all null is still an artifact, equal to a
    // default-constructed one, while an artifact that is itself null is absent.
    EXPECT_EQ(profile->libraries[1].downloads->artifact, (ForgeArtifact{}));
    EXPECT_FALSE(profile->libraries[2].downloads->artifact);

    // Presence is what counts for a required key, so an empty mainClass parses.
    auto bare = parse_profile(R"({"id":"x","mainClass":""})");
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_TRUE(bare->libraries.empty()) << "absent libraries read as an empty list";
}

// A key with a default may be left out but may not be null: libraries and size are refused as
// null, unlike url or path above. With several faults the first one is reported, so {} names id
// and not mainClass.
TEST(ForgeProfileRead, shape_errors_name_the_first_fault) {
    struct Case {
        const char* why;
        const char* text;
        const char* error;
    } cases[] = {
        {"libraries null is a type error", R"({"id":"x","mainClass":"m","libraries":null})",
         "invalid type: null, expected a sequence"},
        {"size null is a type error",
         R"({"id":"x","mainClass":"m","libraries":[{"name":"a","downloads":{"artifact":{"size":null}}}]})",
         "invalid type: null, expected u64"},
        {"both required keys missing: id first", R"({})", "missing field `id`"},
        {"id without mainClass", R"({"id":"x"})", "missing field `mainClass`"},
        {"a known key twice", R"({"id":"x","mainClass":"a","mainClass":"b"})", "duplicate field `mainClass`"},
        {"a record given as a list", R"({"id":"x","mainClass":"m","libraries":[["a"]]})",
         "expected struct ForgeLibrary"},
        {"an argument list that is not a list", R"({"id":"x","mainClass":"m","arguments":{"game":{}}})",
         "invalid type: map, expected a sequence"},
        {"text after the object", R"({"id":"x","mainClass":"m"} x)", "trailing characters"},
    };
    for (const auto& c : cases) {
        auto profile = parse_profile(c.text);
        ASSERT_FALSE(profile.ok()) << c.why;
        // Matched as a substring, since the message can go on with the position of the fault.
        EXPECT_NE(profile.error().find(c.error), std::string::npos) << c.why << ": " << profile.error();
    }
}

TEST(ForgeProfileRead, argument_entries_are_generic_values_whose_repeated_keys_keep_the_last) {
    // The ban on repeated keys stops at the argument entries: value appears twice in one object
    // and the parse still succeeds. The later value replaces the earlier, and 7 and null add
    // nothing, so one argument is left.
    auto profile = parse_profile(R"({"id":"x","mainClass":"m",
        "arguments":{"game":[{"value":"first","value":"last"}, 7, null]}})");
    ASSERT_TRUE(profile.ok()) << profile.error();
    EXPECT_EQ(flatten_args(profile->arguments->game), (std::vector<std::string>{"last"}));
}

TEST(ForgeProfileRead, file_errors_and_parse_errors_carry_their_own_prefix) {
    test::TempDir temp;
    auto missing = read_profile(temp.path() / "none.json");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "read forge profile: No such file or directory (os error 2)");

    // The line feed puts mainClass on the second line, which the expected message has to name.
    test::write_text(temp.path() / "bad.json", "{\"id\":\"x\",\n\"mainClass\":5}");
    auto bad = neoforge::read_profile(temp.path() / "bad.json");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("parse forge profile: invalid type: integer `5`, expected a string at line 2", 0),
              0u)
        << bad.error();

    // In UTF-8 the byte E9 opens a three-byte sequence, and the quote after it is no continuation
    // byte. The encoding is judged as part of reading, hence the read prefix and not the parse
    // one.
    test::write_text(temp.path() / "latin1.json", "{\"id\":\"\xE9\",\"mainClass\":\"m\"}");
    auto latin1 = read_profile(temp.path() / "latin1.json");
    ASSERT_FALSE(latin1.ok());
    EXPECT_EQ(latin1.error(), "read forge profile: stream did not contain valid UTF-8");
}

// ---- flattening arguments -------------------------------------------------------------------

TEST(FlattenArgs, keeps_strings_and_allowed_values_and_drops_everything_else) {
    // The expectations assume a Linux host. In the mixed list B and C come from an allowed array
    // whose 7 is skipped, D needs osx, E has no rules, F has rules that are no array and so do not
    // guard it, and G has a rule without an action, which allows nothing. An empty rules array
    // allows, and a later disallow that matches takes back an earlier allow.
    struct Case {
        const char* why;
        const char* values;
        std::vector<std::string> expected;
    } cases[] = {
        {"the mixed list: strings, allowed arrays, unguarded values and non-array rules",
         R"(["A",
             {"rules":[{"action":"allow","os":{"name":"linux"}}],"value":["B",7,"C"]},
             {"rules":[{"action":"allow","os":{"name":"osx"}}],"value":"D"},
             5, null,
             {"value":"E"},
             {"rules":"ignored","value":"F"},
             {"rules":[{}],"value":"G"},
             {}])",
         {"A", "B", "C", "E", "F"}},
        {"an empty rules list allows", R"([{"rules":[],"value":"x"}])", {"x"}},
        {"a number or an object as value contributes nothing", R"([{"value":5},{"value":{"a":"b"}}])", {}},
        {"a disallow rule for linux drops the entry",
         R"([{"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}],"value":"x"}])", {}},
        {"a rule asking for a feature never applies",
         R"([{"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"}])", {}},
        {"placeholders are left as written", R"(["${version_name}"])", {"${version_name}"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flatten_args(values_of(c.values)), c.expected) << c.why;
}

// ---- where things are and come from ------------------------------------------------------------

ForgeLibrary library(std::optional<std::string> url, std::optional<ForgeArtifact> artifact) {
    ForgeLibrary lib{.name = "net.minecraftforge:fmlcore:1.20.1-47.2.0", .url = std::move(url), .downloads = {}};
    // Without an artifact, downloads stays unset, which is not the same input as downloads holding
    // no artifact.
    if (artifact)
        lib.downloads = ForgeLibraryDownloads{.artifact = std::move(artifact)};
    return lib;
}

TEST(ForgeLibraries, urls_prefer_a_non_empty_artifact_url_then_the_library_base_then_the_default) {
    // The Maven layout of the name: dots in the group become folders, then come artifact and
    // version, while the version keeps its dots.
    const std::string path = "net/minecraftforge/fmlcore/1.20.1-47.2.0/fmlcore-1.20.1-47.2.0.jar";
    const std::string def = "https://forge.example/maven";
    // Empty strings count differently by level: an empty artifact url falls through to the next
    // source, but an empty library url is used as the base, giving a URL that begins at the slash.
    // An artifact url is passed on untouched, query included, while a URL built from a name has ?
    // written as %3F and # as %23.
    struct Case {
        const char* why;
        ForgeLibrary library;
        std::string expected;
    } cases[] = {
        {"artifact url as given", library("https://ignored/", ForgeArtifact{.url = "https://x/y.jar?z"}),
         "https://x/y.jar?z"},
        {"an empty artifact url counts as absent", library(std::nullopt, ForgeArtifact{.url = ""}),
         def + "/" + path},
        {"no downloads: the default base", library(std::nullopt, std::nullopt), def + "/" + path},
        {"several trailing slashes become one", library("https://lib.example///", std::nullopt),
         "https://lib.example/" + path},
        {"an empty library url is still a base", library("", std::nullopt), "/" + path},
        {"a name cannot smuggle a query into the URL",
         ForgeLibrary{.name = "a:b:1?x#y", .url = "https://lib.example", .downloads = {}},
         "https://lib.example/a/b/1%3Fx%23y/b-1%3Fx%23y.jar"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forge_library_url(c.library, def), c.expected) << c.why;
    EXPECT_EQ(neoforge::library_url(library(std::nullopt, std::nullopt), "https://neo.example"),
              "https://neo.example/releases/" + path)
        << "NeoForge's default is its release repository";
}

TEST(ForgeLibraries, paths_come_from_the_artifact_or_the_name_and_never_leave_the_libraries) {
    const fsys::path root = "/cache/libraries";
    // An artifact path wins over the name, and the url plays no part in the location. Unlike an
    // empty url, an empty path does not count as absent: it is refused instead of falling back to
    // the Maven path. The name is checked too, since ..:..:.. would yield folders made of parent
    // steps.
    struct Case {
        const char* why;
        ForgeLibrary library;
        std::optional<fsys::path> expected;  // none: refused
    } cases[] = {
        {"artifact path", library(std::nullopt, ForgeArtifact{.path = "a/b.jar", .url = "https://x/other.jar"}),
         root / "a/b.jar"},
        {"artifact without path: maven path", library(std::nullopt, ForgeArtifact{}),
         root / "net/minecraftforge/fmlcore/1.20.1-47.2.0/fmlcore-1.20.1-47.2.0.jar"},
        {"a climbing artifact path", library(std::nullopt, ForgeArtifact{.path = "../../etc/passwd"}), std::nullopt},
        {"an absolute artifact path", library(std::nullopt, ForgeArtifact{.path = "/etc/passwd"}), std::nullopt},
        {"an empty artifact path names the folder itself", library(std::nullopt, ForgeArtifact{.path = ""}),
         std::nullopt},
        {"a climbing name", ForgeLibrary{.name = "..:..:..", .url = {}, .downloads = {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto path = forge_library_path(c.library, root);
        if (c.expected) {
            ASSERT_TRUE(path.ok()) << c.why << ": " << path.error();
            EXPECT_EQ(*path, *c.expected) << c.why;
        } else {
            ASSERT_FALSE(path.ok()) << c.why;
            EXPECT_EQ(path.error().rfind("refusing path", 0), 0u) << c.why << ": " << path.error();
        }
    }
}

TEST(ForgePaths, profiles_and_installers_are_named_from_versions_that_must_be_single_components) {
    const fsys::path root = "/cache";
    EXPECT_EQ(*forge_profile_path(root, "1.20.1", "47.2.0"),
              root / "versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json");
    EXPECT_EQ(*neoforge::neoforge_profile_path(root, "21.1.77"), root / "versions/neoforge-21.1.77/neoforge-21.1.77.json");
    // The URL builders return plain strings and escape what they are given, whereas the path
    // builders can refuse.
    EXPECT_EQ(forge_installer_url("https://f.example", "1.20.1", "47.2.0"),
              "https://f.example/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
    EXPECT_EQ(neoforge::installer_url("https://n.example", "21.1.77"),
              "https://n.example/releases/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar");
    EXPECT_EQ(forge_installer_url("https://f.example", "1.20.1", "47?x#y"),
              "https://f.example/net/minecraftforge/forge/1.20.1-47%3Fx%23y/forge-1.20.1-47%3Fx%23y-installer.jar")
        << "a version stays inside its URL segment";

    // The NUL row needs its explicit length of 4: built from the pointer alone, the string would
    // stop at the NUL and hold 47, a valid component.
    struct Case {
        const char* why;
        std::string mc;
        std::string version;
    } refused[] = {
        {"a slash", "1.20.1", "47/../../x"},
        {"a parent component", "..", "47.2.0"},
        {"a current-folder component", "1.20.1", "."},
        {"empty", "1.20.1", ""},
        {"a NUL byte", "1.20.1", std::string("47\0x", 4)},
    };
    for (const auto& c : refused) {
        auto path = forge_profile_path(root, c.mc, c.version);
        ASSERT_FALSE(path.ok()) << c.why;
        EXPECT_NE(path.error().find("not a single path component"), std::string::npos) << c.why << ": " << path.error();
        // The parent-component row has its fault in the game version, which NeoForge does not
        // take; its loader version is valid, so there is nothing to refuse.
        if (c.version != "47.2.0") {
            EXPECT_FALSE(neoforge::neoforge_profile_path(root, c.version).ok()) << c.why;
        }
    }
    EXPECT_TRUE(forge_profile_path(root, "1.20.1", "1..2").ok()) << "dots inside a name are harmless";
}

// ---- the output's tail -------------------------------------------------------------------------

TEST(InstallerOutput, the_tail_keeps_the_last_twenty_lines_without_line_ends) {
    std::string lines25;
    for (int i = 1; i <= 25; ++i)
        lines25 += "line " + std::to_string(i) + "\n";
    std::string expected25;
    for (int i = 6; i <= 25; ++i)
        expected25 += (i > 6 ? "\n" : "") + std::string("line ") + std::to_string(i);
    struct Case {
        const char* why;
        std::string output;
        std::string expected;
    } cases[] = {
        {"25 lines give lines 6 to 25", lines25, expected25},
        {"CR LF loses both characters", "a\r\nb\r\n", "a\nb"},
        {"a last line without a line feed counts", "a\nb", "a\nb"},
        {"an empty line inside is kept", "a\n\nb\n", "a\n\nb"},
        {"empty output gives nothing", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_tail(c.output), c.expected) << c.why;
}

TEST(InstallLocks, one_mutex_per_key_for_as_long_as_the_process_lives) {
    // Locks are compared by identity, as two layerings exclude each other just when their key
    // leads to the same mutex. The key carries the loader, and for Forge the game version too, so
    // unrelated installs do not wait for one another.
    auto a = install_lock("forge:1.20.1:47.2.0");
    EXPECT_EQ(a, install_lock("forge:1.20.1:47.2.0")) << "the same key meets the same mutex";
    EXPECT_NE(a, install_lock("forge:1.19.2:47.2.0")) << "the same Forge version on another game version";
    EXPECT_NE(a, install_lock("neoforge:47.2.0"));
    EXPECT_EQ(install_lock("neoforge:21.1.77"), install_lock("neoforge:21.1.77"));
}

}  // namespace
}  // namespace tw::forge
