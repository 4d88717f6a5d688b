// End to end: the real vanilla installation against a loopback fixture server, then the
// real java running the stand-in game jar that the test build compiled.
#include <gtest/gtest.h>

#include <csignal>

#include "fabric/layer.h"
#include "forge/layer.h"
#include "launch/launch.h"
#include "launch_fixtures.h"
#include "mc_install/vanilla.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::launch {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::FixtureServer;
using test::Reply;
using test::final_lifecycle;
using test::lines_of;
using test::payloads;

// options() passes this to each launch. The first test searches every event payload for it, so it
// must not occur by chance in a path or in other output.
constexpr const char* kToken = "e2e-token-5f0c1d2e3a4b";

// Returns the whole jar as bytes, because the same string is both hashed for the version document
// and served as a reply body.
std::string jar(const char* name) { return test::slurp(fs::path(TW_LAUNCH_TEST_JARS) / name); }

// A version "1.20.1" whose client jar is the stand-in game, with one plain library, one
// native library, one library for another system and an asset index of one object.
class GameTest : public ::testing::Test {
protected:
    // The documents are built from the inside out: the asset's hash goes into the index, the
    // index's hash into the version document, and only then are the routes set. Changing a body
    // after its hash was taken would make the download differ from its declared digest.
    GameTest() {
        const std::string game = jar("test-game.jar"), lib = jar("test-lib.jar"), natives = jar("test-natives.jar");
        const std::string asset = "stand-in asset";
        const std::string asset_hash = digest::sha1_hex(asset);
        const std::string index = R"({"objects":{"icons/a.png":{"hash":")" + asset_hash + R"(","size":14}}})";
        // Gives the sha1, size and url members without braces, so that a caller can put an id or a
        // path before them and totalSize after them in the same object.
        const auto ref = [&](const std::string& body, const std::string& path) {
            return R"("sha1":")" + digest::sha1_hex(body) + R"(","size":)" + std::to_string(body.size()) +
                   R"(,"url":")" + server.url(path) + R"(")";
        };
        // The library for osx points at /never, which has no route, and carries no real digest.
        // Its rule excludes it on Linux, so an install that ignored the rules would try to fetch
        // it and fail. The native library has only a classifier entry and no plain artifact, so it
        // must not show up on the classpath.
        const std::string version = R"({
            "id": "1.20.1", "type": "release", "mainClass": "TestGame", "assets": "5",
            "assetIndex": {"id": "5", )" + ref(index, "/indexes/5.json") + R"(, "totalSize": 14},
            "downloads": {"client": {)" + ref(game, "/client.jar") + R"(}},
            "libraries": [
                {"name": "tw.test:testlib:1.0", "downloads": {"artifact": {"path": "tw/test/testlib/1.0/testlib-1.0.jar", )" +
                                    ref(lib, "/lib.jar") + R"(}}},
                {"name": "tw.test:testnative:1.0", "natives": {"linux": "natives-linux"},
                 "downloads": {"classifiers": {"natives-linux": {"path": "tw/test/testnative/1.0/testnative-1.0-natives-linux.jar", )" +
                                    ref(natives, "/natives.jar") + R"(}}}},
                {"name": "tw.test:osxonly:1.0", "rules": [{"action": "allow", "os": {"name": "osx"}}],
                 "downloads": {"artifact": {"path": "tw/test/osx.jar", "sha1": "00", "size": 1, "url": ")" +
                                    server.url("/never") + R"("}}}
            ],
            "arguments": {
                "jvm": ["-Djava.library.path=${natives_directory}", "-cp", "${classpath}"],
                "game": ["--username", "${auth_player_name}", "--gameDir", "${game_directory}", "--assetsDir",
                         "${assets_root}", "--assetIndex", "${assets_index_name}", "--accessToken", "${auth_access_token}"]
            }
        })";
        // Both "latest" entries name the single version. Only its url matters here: it leads to
        // the version document, and the sha1 is not a digest, unlike those that ref writes.
        const std::string manifest = R"({"latest": {"release": "1.20.1", "snapshot": "1.20.1"}, "versions": [
            {"id": "1.20.1", "type": "release", "url": ")" + server.url("/versions/1.20.1.json") + R"(", "sha1": "x"}]})";

        server.route("GET", "/mc/game/version_manifest_v2.json", Reply::json(manifest));
        server.route("GET", "/versions/1.20.1.json", Reply::json(version));
        server.route("GET", "/client.jar", Reply{.body = game});
        server.route("GET", "/lib.jar", Reply{.body = lib});
        server.route("GET", "/natives.jar", Reply{.body = natives});
        server.route("GET", "/indexes/5.json", Reply::json(index));
        // Assets are addressed by content: a directory named by the first two hex digits of the
        // hash, then the full hash. The same server address serves as manifest base and assets
        // base.
        server.route("GET", "/" + asset_hash.substr(0, 2) + "/" + asset_hash, Reply{.body = asset});

        cache = sandbox.root() / "cache";
        // Starts from the default steps and replaces only the vanilla one, which still calls the
        // real installer but with the cache and both base addresses redirected. The lambda reads
        // the fixture's members through this, so a copy of steps must not be used after the
        // fixture is gone.
        steps = default_install_steps();
        steps.ensure_vanilla = [this](EventSink& events, std::string_view session, std::string_view version_id) {
            return mc_install::ensure_vanilla(events, session, version_id,
                                              {.cache_root = cache,
                                               .manifest_base = server.base_url(),
                                               .assets_base = server.base_url()});
        };
    }

    fs::path game_instance(const std::string& name, std::string_view control) {
        const fs::path dir = sandbox.instance(name, R"({"title":"Stand-in","minecraft":"1.20.1"})");
        if (!control.empty()) test::write_file(dir / "game-control.txt", control);
        return dir;
    }

    // The user name is left unset, so the game receives the default "Player". The Java path is
    // fixed, which keeps JAVA_HOME out of these tests.
    LaunchOptions options(const std::string& session, const fs::path& dir) {
        return {.session_id = session, .instance_path = dir.string(), .ram_mb = 512, .java_path = "/usr/bin/java",
                .access_token = kToken};
    }

    // Declared first and therefore destroyed last, after the steps whose lambdas refer to it.
    FixtureServer server;
    test::LaunchSandbox sandbox;
    fs::path cache;
    InstallSteps steps;
    // A reference to a sink that the fixture does not own, so destroying the fixture does not
    // destroy the sink.
    RecordingEventSink& sink = test::lasting_sink();
};

// Compares whole lines, so "ARG 1.20.1" does not match a longer line that merely contains it.
bool contains(const Args& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(GameTest, the_game_runs_from_the_installed_cache_and_its_output_arrives_in_order) {
    // The hex commands send raw bytes. The first sends a byte that is not valid UTF-8, which must
    // arrive as the replacement character in front of "ok". The second sends "last" without a line
    // end, so that line is complete only when the output closes. The crlf line must lose its
    // carriage return.
    const fs::path dir = game_instance("pack", "out hello\ncrlf windows line\nhex ff6f6b0a\nerr on stderr\nhex 6c617374\nexit 7\n");
    auto launched = launch_instance(options("e2e", dir), sink, steps);
    ASSERT_TRUE(launched.ok()) << launched.error();
    EXPECT_EQ(final_lifecycle(sink, "e2e").dump(), R"({"sessionId":"e2e","status":"exited","code":7})");
    // The exit event does not wait for the output to be drained, so the test waits for the final
    // line before it compares the whole list.
    ASSERT_TRUE(test::eventually([&] {
        const Args out = lines_of(sink, "stdout");
        return !out.empty() && out.back() == "last";
    }));

    const fs::path natives = cache / "versions/1.20.1/natives";
    // Libraries come first and the client jar last. The native library's jar is absent, since it
    // is only unpacked into the natives directory.
    const std::string classpath = (cache / "libraries/tw/test/testlib/1.0/testlib-1.0.jar").string() + ":" +
                                  (cache / "versions/1.20.1/1.20.1.jar").string();
    const Args out = lines_of(sink, "stdout");
    // The game echoes its arguments, working directory, library path and classpath before it
    // follows the control file. It received the real token, so the asterisks here show that its
    // output is masked too, not just the command line that the launch prints.
    const Args expected_tail = {"ARG --username", "ARG Player", "ARG --gameDir", "ARG " + dir.string(),
                                "ARG --assetsDir", "ARG " + (cache / "assets").string(), "ARG --assetIndex", "ARG 5",
                                "ARG --accessToken", "ARG ********",
                                "CWD " + dir.string(), "LIBPATH " + natives.string(), "CP " + classpath,
                                "LIB hello from the library", "NATIVE libtwnative.so", "hello", "windows line",
                                "\xEF\xBF\xBDok", "last"};
    // Compares the full list rather than looking for single lines, so a lost, doubled or reordered
    // line fails as well.
    EXPECT_EQ(out, expected_tail);
    EXPECT_EQ(lines_of(sink, "stderr"), Args{"on stderr"});
    EXPECT_TRUE(fs::exists(cache / "assets/objects"));

    // The order of everything the launch sent: its console lines around the install
    // phases, "started" before any game line, the token nowhere.
    std::vector<std::string> order;
    // Reduces each event to one tag: the phase for install events, the status for lifecycle events
    // and the kind for console lines.
    for (const auto& e : sink.events()) {
        EXPECT_EQ(e.payload.dump().find(kToken), std::string::npos) << e.payload.dump();
        std::string tag;
        if (e.name == "launch:install") tag = "install:" + e.payload["phase"].get<std::string>();
        else if (e.name == kLifecycleEvent) tag = e.payload["status"].get<std::string>();
        else tag = e.payload["kind"].get<std::string>();
        // Runs of equal tags collapse into one, so the result does not depend on how many progress
        // events a phase sends or how many console lines follow each other.
        if (order.empty() || order.back() != tag) order.push_back(tag);
    }
    // The range includes "started" itself. Later tags are left out, because stdout and stderr
    // lines may interleave differently from run to run.
    const Args before_game(order.begin(), std::find(order.begin(), order.end(), "started") + 1);
    EXPECT_EQ(before_game, (Args{"system", "install:manifest", "install:client", "install:libraries", "install:assets",
                                 "system", "started"}));
    EXPECT_EQ(lines_of(sink, "system").at(0), "Launching: Stand-in (vanilla · MC 1.20.1)");

    // A second launch finds everything in the cache: only the manifest is asked for again.
    const std::size_t requests = server.request_count();
    // The second run gets its own sink, so the exit event of the first cannot be taken for its
    // own. Reusing the id also shows that a finished session gives it up.
    RecordingEventSink& again = test::lasting_sink();
    ASSERT_TRUE(launch_instance(options("e2e", dir), again, steps).ok());
    EXPECT_EQ(final_lifecycle(again, "e2e")["code"], 7);
    const auto all = server.requests();
    // The version document, jars, index and asset all come from the cache, so exactly one request
    // is added. A second download of any of them would raise the count.
    ASSERT_EQ(all.size(), requests + 1);
    EXPECT_EQ(all.back().path, "/mc/game/version_manifest_v2.json");
}

TEST_F(GameTest, a_running_game_is_listed_refuses_its_id_and_is_killed_once) {
    // Nothing creates the file "never", so the game keeps running until it is killed.
    const fs::path dir = game_instance("pack", "out waiting\nwait-file never\n");
    auto launched = launch_instance(options("live", dir), sink, steps);
    ASSERT_TRUE(launched.ok()) << launched.error();
    // The launch returns as soon as the process is spawned. Waiting for this line makes sure that
    // the game itself is running before the session is examined and killed.
    ASSERT_TRUE(test::eventually([&] { return contains(lines_of(sink, "stdout"), "waiting"); }));

    const auto listed = running_sessions();
    // Other sessions may be listed too, so the test looks for its own entry, matching both id and
    // process id.
    EXPECT_NE(std::find(listed.begin(), listed.end(), RunningSessionInfo{"live", launched->pid}), listed.end());
    // The refusal must leave the running game alone: the kill below still has to find it under
    // this id.
    EXPECT_EQ(launch_instance(options("live", dir), sink, steps).error(), "session live already running");

    ASSERT_TRUE(kill_instance("live").ok());
    // Both answers are right, depending on whether the process has already been collected when the
    // second request comes in. What must not happen is a second success.
    const Status second = kill_instance("live");
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error() == "kill already requested" || second.error() == "session not running");
    // A kill requested through kill_instance is reported as "killed" and has no code member, while
    // a game that ends in another way is "exited".
    EXPECT_EQ(final_lifecycle(sink, "live").dump(), R"({"sessionId":"live","status":"killed"})");
    // Once the final event has been sent, the session must be out of the list. From then on the
    // answer to a kill is no longer a matter of timing.
    const auto after = running_sessions();
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& s) { return s.session_id == "live"; }), 0);
    EXPECT_EQ(kill_instance("live").error(), "session not running");
}

TEST_F(GameTest, a_game_killed_from_outside_exits_without_a_code) {
    // SIGKILL: a JVM that gets SIGTERM runs its shutdown and exits normally with 143.
    const fs::path dir = game_instance("pack", "out waiting\nwait-file never\n");
    auto launched = launch_instance(options("outside", dir), sink, steps);
    ASSERT_TRUE(launched.ok()) << launched.error();
    ASSERT_TRUE(test::eventually([&] { return contains(lines_of(sink, "stdout"), "waiting"); }));
    // The signal goes straight to the process and not through kill_instance, so the launch has no
    // kill request on record. It must report "exited", and with null, since a process ended by a
    // signal has no exit code.
    ASSERT_EQ(::kill(static_cast<pid_t>(launched->pid), SIGKILL), 0);
    EXPECT_EQ(final_lifecycle(sink, "outside").dump(), R"({"sessionId":"outside","status":"exited","code":null})");
}

TEST_F(GameTest, the_end_of_a_game_is_reported_while_a_grandchild_still_holds_its_output) {
    // The count covers all sessions of the process, and one from an earlier test may still be
    // closing. The checks below therefore compare against this value and not against zero.
    const std::size_t baseline = sessions_with_open_output();
    const fs::path dir = game_instance("pack", "grandchild\nout parent done\nexit 0\n");
    auto launched = launch_instance(options("family", dir), sink, steps);
    ASSERT_TRUE(launched.ok()) << launched.error();
    // The exit must be noticed by waiting for the child process itself. Waiting for the end of its
    // output would block here, because the grandchild inherited the pipes.
    EXPECT_EQ(final_lifecycle(sink, "family").dump(), R"({"sessionId":"family","status":"exited","code":0})");
    ASSERT_TRUE(test::eventually([&] { return contains(lines_of(sink, "stdout"), "parent done"); }));

    pid_t grandchild = 0;
    // The prefix "GRANDCHILD " has 11 characters, so the rest of the line is the process id.
    for (const std::string& line : lines_of(sink, "stdout"))
        if (line.starts_with("GRANDCHILD ")) grandchild = std::stoi(line.substr(11));
    // This has to stop the test when no id was found: kill with process id 0 would signal the
    // test's own process group.
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(sessions_with_open_output(), baseline + 1);  // the grandchild keeps the pipes open
    ::kill(grandchild, SIGKILL);
    // With the last writer gone, the pipes reach their end and the session's readers can finish.
    // That happens on other threads of control, so the count is polled.
    EXPECT_TRUE(test::eventually([&] { return sessions_with_open_output() == baseline; }));
}

TEST_F(GameTest, a_missing_java_fails_after_the_installation_and_leaves_the_id_free) {
    const fs::path dir = game_instance("pack", "");
    LaunchOptions o = options("nojava", dir);
    // The folder does not exist either, so the spawn fails with ENOENT. The path is not checked
    // beforehand, which is why the installation still runs.
    o.java_path = (sandbox.root() / "no-jdk" / "bin" / "java").string();
    auto launched = launch_instance(o, sink, steps);
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error(), "failed to spawn java: No such file or directory (os error 2)");
    // A process that never started has no lifecycle, so the caller learns of the failure only from
    // the returned error. The install events and the "Spawning" line were sent before the attempt.
    EXPECT_TRUE(payloads(sink, kLifecycleEvent).empty());
    EXPECT_FALSE(payloads(sink, "launch:install").empty());
    EXPECT_TRUE(lines_of(sink, "system").back().starts_with("Spawning: "));

    // The same id is used again on purpose: a failed spawn that kept its reservation would make
    // this launch answer "already running".
    auto retry = launch_instance(options("nojava", dir), sink, steps);
    ASSERT_TRUE(retry.ok()) << retry.error();
    EXPECT_EQ(final_lifecycle(sink, "nojava")["code"], 0);
}

TEST_F(GameTest, a_pack_whose_loader_is_not_in_this_build_fails_with_a_clear_text) {
    // Works on a copy and empties one step. An empty step must be detected before it is called,
    // because calling an empty std::function throws.
    InstallSteps without_loaders = steps;
    without_loaders.ensure_forge = nullptr;
    const fs::path dir = sandbox.instance("forge", R"({"minecraft":"1.20.1","forge":"47.2.0"})");
    auto launched = launch_instance(options("forge", dir), sink, without_loaders);
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error(), "forge install: Forge support is not available in this build");
}

// The real loader layers against the fixture server: their main class (the stand-in
// loader, which then runs the game), libraries and arguments reach the game.
class LoaderGameTest : public GameTest {
protected:
    // The base constructor has already set the default steps and the vanilla one, so only the two
    // loader steps are replaced here. The loader jar is served under the path that its library
    // coordinates translate to.
    LoaderGameTest() {
        loader_jar = jar("test-loader.jar");
        server.route("GET", "/maven/tw/test/testloader/1.0/testloader-1.0.jar", Reply{.body = loader_jar});
        // The vanilla step's result is moved in, and the loader returns it with its own main
        // class, libraries and arguments added.
        steps.ensure_fabric = [this](EventSink& events, std::string_view session, std::string_view game,
                                     std::string_view loader, mc_install::Resolved resolved) {
            return fabric::ensure_fabric(events, session, game, loader, std::move(resolved),
                                         {.cache_root = cache,
                                          .meta_base = server.url("/fabric/v2"),
                                          .maven_base = server.url("/maven/")});
        };
        // Takes the Java path as well, since the Forge installer is itself a Java program. No
        // route exists below /forge, so a test has to put what the layer would fetch from there
        // into the cache first.
        steps.ensure_forge = [this](EventSink& events, std::string_view session, std::string_view game,
                                    std::string_view forge_version, std::string_view java,
                                    mc_install::Resolved resolved) {
            return forge::ensure_forge(events, session, game, forge_version, java, std::move(resolved),
                                       {.cache_root = cache, .maven_base = server.url("/forge")});
        };
    }

    // Launches, waits for exit code 0 and returns the game's stdout. It uses EXPECT and an early
    // return because ASSERT works only in functions returning void, so callers check that the
    // result is not empty.
    Args run_game(const std::string& session, const fs::path& dir) {
        auto launched = launch_instance(options(session, dir), sink, steps);
        EXPECT_TRUE(launched.ok()) << launched.error();
        if (!launched) return {};
        EXPECT_EQ(final_lifecycle(sink, session)["code"], 0);
        // Without a control file the "NATIVE" line is the last thing the game prints, so its
        // arrival means that the output is complete.
        EXPECT_TRUE(test::eventually([&] {
            const Args out = lines_of(sink, "stdout");
            return !out.empty() && out.back().starts_with("NATIVE ");
        }));
        return lines_of(sink, "stdout");
    }

    // Kept as a member because the Forge test also needs its digest.
    std::string loader_jar;
};

TEST_F(LoaderGameTest, a_fabric_pack_runs_the_loader_main_class_with_its_library_and_arguments) {
    // The library entry gives only coordinates and a repository. The layer derives the path:
    // tw.test:testloader:1.0 becomes tw/test/testloader/1.0/testloader-1.0.jar, the route set in
    // the constructor.
    server.route("GET", "/fabric/v2/versions/loader/1.20.1/0.15.0/profile/json",
                 Reply::json(R"({"id": "fabric-loader-0.15.0-1.20.1", "inheritsFrom": "1.20.1", "mainClass": "TestLoader",
                     "libraries": [{"name": "tw.test:testloader:1.0", "url": ")" + server.url("/maven/") + R"("}],
                     "arguments": {"jvm": ["-Dtw.loader=fabric"], "game": ["--fabricArg", "${version_name}"]}})"));
    const fs::path dir = sandbox.instance("fabric", R"({"minecraft":"1.20.1","fabric":"0.15.0"})");
    const Args out = run_game("fabric", dir);

    ASSERT_FALSE(out.empty());
    // The loader prints this before it runs the game, so it comes first. "fabric" is the value of
    // the profile's JVM property tw.loader, and the dash stands where the Forge test prints
    // tw.libdir.
    EXPECT_EQ(out.front(), "LOADER fabric -");
    EXPECT_TRUE(contains(out, "ARG --fabricArg"));
    // ${version_name} becomes the game version and not the profile's own id,
    // "fabric-loader-0.15.0-1.20.1".
    EXPECT_TRUE(contains(out, "ARG 1.20.1"));
    // The loader's library is appended after the vanilla entries, so the client jar stands in the
    // middle and not at the end.
    EXPECT_TRUE(contains(out, "CP " + (cache / "libraries/tw/test/testlib/1.0/testlib-1.0.jar").string() + ":" +
                                  (cache / "versions/1.20.1/1.20.1.jar").string() + ":" +
                                  (cache / "libraries/tw/test/testloader/1.0/testloader-1.0.jar").string()));
    EXPECT_TRUE(contains(out, "LIB hello from the library"));
    const Args system = lines_of(sink, "system");
    EXPECT_EQ(system.at(0), "Launching: fabric (fabric 0.15.0 · MC 1.20.1)");
    // The index is fixed: four system lines precede this one, so adding or removing a console line
    // earlier in the launch shifts it here and in the Forge test.
    EXPECT_EQ(system.at(4), "Layering Fabric loader 0.15.0 on top of MC 1.20.1…");
    const auto installs = payloads(sink, "launch:install");
    EXPECT_TRUE(std::any_of(installs.begin(), installs.end(), [](const auto& p) { return p["phase"] == "modloader"; }));
}

TEST_F(LoaderGameTest, a_forge_pack_gets_the_library_directory_and_classpath_separator_it_names) {
    // The profile the installer would have written is already in the cache (as is the
    // installer), so the layer reads it and fetches its libraries without running anything.
    const std::string sha1 = digest::sha1_hex(loader_jar);
    // The id joins the game version and the pack's Forge version. It names both the folder and the
    // JSON file inside it, and the layer looks there for a finished profile.
    const std::string id = "1.20.1-forge-47.2.0";
    // The text is not a valid jar, so running it as an installer would fail. The launch can
    // succeed only if the cached profile is used.
    test::write_file(cache / "forge-installers" / "forge-1.20.1-47.2.0-installer.jar", "unused");
    test::write_file(cache / "versions" / id / (id + ".json"), R"({"id": ")" + id + R"(", "inheritsFrom": "1.20.1",
        "mainClass": "TestLoader",
        "libraries": [{"name": "tw.test:testloader:1.0", "downloads": {"artifact": {
            "path": "tw/test/testloader/1.0/testloader-1.0.jar", "sha1": ")" + sha1 + R"(", "size": 1,
            "url": ")" + server.url("/maven/tw/test/testloader/1.0/testloader-1.0.jar") + R"("}}}],
        "arguments": {"jvm": ["-Dtw.loader=forge", "-Dtw.libdir=${library_directory}${classpath_separator}${version_name}"],
                      "game": ["--launchTarget", "forgeclient"]}})");
    const fs::path dir = sandbox.instance("forge", R"({"minecraft":"1.20.1","forge":"47.2.0"})");
    const Args out = run_game("forge", dir);

    ASSERT_FALSE(out.empty());
    // The JVM argument joins three placeholders: the cache's library folder, the separator ":" and
    // the game version. As above, ${version_name} gives 1.20.1 and not the Forge id.
    EXPECT_EQ(out.front(), "LOADER forge " + (cache / "libraries").string() + ":1.20.1");
    EXPECT_TRUE(contains(out, "ARG --launchTarget"));
    EXPECT_TRUE(contains(out, "ARG forgeclient"));
    EXPECT_EQ(lines_of(sink, "system").at(4),
              "Layering Forge 47.2.0 on top of MC 1.20.1 (installer may take ~30 s the first time)…");
}

}  // namespace
}  // namespace tw::launch
