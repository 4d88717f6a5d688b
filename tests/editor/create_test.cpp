// Creating plain, Fabric and Quilt instances: the folder name, the two files written, the
// loader version chosen from the metadata services (loopback fixtures) or taken as given.
#include <gtest/gtest.h>

#include "editor/create.h"
#include "editor/unicode_case.h"
#include "editor_fixture.h"
#include "support/fixture_server.h"

namespace tw::editor {
namespace {

using test::EditorSandbox;
using test::FixtureServer;
using test::Reply;
using test::slurp;
namespace fs = std::filesystem;

// Exercises create_vanilla_instance in a sandbox whose loader metadata comes from a loopback
// server, and the Unicode case helpers on their own. A test sets routes only where the loader
// version is left open, calls Fixture::create, and then reads the report and the two JSON files in
// the new folder. Instances pile up under one root within a test, so the cases need names that
// give different folders.
struct Fixture {
    EditorSandbox sandbox;
    FixtureServer server;
    // Built from `server`, so it has to be declared after it: members are initialised in the order
    // of declaration.
    Services services{.modrinth_api = server.url("/v2"),
                      .fabric_meta = server.url("/fabric/v2"),
                      .quilt_meta = server.url("/quilt/v3"),
                      .timeout = std::chrono::seconds(20)};

    Result<CreateVanillaReport> create(CreateVanillaOptions options) {
        return create_vanilla_instance(options, services);
    }
};

// Malformed JSON throws here, so a badly written file fails the test without a check of its own.
nlohmann::json file_json(const fs::path& path) { return nlohmann::json::parse(slurp(path)); }

TEST(CreateInstance, a_fabric_instance_with_a_given_loader_version_needs_no_request) {
    Fixture f;
    // The blanks around the name are trimmed and the loader is lower-cased, as the folder `My Pack
    // (fabric)` and the reply show.
    auto report = f.create({.name = "  My Pack  ", .mc_version = "1.20.1", .loader = "Fabric", .loader_version = "0.15.11"});
    ASSERT_TRUE(report.ok()) << report.error();
    const fs::path dir = f.sandbox.instances() / "My Pack (fabric)";
    EXPECT_EQ(to_json(*report).dump(), R"({"instancePath":")" + dir.string() +
                                           R"(","packName":"My Pack","minecraftVersion":"1.20.1","loader":"fabric 0.15.11"})");
    EXPECT_EQ(f.server.request_count(), 0u);
    EXPECT_TRUE(fs::is_directory(dir / "mods"));

    // Kept as text, because the layout is checked as well as the values: an indent of two spaces,
    // sorted keys and no newline at the end.
    const std::string meta_text = slurp(dir / "tarnwick-pack.json");
    nlohmann::json meta = nlohmann::json::parse(meta_text);
    // The one value that differs from run to run. It is checked to be a string of digits and then
    // spliced into the expected text, so everything else can be compared exactly.
    const std::string installed_at = meta["installed_at"];
    EXPECT_FALSE(installed_at.empty());
    EXPECT_EQ(installed_at.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(meta_text, "{\n  \"fabric\": \"0.15.11\",\n  \"format_version\": 1,\n  \"installed_at\": \"" + installed_at +
                             "\",\n  \"minecraft\": \"1.20.1\",\n  \"slug\": \"fabric-1.20.1\",\n  \"title\": \"My Pack\"\n}");
    EXPECT_EQ(slurp(dir / ".tarnwick" / "modrinth.index.json"),
              "{\n  \"dependencies\": {\n    \"minecraft\": \"1.20.1\"\n  },\n  \"files\": [],\n  \"formatVersion\": 1,\n"
              "  \"game\": \"minecraft\",\n  \"name\": \"My Pack\",\n  \"versionId\": \"1.0.0\"\n}");

    // The folder name holds the loader but not its version, so asking for 0.16 leads to the same
    // folder and is refused instead of changing the loader in place.
    auto again = f.create({.name = "My Pack", .mc_version = "1.20.1", .loader = "fabric", .loader_version = "0.16"});
    EXPECT_EQ(again.ok() ? "created" : again.error(), "Instance folder already exists: " + dir.string());
    EXPECT_EQ(file_json(dir / "tarnwick-pack.json")["fabric"], "0.15.11") << "the first instance is untouched";
}

TEST(CreateInstance, display_and_folder_names) {
    Fixture f;
    struct Case {
        const char* reason;
        CreateVanillaOptions options;
        std::string pack_name;
        std::string folder;
    };
    // With the 9 bytes of ` (fabric)` this would make 259 bytes, over the 255 that a file name
    // commonly may have; the name is cut to 246 so that the suffix survives.
    const std::string long_name(250, 'n');
    const std::string accented = "\xC3\xA9";  // é, two bytes
    // The suffix ` (vanilla)` takes 10 bytes and leaves 245, an odd number. As each character here
    // has two bytes, the cut goes down to 244, or 122 whole characters.
    std::string accents;
    while (accents.size() < 300) accents += accented;
    // Cleaning and cutting affect the folder alone; the pack name keeps `///` and the full 250
    // bytes. For `../../x` just the slashes are removed, and the dots left over are harmless
    // within one component. The Fabric and Quilt cases give a loader version so that no request is
    // needed.
    const Case cases[] = {
        {"empty name: the loader and version", {.name = "", .mc_version = "1.21.4"}, "Vanilla 1.21.4",
         "Vanilla 1.21.4 (vanilla)"},
        {"white space only counts as empty", {.name = "\xE3\x80\x80 \t", .mc_version = "1.20", .loader = "QUILT", .loader_version = "1"},
         "Quilt 1.20", "Quilt 1.20 (quilt)"},
        {"only removed characters: loader and version", {.name = "///", .mc_version = "1.21.4"}, "///",
         "vanilla-1.21.4"},
        {"a separator in the version cannot leave the root", {.name = "", .mc_version = "../../x"}, "Vanilla ../../x",
         "Vanilla ....x (vanilla)"},
        {"a 250-byte name is cut so the suffix fits one component",
         {.name = long_name, .mc_version = "1", .loader = "fabric", .loader_version = "1"}, long_name,
         std::string(246, 'n') + " (fabric)"},
        {"the cut keeps whole characters", {.name = accents, .mc_version = "1"}, accents,
         accents.substr(0, 244) + " (vanilla)"},
    };
    for (const Case& c : cases) {
        auto report = f.create(c.options);
        ASSERT_TRUE(report.ok()) << c.reason << ": " << report.error();
        EXPECT_EQ(report->pack_name, c.pack_name) << c.reason;
        EXPECT_EQ(report->instance_path, (f.sandbox.instances() / c.folder).string()) << c.reason;
        EXPECT_LE(fs::path(report->instance_path).filename().string().size(), 255u) << c.reason;
        EXPECT_TRUE(fs::is_directory(report->instance_path)) << c.reason;
        EXPECT_EQ(file_json(fs::path(report->instance_path) / "tarnwick-pack.json")["title"], c.pack_name) << c.reason;
    }
    // Made by the first case above. A vanilla instance has no loader key at all, not even an empty
    // one.
    const nlohmann::json vanilla = file_json(f.sandbox.instances() / "Vanilla 1.21.4 (vanilla)" / "tarnwick-pack.json");
    EXPECT_FALSE(vanilla.contains("fabric") || vanilla.contains("quilt") || vanilla.contains("forge"));
}

TEST(CreateInstance, unsupported_loaders_are_refused_after_the_root_exists) {
    Fixture f;
    struct Case {
        std::string loader;
        std::string shown;
    };
    // The loader is lower-cased but not trimmed, unlike the name, so `FABRIC ` with its blank is
    // not recognised. An explicitly empty loader is refused too and does not fall back to vanilla.
    const Case cases[] = {
        {"forge", "forge"}, {"NeoForge", "neoforge"}, {"FABRIC ", "fabric "}, {"", ""},
        // Full Unicode lower-casing: a dotted capital I becomes i and a combining dot.
        {"VANİLLA", "vani\xCC\x87lla"},
    };
    for (const Case& c : cases) {
        auto report = f.create({.name = "X", .mc_version = "1.20.1", .loader = c.loader});
        EXPECT_EQ(report.ok() ? "created" : report.error(),
                  "Loader '" + c.shown + "' not supported in instance creator \xE2\x80\x94 Forge / NeoForge packs come from Browse for now.");
    }
    EXPECT_TRUE(fs::is_directory(f.sandbox.instances()));
    // The instances root is created before the loader is checked, but no refused request may leave
    // a folder in it.
    EXPECT_TRUE(fs::is_empty(f.sandbox.instances()));
}

TEST(CreateInstance, chooses_the_loader_version_from_the_services_lists) {
    Fixture f;
    // The stable entry stands second, so taking the first one blindly would give 0.16.0 and fail.
    f.server.route("GET", "/fabric/v2/versions/loader/1.20.1",
                   Reply::json(R"([{"loader":{"version":"0.16.0","stable":false}},{"loader":{"version":"0.15.11","stable":true}}])"));
    // No entry is marked stable, and the first lacks the flag altogether; a missing flag must
    // count as not stable and not as an error.
    f.server.route("GET", "/fabric/v2/versions/loader/1.19",
                   Reply::json(R"([{"loader":{"version":"0.14.0"}},{"loader":{"version":"0.13.0","stable":false}}])"));
    // These entries have no stable flag, so the choice rests on the version text: 0.26.0-beta.1 is
    // passed over and 0.25.0 is the first without a beta or rc mark.
    f.server.route("GET", "/quilt/v3/versions/loader/1.20.1",
                   Reply::json(R"([{"loader":{"version":"0.26.0-beta.1"}},{"loader":{"version":"0.25.0"}},{"loader":{"version":"0.24.0-rc.2"}}])"));
    f.server.route("GET", "/quilt/v3/versions/loader/1.18 pre/1",
                   Reply::json(R"([{"loader":{"version":"0.26.0-beta.1"}}])"));
    f.server.route("GET", "/fabric/v2/versions/loader/2.0", Reply::json("[]"));
    f.server.route("GET", "/quilt/v3/versions/loader/2.0", Reply::text("down", 503));

    struct Case {
        const char* reason;
        std::string loader;
        std::string mc;
        std::string expected;  // the reply's loader, or the error
    };
    const Case cases[] = {
        {"fabric: the first stable", "fabric", "1.20.1", "fabric 0.15.11"},
        {"fabric: none stable, the first", "fabric", "1.19", "fabric 0.14.0"},
        {"quilt: the first neither beta nor rc", "quilt", "1.20.1", "quilt 0.25.0"},
        {"quilt: only a beta, and the version is one encoded path segment", "quilt", "1.18 pre/1",
         "quilt 0.26.0-beta.1"},
        {"an empty list", "fabric", "2.0", "No Fabric loader versions available for Minecraft 2.0"},
        {"a failure status", "quilt", "2.0", "quilt loader http: HTTP status 503 Service Unavailable"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // An empty loader version counts as not given and sends the call to the metadata service.
        auto report = f.create({.name = "i" + std::to_string(n++), .mc_version = c.mc, .loader = c.loader, .loader_version = ""});
        EXPECT_EQ(report.ok() ? report->loader.value_or("null") : report.error(), c.expected) << c.reason;
    }
    // The route above is written with the decoded path, so its match alone proves nothing about
    // the encoding; the raw request target does.
    bool encoded = false;
    for (const auto& request : f.server.requests())
        encoded = encoded || request.target == "/quilt/v3/versions/loader/1.18%20pre%2F1";
    EXPECT_TRUE(encoded);

    // i2 is the third case, numbered from 0: Quilt on 1.20.1. The loader version is recorded in
    // tarnwick-pack.json only, while the index lists just Minecraft among its dependencies.
    const nlohmann::json quilt = file_json(f.sandbox.instances() / "i2 (quilt)" / "tarnwick-pack.json");
    EXPECT_EQ(quilt["quilt"], "0.25.0");
    EXPECT_FALSE(quilt.contains("fabric"));
    const nlohmann::json index = file_json(f.sandbox.instances() / "i2 (quilt)" / ".tarnwick" / "modrinth.index.json");
    EXPECT_EQ(index["dependencies"].dump(), R"({"minecraft":"1.20.1"})");
    EXPECT_FALSE(fs::exists(f.sandbox.instances() / "i4 (fabric)")) << "a failed choice creates no folder";
}

TEST(CreateInstance, a_dangling_link_at_the_folder_name_counts_as_existing) {
    Fixture f;
    // Nothing has created the root yet in this test, and the link needs a parent folder.
    fs::create_directories(f.sandbox.instances());
    fs::create_symlink(f.sandbox.root() / "elsewhere", f.sandbox.instances() / "Taken (vanilla)");
    auto report = f.create({.name = "Taken", .mc_version = "1"});
    EXPECT_EQ(report.ok() ? "created" : report.error(),
              "Instance folder already exists: " + (f.sandbox.instances() / "Taken (vanilla)").string());
    // Creating the instance through the link would have made this folder outside the instances
    // root.
    EXPECT_FALSE(fs::exists(f.sandbox.root() / "elsewhere"));
}

}  // namespace
}  // namespace tw::editor

namespace tw::editor {
namespace {

TEST(UnicodeCase, full_mappings_that_change_length_and_context) {
    EXPECT_EQ(capitalize("vanilla"), "Vanilla");
    // The literal is split before the `a` because that letter is a hex digit and would otherwise
    // be read as part of the escape.
    EXPECT_EQ(capitalize("\xC3\x9F" "a"), "SSa");  // ß upper-cases to two letters
    EXPECT_EQ(capitalize(""), "");
    EXPECT_EQ(to_lower_unicode("FABRIC"), "fabric");
    // The last letter becomes the final form of sigma (CF 82) and not the ordinary one (CF 83), so
    // the mapping has to look at a letter's place in the word.
    EXPECT_EQ(to_lower_unicode("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");  // final sigma
}

}  // namespace
}  // namespace tw::editor
