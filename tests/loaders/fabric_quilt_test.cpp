/*
 * Checks how a Fabric or Quilt loader is laid over an already resolved vanilla game: choosing a
 * loader version, building library URLs, then fetching the profile and its libraries. The first
 * tests call the choice, parse and URL functions directly with tables of cases. The ProfileLayer
 * tests run once per Flavor against a local fixture server that plays both the metadata service
 * and the repositories, and compare the returned Resolved, the progress events and the logged
 * requests. Routes have to be in place before run is called, because the layer sends its requests
 * during that call.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "fabric/layer.h"
#include "fabric/loader_list.h"
#include "fabric/profile.h"
#include "loaders/loader_test_support.h"
#include "support/temp_dir.h"
#include "mojang/http.h"
#include "platform/digest/sha1.h"
#include "quilt/quilt.h"
#include "support/fixture_server.h"

namespace tw {
namespace {

namespace fsys = std::filesystem;
using fabric::FabricLibrary;
using fabric::LoaderEntry;
using test::Ev;
using test::Reply;

// Keeps the rows in the order given, as a service would send them. The order is part of each case,
// because both choice rules fall back to the first entry.
std::vector<LoaderEntry> list_of(std::initializer_list<std::pair<const char*, bool>> rows) {
    std::vector<LoaderEntry> out;
    for (const auto& [version, stable] : rows)
        out.push_back({{version, stable}});
    return out;
}

// ---- choosing a loader version ----------------------------------------------------------

TEST(LoaderChoice, fabric_takes_the_first_stable_entry_else_the_first_and_nothing_from_an_empty_list) {
    struct Case {
        const char* why;
        std::vector<LoaderEntry> list;
        std::optional<std::string> expected;
    } cases[] = {
        {"the first stable entry wins even behind unstable ones",
         list_of({{"0.16.0", false}, {"0.15.9", false}, {"0.15.8", true}, {"0.15.7", true}}), "0.15.8"},
        {"no stable entry: the service's first", list_of({{"0.16.0", false}, {"0.15.9", false}}), "0.16.0"},
        {"an empty list has no choice", {}, std::nullopt},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the why text tells which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(fabric::pick_stable_loader(c.list), c.expected) << c.why;
}

// The two rules can disagree on one list: with 0.19.4 unstable before 0.19.3 stable, Quilt takes
// 0.19.4 because its text has neither marker, where the Fabric rule would take 0.19.3 for its
// flag.
TEST(LoaderChoice, quilt_skips_versions_marked_beta_or_rc_by_case_sensitive_text_only) {
    struct Case {
        const char* why;
        std::vector<LoaderEntry> list;
        std::optional<std::string> expected;
    } cases[] = {
        {"beta and rc are passed over",
         list_of({{"0.20.0-beta.9", true}, {"0.19.3-rc.1", true}, {"0.19.2", false}}), "0.19.2"},
        {"every entry a pre-release: the first", list_of({{"0.20.0-beta.9", false}, {"0.19.3-rc.1", true}}),
         "0.20.0-beta.9"},
        {"RC in capitals is a release (the test is case-sensitive)",
         list_of({{"0.20.0-beta.1", false}, {"0.19.3-RC1", false}}), "0.19.3-RC1"},
        {"the stable flag is not looked at", list_of({{"0.19.4", false}, {"0.19.3", true}}), "0.19.4"},
        {"an empty list has no choice", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quilt::pick_latest_loader(c.list), c.expected) << c.why;
}

// An entry without a stable key counts as unstable, so the Fabric rule can pick it only as the
// first entry of a list with no stable one. Extra keys such as separator and intermediary do not
// make the parse fail.
TEST(LoaderChoice, list_records_default_stable_to_false_and_refuse_repeated_or_missing_keys) {
    auto list = fabric::parse_loader_list(R"([{"loader":{"version":"1","separator":"."},"intermediary":{}}])");
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->at(0).loader, (fabric::LoaderVersion{"1", false}));

    struct Case {
        const char* why;
        const char* text;
        const char* error;
    } cases[] = {
        {"a known key twice", R"([{"loader":{"version":"1","version":"2"}}])", "duplicate field `version`"},
        {"no version", R"([{"loader":{"stable":true}}])", "missing field `version`"},
        {"not a list", R"({"loader":{"version":"1"}})", "invalid type: map, expected a sequence"},
    };
    // Only a part of each message is compared, so the parser may put other text around it, but the
    // quoted phrases themselves must stay as they are.
    for (const auto& c : cases) {
        auto parsed = fabric::parse_loader_list(c.text);
        ASSERT_FALSE(parsed.ok()) << c.why;
        EXPECT_NE(parsed.error().find(c.error), std::string::npos) << c.why << ": " << parsed.error();
    }
}

// ---- library URLs -------------------------------------------------------------------------

std::string fabric_rule(const FabricLibrary& library, std::string_view repository) {
    // This wrapper and the next give both rules one signature, so that a single table can hold
    // either in its std::function column.
    return fabric::fabric_library_url(library, repository);
}
std::string quilt_rule(const FabricLibrary& library, std::string_view repository) {
    return quilt::library_url(library, repository);
}

// Quilt first removes all trailing slashes and then adds one, while Fabric only adds a slash where
// none ends the base. A missing url and an empty one differ: the first selects the default
// repository, the second yields a bare "/" before the path.
TEST(LibraryUrls, fabric_adds_one_slash_unless_present_and_quilt_trims_every_trailing_slash) {
    // The path follows from the coordinate group:artifact:version. Dots in the group become
    // slashes, then come artifact and version as directories, then artifact-version.jar; dots in
    // the version stay, as in 0.15.0.
    const std::string path = "net/fabricmc/loader/0.15.0/loader-0.15.0.jar";
    auto lib = [](std::optional<std::string> url) {
        return FabricLibrary{.name = "net.fabricmc:loader:0.15.0", .url = std::move(url), .sha1 = {}};
    };
    struct Case {
        const char* why;
        std::function<std::string(const FabricLibrary&, std::string_view)> rule;
        FabricLibrary library;
        std::string expected;
    } cases[] = {
        {"fabric: base with its slash", fabric_rule, lib("https://m.example/"),
         "https://m.example/" + path},
        {"fabric: base without a slash gets one", fabric_rule, lib("https://m.example"),
         "https://m.example/" + path},
        {"fabric: two slashes are kept", fabric_rule, lib("https://m.example//"),
         "https://m.example//" + path},
        {"fabric: no url means the default repository", fabric_rule, lib(std::nullopt),
         "https://central.example/maven2/" + path},
        {"fabric: an empty url is a base of its own", fabric_rule, lib(""), "/" + path},
        {"quilt: several slashes become one", quilt_rule, lib("https://q.example///"),
         "https://q.example/" + path},
        {"quilt: no slash gets one", quilt_rule, lib("https://q.example"), "https://q.example/" + path},
        {"quilt: the default repository is trimmed too", quilt_rule, lib(std::nullopt),
         "https://central.example/maven2/" + path},
        {"a plus in a real coordinate reaches the repository unchanged", fabric_rule,
         FabricLibrary{.name = "net.fabricmc:sponge-mixin:0.13+mixin", .url = "https://m.example/", .sha1 = {}},
         "https://m.example/net/fabricmc/sponge-mixin/0.13+mixin/sponge-mixin-0.13+mixin.jar"},
        {"query, fragment and escape characters cannot change what is asked for", quilt_rule,
         FabricLibrary{.name = "a:b?x=1#f:1%2F..", .url = "https://q.example", .sha1 = {}},
         "https://q.example/a/b%3Fx=1%23f/1%252F../b%3Fx=1%23f-1%252F...jar"},
    };
    // The default repository is passed with a trailing slash, which is what makes the Quilt
    // default case a test of trimming. In the escape case "?" becomes %3F, "#" becomes %23 and "%"
    // itself becomes %25, so "1%2F.." turns into "1%252F..". The three dots at the end of the file
    // name are two from the version and one from ".jar".
    for (const auto& c : cases)
        EXPECT_EQ(c.rule(c.library, "https://central.example/maven2/"), c.expected) << c.why;
}

// ---- the layers against a fixture service ----------------------------------------------------

// What differs between the Fabric and the Quilt layer, for the tests that run both.
struct Flavor {
    const char* name;  // "Fabric" / "Quilt"
    // Starts the error messages, in lower case, while name is used in progress texts and in the
    // message about an empty list.
    const char* prefix;
    const char* meta_root;  // path of the metadata root on the fixture server
    // Arguments in order: sink, session, game version, loader version, the resolved vanilla game
    // and the options. An empty loader version asks the layer to choose one from the list.
    std::function<Result<mc_install::Resolved>(EventSink&, std::string_view, std::string_view,
                                               std::string_view, mc_install::Resolved,
                                               const fabric::ProfileLayerOptions&)>
        ensure;
    const char* picked_from_list;  // which version of kList each rule takes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Flavor.
// Without it a failing test would show the parameter as raw bytes.
void PrintTo(const Flavor& flavor, std::ostream* out) { *out << flavor.name; }

// Fabric takes 0.3.0 (the first stable one); Quilt 0.2.0 (the first without beta/rc).
const char* kList = R"([{"loader":{"version":"0.4.0-beta.1","stable":false}},
                        {"loader":{"version":"0.2.0","stable":false}},
                        {"loader":{"version":"0.3.0","stable":true}}])";

// Gives ensure_fabric the exact shape of the ensure field; run_quilt does the same for Quilt. The
// resolved game comes in by value and is moved on, so the caller's expected copy is never shared
// with the layer.
Result<mc_install::Resolved> run_fabric(EventSink& sink, std::string_view session, std::string_view game,
                                        std::string_view loader, mc_install::Resolved resolved,
                                        const fabric::ProfileLayerOptions& options) {
    return fabric::ensure_fabric(sink, session, game, loader, std::move(resolved), options);
}
Result<mc_install::Resolved> run_quilt(EventSink& sink, std::string_view session, std::string_view game,
                                       std::string_view loader, mc_install::Resolved resolved,
                                       const fabric::ProfileLayerOptions& options) {
    return quilt::ensure_quilt(sink, session, game, loader, std::move(resolved), options);
}

// Each row runs the whole ProfileLayer suite once. The last column has to agree with kList and the
// loader's own rule: after a change to kList, work out both versions again.
const Flavor kFlavors[] = {
    {"Fabric", "fabric", "/fabric/v2", run_fabric, "0.3.0"},
    {"Quilt", "quilt", "/quilt/v3", run_quilt, "0.2.0"},
};

// GoogleTest builds a new fixture for each test, so the cache directory, the server's request log
// and the recorded events start afresh every time. Within one test they carry over from one run to
// the next.
class ProfileLayer : public ::testing::TestWithParam<Flavor> {
protected:
    test::TempDir temp;
    test::FixtureServer server;
    // Must stay declared after temp: members are initialized in declaration order, and this one
    // reads temp.
    fsys::path cache = temp.path() / "cache";
    RecordingEventSink sink;
    // profile() puts the digest of these bytes into the library's sha1 and serve() sends the same
    // bytes, so the signature matches as long as both read this field.
    std::string signed_body = "loader library bytes";

    const Flavor& flavor() const { return GetParam(); }
    std::string meta(std::string_view path) const { return std::string(flavor().meta_root) + std::string(path); }

    // Both bases lead to the fixture server. A library without its own url is requested below
    // /default-repo/, so the logged paths show which repository the layer chose.
    fabric::ProfileLayerOptions options() const {
        return {.cache_root = cache,
                .meta_base = server.url(flavor().meta_root),
                .maven_base = server.url("/default-repo/"),
                .client = std::nullopt};
    }

    // A profile with a signed library on its own repository and an unsigned one from the
    // default repository.
    nlohmann::json profile() const {
        // In these brace lists, a list made up only of pairs that begin with a string becomes a
        // JSON object, and other lists become arrays. The second library is therefore an object
        // with one key, and each argument list is an array with one string.
        return {{"id", "loader-1.0"},
                {"inheritsFrom", "1.0"},
                {"mainClass", "net.loader.Knot"},
                {"libraries",
                 {{{"name", "net.loader:core:1.0"}, {"url", server.url("/own-repo/")},
                   {"sha1", digest::sha1_hex(signed_body)}},
                  {{"name", "org.ow2:asm:9.6"}}}},
                {"arguments", {{"jvm", {"-Dloader.jvm=1"}}, {"game", {"--loaderGame"}}}}};
    }

    // The profile is routed for loader_version alone, so a layer that picks another version from
    // the list asks for a path that was not set up here. Calling it does not by itself cause a
    // request.
    void serve(const std::string& loader_version, const std::string& profile_text) {
        server.route("GET", meta("/versions/loader/1.0"), Reply::json(kList));
        server.route("GET", meta("/versions/loader/1.0/" + loader_version + "/profile/json"),
                     Reply::json(profile_text));
        server.route("GET", "/own-repo/net/loader/core/1.0/core-1.0.jar", Reply::text(signed_body));
        server.route("GET", "/default-repo/org/ow2/asm/9.6/asm-9.6.jar", Reply::text("asm bytes"));
    }

    // Paths in the order the server logged them, so comparing the whole vector checks both the
    // order and the absence of extra requests.
    std::vector<std::string> paths_requested() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            out.push_back(r.path);
        return out;
    }

    // Session "s1" and game "1.0" are fixed because the routes and the progress checks use them.
    // Each call starts from a new vanilla game but the same cache, so a second call finds the
    // libraries that the first one stored.
    Result<mc_install::Resolved> run(std::string_view loader_version) {
        return flavor().ensure(sink, "s1", "1.0", loader_version, test::vanilla_resolved(cache), options());
    }
};

TEST_P(ProfileLayer, a_given_loader_version_skips_the_list_and_extends_the_installed_version) {
    serve("0.9.0", profile().dump());
    auto result = run("0.9.0");
    ASSERT_TRUE(result.ok()) << result.error();

    const std::string name = flavor().name;
    // Fetching the profile counts as step 0 of 1. Once the profile is read, the total becomes its
    // number of libraries, and each event gives the libraries finished so far with the name of the
    // one in hand: 0 of 2, 1 of 2, then 2 of 2 when ready.
    EXPECT_EQ(test::progress_of(sink, "s1"),
              (std::vector<Ev>{{"modloader", 0, 1, "Fetching " + name + " loader 0.9.0"},
                               {"modloader", 0, 2, "net.loader:core:1.0"},
                               {"modloader", 1, 2, "org.ow2:asm:9.6"},
                               {"modloader", 2, 2, name + " loader ready"}}));
    // The list path is routed but must not appear. The profile comes first because it names the
    // libraries, which are then fetched in profile order; fetching them in parallel could break
    // this exact comparison.
    EXPECT_EQ(paths_requested(),
              (std::vector<std::string>{meta("/versions/loader/1.0/0.9.0/profile/json"),
                                        "/own-repo/net/loader/core/1.0/core-1.0.jar",
                                        "/default-repo/org/ow2/asm/9.6/asm-9.6.jar"}));

    // Starts from the vanilla result and adds only what the profile brings. The loader's main
    // class goes into the override field, and its arguments follow those already present.
    // Comparing the whole value also catches a change to a field not mentioned here.
    auto expected = test::vanilla_resolved(cache);
    expected.classpath.push_back(cache / "libraries/net/loader/core/1.0/core-1.0.jar");
    expected.classpath.push_back(cache / "libraries/org/ow2/asm/9.6/asm-9.6.jar");
    expected.main_class_override = "net.loader.Knot";
    expected.extra_jvm_args.push_back("-Dloader.jvm=1");
    expected.extra_game_args.push_back("--loaderGame");
    EXPECT_EQ(*result, expected) << "vanilla entries first, loader entries after the client jar";
    EXPECT_EQ(test::read_text(cache / "libraries/org/ow2/asm/9.6/asm-9.6.jar"), "asm bytes");
}

TEST_P(ProfileLayer, an_empty_loader_version_is_resolved_from_the_list_with_the_loaders_own_rule) {
    // The profile exists only under the version this loader's rule should take, so a wrong choice
    // fails here as well as in the event text below.
    serve(flavor().picked_from_list, profile().dump());
    auto result = run("");
    ASSERT_TRUE(result.ok()) << result.error();
    auto events = test::progress_of(sink, "s1");
    // Stops the test before the two indexed reads if fewer events were recorded.
    ASSERT_GE(events.size(), 2u);
    const std::string name = flavor().name;
    EXPECT_EQ(events[0], (Ev{"modloader", 0, 1, "Resolving " + name + " loader"}));
    EXPECT_EQ(events[1], (Ev{"modloader", 0, 1, "Fetching " + name + " loader " + flavor().picked_from_list}));
    EXPECT_EQ(paths_requested().at(0), meta("/versions/loader/1.0"));
}

TEST_P(ProfileLayer, present_libraries_are_kept_unsigned_ones_by_presence_and_signed_ones_by_digest) {
    serve("0.9.0", profile().dump());
    ASSERT_TRUE(run("0.9.0").ok());
    // The unsigned library is trusted by presence, even with other bytes.
    test::write_text(cache / "libraries/org/ow2/asm/9.6/asm-9.6.jar", "local copy");
    // Counted after the first run has filled the cache. The signed file still has the bytes its
    // digest was made from, so the second run adds one request, for the profile, and downloads
    // neither library.
    const auto before = server.request_count();
    ASSERT_TRUE(run("0.9.0").ok());
    EXPECT_EQ(server.request_count(), before + 1) << "only the profile is fetched again";
    EXPECT_EQ(test::read_text(cache / "libraries/org/ow2/asm/9.6/asm-9.6.jar"), "local copy");
}

TEST_P(ProfileLayer, a_profile_without_libraries_or_arguments_still_sets_the_main_class) {
    serve("0.9.0", R"({"mainClass":"net.loader.Bare"})");
    auto result = run("0.9.0");
    ASSERT_TRUE(result.ok()) << result.error();
    auto expected = test::vanilla_resolved(cache);
    expected.main_class_override = "net.loader.Bare";
    EXPECT_EQ(*result, expected);
    // With no libraries the last event is 0 of 0, so code that turns progress into a share must
    // cope with a total of zero.
    EXPECT_EQ(test::progress_of(sink, "s1").back(),
              (Ev{"modloader", 0, 0, std::string(flavor().name) + " loader ready"}));
}

TEST_P(ProfileLayer, a_library_the_game_already_has_is_listed_again_after_the_client_jar) {
    // The text is joined from pieces because the server's address is known only at run time.
    serve("0.9.0", R"({"mainClass":"m","libraries":[{"name":"com.example:plain:1.0","url":")" +
                       server.url("/own-repo/") + R"("}]})");
    server.route("GET", "/own-repo/com/example/plain/1.0/plain-1.0.jar", Reply::text("plain"));
    auto result = run("0.9.0");
    ASSERT_TRUE(result.ok()) << result.error();
    const auto plain = cache / "libraries/com/example/plain/1.0/plain-1.0.jar";
    // The first entry is vanilla's own, then comes the client jar, then the loader's copy of the
    // same path. Java searches the class path in order, so the position of the entries matters and
    // not just their presence.
    EXPECT_EQ(result->classpath,
              (std::vector<fsys::path>{plain, cache / "versions/1.0/1.0.jar", plain}))
        << "nothing is de-duplicated; the vanilla entry comes first";
}

TEST_P(ProfileLayer, each_failure_names_its_step_with_the_loaders_own_prefix) {
    const std::string p = flavor().prefix;
    const std::string name = flavor().name;
    struct Case {
        const char* why;
        std::string loader_version;
        std::function<void()> setup;
        std::string expected_start;
        std::string expected_part;
    } cases[] = {
        {"list status", "", [&] { server.route("GET", meta("/versions/loader/1.0"), Reply::text("down", 503)); },
         p + " loader http: ", "503"},
        {"list not a list", "", [&] { server.route("GET", meta("/versions/loader/1.0"), Reply::json("{}")); },
         p + " loader parse: ", "expected a sequence"},
        {"empty list", "", [&] { server.route("GET", meta("/versions/loader/1.0"), Reply::json("[]")); },
         "No " + name + " loader versions available for Minecraft 1.0", ""},
        {"profile status", "0.9.0", [] {}, p + " profile http: ", "404"},
        {"a repeated key in the profile", "0.9.0",
         [&] {
             server.route("GET", meta("/versions/loader/1.0/0.9.0/profile/json"),
                          Reply::json(R"({"mainClass":"a","mainClass":"b"})"));
         },
         p + " profile parse: ", "duplicate field `mainClass`"},
        {"an argument object instead of a string", "0.9.0",
         [&] {
             // Objects with rules and a value, as vanilla version files use for arguments, are
             // refused in a loader profile: its argument lists hold plain strings only.
             server.route("GET", meta("/versions/loader/1.0/0.9.0/profile/json"),
                          Reply::json(R"({"mainClass":"a","arguments":{"jvm":[{"rules":[],"value":"x"}]}})"));
         },
         p + " profile parse: ", "invalid type: map, expected a string"},
        {"profile without a main class", "0.9.0",
         [&] { server.route("GET", meta("/versions/loader/1.0/0.9.0/profile/json"), Reply::json("{}")); },
         p + " profile parse: ", "missing field `mainClass`"},
        {"a library that cannot be fetched", "0.9.0",
         [&] {
             // With no url, "gone:lib:1" becomes gone/lib/1/lib-1.jar below the default
             // repository. Nothing is routed there, so the fallback answers 404 and the error
             // carries the full URL.
             server.route("GET", meta("/versions/loader/1.0/0.9.0/profile/json"),
                          Reply::json(R"({"mainClass":"a","libraries":[{"name":"gone:lib:1"}]})"));
         },
         "download http " + server.url("/default-repo/gone/lib/1/lib-1.jar") + ": ", "404"},
        {"a library name that climbs out of the cache", "0.9.0",
         [&] {
             // Artifact and version are both "..", which makes the file name "..-...jar". The
             // expected message is the path refusal and not a download error, so the check has to
             // come before any attempt to reach the given url.
             server.route("GET", meta("/versions/loader/1.0/0.9.0/profile/json"),
                          Reply::json(R"({"mainClass":"a","libraries":[{"name":"..:..:..","url":"http://127.0.0.1:1/"}]})"));
         },
         "refusing path", "..-...jar"},
    };
    for (const auto& c : cases) {
        // Answers whatever has no route with 404. The profile status and missing library cases
        // rely on this instead of setting up a failure of their own.
        server.fallback([](const test::LoggedRequest&) { return Reply::text("no route", 404); });
        c.setup();
        auto result = run(c.loader_version);
        ASSERT_FALSE(result.ok()) << c.why;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(result.error().rfind(c.expected_start, 0), 0u) << c.why << ": " << result.error();
        EXPECT_NE(result.error().find(c.expected_part), std::string::npos) << c.why << ": " << result.error();
        // Overwrites both metadata routes so that one case's answer does not reach the next. The
        // profile status case, whose setup does nothing, needs its profile path to give 404.
        server.route("GET", meta("/versions/loader/1.0"), Reply::text("no route", 404));
        server.route("GET", meta("/versions/loader/1.0/0.9.0/profile/json"), Reply::text("no route", 404));
    }
}

// A service that gives no answer is reported differently from one that answers with an error
// status: "loader list: " or "profile: " here, against "loader http: " and "profile http: " in the
// test above.
TEST_P(ProfileLayer, an_unreachable_service_is_a_list_or_profile_send_failure) {
    auto opts = options();
    opts.meta_base = "http://127.0.0.1:1" + std::string(flavor().meta_root);
    // No version is given, so the list is the first thing requested and its failure is reported;
    // the call below gives one and fails at the profile instead.
    auto no_list = flavor().ensure(sink, "s1", "1.0", "", test::vanilla_resolved(cache), opts);
    ASSERT_FALSE(no_list.ok());
    EXPECT_EQ(no_list.error().rfind(std::string(flavor().prefix) + " loader list: ", 0), 0u) << no_list.error();
    auto no_profile = flavor().ensure(sink, "s1", "1.0", "0.9.0", test::vanilla_resolved(cache), opts);
    ASSERT_FALSE(no_profile.ok());
    EXPECT_EQ(no_profile.error().rfind(std::string(flavor().prefix) + " profile: ", 0), 0u) << no_profile.error();
}

TEST_P(ProfileLayer, versions_from_pack_metadata_stay_inside_their_url_segment) {
    server.fallback([](const test::LoggedRequest&) { return Reply::text("no route", 404); });
    auto result = flavor().ensure(sink, "s1", "1.0/../../x", "0.9?y=1", test::vanilla_resolved(cache), options());
    ASSERT_FALSE(result.ok());
    // One request in all: the given loader version skips the list, and the 404 for the profile
    // ends the run before any library.
    ASSERT_EQ(server.request_count(), 1u);
    // Each slash in the game version becomes %2F, so "1.0/../../x" stays one segment and the dots
    // cannot climb. The "?" becomes %3F and starts no query. Here "=" is escaped too, as %3D,
    // whereas the library URLs keep it.
    EXPECT_EQ(server.requests()[0].target, meta("/versions/loader/1.0%2F..%2F..%2Fx/0.9%3Fy%3D1/profile/json"));
}

// The flavor's name becomes the end of each test's name. GoogleTest accepts only letters, digits
// and underscores there and needs the names to be unique, which limits what a new row in kFlavors
// may be called.
INSTANTIATE_TEST_SUITE_P(Loaders, ProfileLayer, ::testing::ValuesIn(kFlavors),
                         [](const auto& info) { return std::string(info.param.name); });

// Both roots serve the same list from one server, so the different answers, 0.3.0 and 0.2.0, come
// from the rules and not from the data. The roots are passed without a trailing slash.
TEST(LoaderListRequest, the_list_request_functions_use_the_given_client_and_root) {
    test::FixtureServer server;
    server.route("GET", "/v2/versions/loader/1.20.1", Reply::json(kList));
    server.route("GET", "/v3/versions/loader/1.20.1", Reply::json(kList));
    auto client = mojang::http();
    ASSERT_TRUE(client.ok());
    auto fabric_pick = fabric::pick_stable_loader(*client, "1.20.1", server.url("/v2"));
    auto quilt_pick = quilt::pick_latest_loader(*client, "1.20.1", server.url("/v3"));
    ASSERT_TRUE(fabric_pick.ok()) << fabric_pick.error();
    ASSERT_TRUE(quilt_pick.ok()) << quilt_pick.error();
    EXPECT_EQ(*fabric_pick, "0.3.0");
    EXPECT_EQ(*quilt_pick, "0.2.0");
}

}  // namespace
}  // namespace tw
