// The service base addresses: built in from the build settings, overridable only in test
// builds, and shaped the way the code that appends fixed paths expects.
#include "platform/endpoints/endpoints.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tw::endpoints {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

TEST(Endpoints, every_key_has_an_http_base_under_its_own_name) {
    for (Key key : kAllKeys) {
        std::string base(built_in(key));
        EXPECT_THAT(base, ::testing::MatchesRegex("https?://.+")) << key_name(key);
        EXPECT_NE(key_name(key), "?");
    }
    EXPECT_EQ(key_name(Key::VERSION_MANIFEST), "VERSION_MANIFEST");
    EXPECT_EQ(key_name(Key::AVATAR), "AVATAR");
}

// url() joins base and path with nothing in between, so the end of each base is part of its
// contract. Only the suffix is compared, which leaves the host free to change without touching
// this table.
TEST(Endpoints, bases_keep_the_shape_that_the_fixed_paths_are_appended_to) {
    struct Case {
        const char* reason;
        Key key;
        const char* ends_with;
    };
    const Case cases[] = {
        {"Fabric loader lists live under the version 2 API", Key::FABRIC_META, "/v2"},
        {"Quilt loader lists live under the version 3 API", Key::QUILT_META, "/v3"},
        {"the Fabric default repository ends in a slash, which is not trimmed", Key::MAVEN_CENTRAL,
         "/maven2/"},
        {"the Quilt default repository is its release root", Key::QUILT_MAVEN,
         "/repository/release/"},
        {"the mod platform API is version 2", Key::MODRINTH_API, "/v2"},
    };
    for (const auto& c : cases) EXPECT_THAT(std::string(built_in(c.key)), EndsWith(c.ends_with)) << c.reason;
    // These bases are followed by paths such as "/mc/game/version_manifest_v2.json", so a trailing
    // slash here would put "//" in the middle of the address.
    for (Key key : {Key::FORGE_MAVEN, Key::NEOFORGE_MAVEN, Key::PANEL, Key::VERSION_MANIFEST,
                    Key::ASSETS, Key::MS_IDENTITY, Key::XBL_AUTH, Key::XSTS_AUTH,
                    Key::MC_SERVICES, Key::AVATAR})
        EXPECT_THAT(std::string(built_in(key)), ::testing::Not(EndsWith("/")))
            << key_name(key) << " is followed by a path that starts with a slash";
}

// The comparison is with built_in() rather than get(), so an override set in the environment
// cannot affect the result.
TEST(Endpoints, the_web_build_reads_the_same_values_from_endpoints_env) {
    std::ifstream in(std::string(TW_BINARY_DIR) + "/endpoints.env");
    ASSERT_TRUE(in) << "endpoints.env is written at configure time";
    std::stringstream text;
    text << in.rdbuf();
    for (Key key : kAllKeys) {
        // The closing newline pins the end of the value. Without it, a base ending in "/v2" would
        // also be found in a line that ends in "/v2/".
        std::string line = "TARNWICK_URL_" + std::string(key_name(key)) + "=" +
                           std::string(built_in(key)) + "\n";
        EXPECT_THAT(text.str(), HasSubstr(line));
    }
}

TEST(Endpoints, url_appends_the_path_verbatim_and_host_of_finds_the_authority) {
    // The expected text starts from get(), not built_in(), so the check holds in a test build
    // whose base has been overridden as well.
    EXPECT_EQ(url(Key::VERSION_MANIFEST, "/mc/game/version_manifest_v2.json"),
              get(Key::VERSION_MANIFEST) + "/mc/game/version_manifest_v2.json");
    struct Case {
        const char* base;
        const char* host;
    };
    // The cases cover what host_of keeps and drops: a port stays, while user information, path,
    // query and fragment go. Text without a scheme is taken as starting with the host.
    const Case cases[] = {
        {"https://cdn.modrinth.com", "cdn.modrinth.com"},
        {"http://127.0.0.1:4000/x/y", "127.0.0.1:4000"},
        {"https://user@host.example/p?q#f", "host.example"},
        {"cdn.example", "cdn.example"},
    };
    for (const auto& c : cases) EXPECT_EQ(host_of(c.base), c.host) << c.base;
}

TEST(Endpoints, override_documents_map_known_keys_to_http_bases_and_nothing_else) {
    auto good = parse_overrides(
        R"({"VERSION_MANIFEST":"http://127.0.0.1:5000","MODRINTH_API":"http://127.0.0.1:5001/v2"})");
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(good->at(Key::VERSION_MANIFEST), "http://127.0.0.1:5000");
    EXPECT_EQ(good->at(Key::MODRINTH_API), "http://127.0.0.1:5001/v2");
    // Two keys in the document give exactly two entries, so keys it does not name are left out of
    // the result instead of being filled in with built-in bases.
    EXPECT_EQ(good->size(), 2u);

    struct Case {
        const char* reason;
        const char* text;
        const char* error;
    };
    // Each document must be refused as a whole, and where a key is at fault the message has to
    // name it.
    const Case cases[] = {
        {"a misspelt key would silently reach the real service", R"({"VERSION_MANIFES":"http://x"})",
         "unknown endpoint key VERSION_MANIFES"},
        {"bases are text", R"({"ASSETS":5})", "endpoint ASSETS must be a string"},
        {"only http and https", R"({"ASSETS":"file:///etc"})",
         "endpoint ASSETS must be an http or https URL"},
        {"the document is one object", R"(["ASSETS"])", "expected a JSON object"},
        {"malformed JSON", R"({"ASSETS":)", "not a JSON document"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_overrides(c.text);
        // This has to be an ASSERT, because error() on the next line is only meaningful once
        // parsing has failed.
        ASSERT_FALSE(parsed.ok()) << c.reason;
        EXPECT_THAT(parsed.error(), HasSubstr(c.error)) << c.reason;
    }
}

// Five overrides go in and three come out: VERSION_MANIFEST and MS_IDENTITY are dropped, and the
// remaining keys turn into their text names.
TEST(Endpoints, the_page_is_handed_only_the_services_it_calls_itself) {
    const std::map<Key, std::string> overrides = {
        {Key::VERSION_MANIFEST, "http://127.0.0.1:1"}, {Key::MS_IDENTITY, "http://127.0.0.1:2"},
        {Key::MODRINTH_API, "http://127.0.0.1:3/v2"},  {Key::MODRINTH_CDN, "http://127.0.0.1:4"},
        {Key::AVATAR, "http://127.0.0.1:5"},
    };
    const std::map<std::string, std::string> expected = {
        {"MODRINTH_API", "http://127.0.0.1:3/v2"},
        {"MODRINTH_CDN", "http://127.0.0.1:4"},
        {"AVATAR", "http://127.0.0.1:5"},
    };
    EXPECT_EQ(page_entries(overrides), expected);
    // No overrides gives an empty map, not the built-in bases.
    EXPECT_TRUE(page_entries({}).empty());
#ifndef TARNWICK_AUTOMATION
    EXPECT_TRUE(page_overrides().empty()) << "release builds never hand the page addresses";
#endif
}

#ifdef TARNWICK_AUTOMATION
// GoogleTest runs suites named *DeathTest ahead of the others. That order matters because a forked
// child inherits what its parent has already loaded, and the Endpoints tests call get().
TEST(EndpointsDeathTest, test_builds_hand_the_page_the_overrides_of_its_own_services) {
    test::TempDir dir;
    const auto file = dir / "endpoints.json";
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the child reads it.
    std::ofstream(file) << R"({"ASSETS":"http://127.0.0.1:9","PANEL":"http://127.0.0.1:8"})";
    EXPECT_EXIT(
        {
            ::setenv("TARNWICK_TEST_ENDPOINTS", file.c_str(), 1);
            auto handed = page_overrides();
            bool only_panel = handed.size() == 1 && handed["PANEL"] == "http://127.0.0.1:8";
            std::exit(only_panel ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// get() reads the file once per process, so each case runs in a child of its own.
TEST(EndpointsDeathTest, test_builds_take_bases_from_the_file_named_by_the_environment) {
    test::TempDir dir;
    const auto file = dir / "endpoints.json";
    std::ofstream(file) << R"({"ASSETS":"http://127.0.0.1:9/objects"})";
    EXPECT_EXIT(
        {
            ::setenv("TARNWICK_TEST_ENDPOINTS", file.c_str(), 1);
            bool overridden = get(Key::ASSETS) == "http://127.0.0.1:9/objects";
            bool others_kept = get(Key::PANEL) == built_in(Key::PANEL);
            std::exit(overridden && others_kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EndpointsDeathTest, a_broken_override_file_stops_a_test_build_instead_of_going_online) {
    test::TempDir dir;
    const auto file = dir / "endpoints.json";
    std::ofstream(file) << R"({"ASSET":"http://127.0.0.1:9"})";
    // The text is a pattern searched for in the child's stderr, so the process has to die with
    // this message and not for some other reason.
    EXPECT_DEATH(
        {
            ::setenv("TARNWICK_TEST_ENDPOINTS", file.c_str(), 1);
            (void)get(Key::ASSETS);
        },
        "unknown endpoint key ASSET");
    // A second child starts with nothing loaded, so it attempts its own read. The file
    // missing.json is never created, which makes this the unreadable case.
    EXPECT_DEATH(
        {
            ::setenv("TARNWICK_TEST_ENDPOINTS", (dir / "missing.json").c_str(), 1);
            (void)get(Key::ASSETS);
        },
        "cannot read");
}
#endif

}  // namespace
}  // namespace tw::endpoints
