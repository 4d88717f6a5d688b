// launch_instance with stand-in installation steps and a "java" that is a shell script
// writing the arguments it received, one per line, into its working folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "launch/launch.h"
#include "launch_fixtures.h"
#include "mojang/version_json.h"
#include "platform/json/record.h"
#include "platform/text/utf8.h"

namespace tw::launch {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::final_lifecycle;
using test::lines_of;
using test::payloads;

// Shaped so that a plain text search finds it wherever it slips through: the tests look for it in
// event payloads, error texts and the shown command, and expect eight asterisks in its place.
constexpr const char* kToken = "eyJ-secret-access-token-0123456789";

// Arguments in the modern form, two lists with placeholders still unexpanded. The JVM list yields
// the first three arguments the game sees (library path, -cp and the class path), which is why
// later checks find -Xmx at index 3.
const char* kModernArguments = R"({
    "jvm": ["-Djava.library.path=${natives_directory}", "-cp", "${classpath}"],
    "game": ["--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
             "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
             "--accessToken", "${auth_access_token}", "--userType", "${user_type}", "--versionType", "${version_type}"]
})";

class LaunchTest : public ::testing::Test {
protected:
    LaunchTest() {
        cache = sandbox.root() / "cache";
        java = (sandbox.root() / "bin" / "fake java").string();
        // The script writes to relative names, so argv.txt appears in the instance folder only if
        // the game was started there. The space in the name "fake java" would split the path if
        // the command went through a shell unquoted. Both files are written before the echo, so
        // they are complete once the script has ended.
        test::write_script(java, "#!/bin/sh\nprintf '%s\\n' \"$@\" > argv.txt\npwd -P > cwd.txt\necho game says hi\n");
        // The step emits an install event of its own, so the first test can see where installation
        // falls among the console lines.
        steps.ensure_vanilla = [this](EventSink& sink, std::string_view session, std::string_view version) {
            calls.push_back("vanilla " + std::string(version));
            sink.emit("launch:install", {{"sessionId", session}, {"phase", "manifest"}});
            mc_install::Resolved resolved = test::stand_in_resolved(cache);
            // stand_in_resolved sets no arguments, so the modern ones are added here. Tests that
            // replace this step fill minecraftArguments instead and so exercise the older form,
            // one string for the game arguments.
            resolved.version.arguments = *json::read_document<mojang::Arguments>(kModernArguments);
            return Result<mc_install::Resolved>(resolved);
        };
        steps.ensure_fabric = layer("fabric");
        steps.ensure_quilt = layer("quilt");
        steps.ensure_forge = [this](EventSink&, std::string_view, std::string_view game, std::string_view loader,
                                    std::string_view java_exe, mc_install::Resolved r) {
            // The java path is part of the note because this loader's step has to be handed the
            // launch's own java. The NeoForge step below receives no game version, so its note has
            // one field less.
            calls.push_back("forge " + std::string(game) + " " + std::string(loader) + " " + std::string(java_exe));
            return extend(std::move(r), "forge");
        };
        steps.ensure_neoforge = [this](EventSink&, std::string_view, std::string_view loader, std::string_view java_exe,
                                       mc_install::Resolved r) {
            calls.push_back("neoforge " + std::string(loader) + " " + std::string(java_exe));
            return extend(std::move(r), "neoforge");
        };
    }

    // Builds the step for a loader that needs no java. The name is captured by value because the
    // returned function outlives this call. The brackets keep an empty loader version visible:
    // "fabric 1.20.1 []".
    InstallSteps::ProfileLayer layer(std::string name) {
        return [this, name](EventSink&, std::string_view, std::string_view game, std::string_view loader,
                            mc_install::Resolved r) {
            calls.push_back(name + " " + std::string(game) + " [" + std::string(loader) + "]");
            return extend(std::move(r), name);
        };
    }

    // Adds to the installation what a loader layer would: for "fabric" a fabric.jar after the
    // client jar, the main class fabric.Main, two JVM arguments and the game argument --fabric.
    // The placeholders stay unexpanded, since the tests check that the launcher expands a layer's
    // arguments as well as the version's.
    Result<mc_install::Resolved> extend(mc_install::Resolved r, const std::string& name) {
        r.classpath.push_back(cache / "libraries" / (name + ".jar"));
        r.main_class_override = name + ".Main";
        r.extra_jvm_args.push_back("-D" + name + ".dir=${game_directory}");
        // One argument with a space inside. It must reach the game as a single line, "-p
        // <cache>/libraries:x", which shows that arguments are not split again after expansion.
        r.extra_jvm_args.push_back("-p ${library_directory}${classpath_separator}x");
        r.extra_game_args.push_back("--" + name);
        return r;
    }

    // Sets no player name, uuid or token, so a launch with these options prints no "Player:" line.
    // The tests that count or index console lines depend on that.
    LaunchOptions options(const std::string& session, const fs::path& instance) {
        return LaunchOptions{.session_id = session, .instance_path = instance.string(), .ram_mb = 4096, .java_path = java};
    }

    // Launches and waits for the game's end; the arguments the game received.
    Args run_to_end(const LaunchOptions& o, LaunchReport* report = nullptr) {
        auto launched = launch_instance(o, sink, steps);
        EXPECT_TRUE(launched.ok()) << launched.error();
        if (!launched) return {};
        if (report) *report = *launched;
        // The script has finished writing when its end is reported, so argv.txt can be read after
        // this wait. final_lifecycle takes the first event of the id that is not "started", so an
        // id may be run only once on this sink; a second run would match the first game's end and
        // could read too early.
        EXPECT_EQ(final_lifecycle(sink, o.session_id)["code"], 0);
        std::string text = test::slurp(fs::path(o.instance_path) / "argv.txt");
        Args out;
        // Splits at newlines and keeps empty arguments: "a\n\nb\n" gives "a", "" and "b". The
        // script ends each argument with a newline, so nothing is lost after the last one. A
        // missing file gives an empty list, which callers use as the sign that no game ran.
        for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            out.push_back(text.substr(from, nl - from));
        return out;
    }

    // The class path the game should receive: both libraries, the client jar, then the extras. The
    // order matches extend, which appends its jar at the end, so cp({"fabric.jar"}) is the path of
    // a Fabric launch.
    std::string cp(std::initializer_list<const char*> extra = {}) const {
        std::string out = (cache / "libraries/a/a.jar").string() + ":" + (cache / "libraries/b/b.jar").string() + ":" +
                          (cache / "versions/1.20.1/1.20.1.jar").string();
        for (const char* e : extra) out += ":" + (cache / "libraries" / e).string();
        return out;
    }

    // Declared first, so it is destroyed last: the folder and the XDG_DATA_HOME setting remain
    // until the other members are gone.
    test::LaunchSandbox sandbox;
    fs::path cache;
    std::string java;
    InstallSteps steps;
    // Compared as a whole list, so an unexpected extra step fails a test just as a missing one
    // does.
    std::vector<std::string> calls;
    // A new sink for each fixture object, so a test starts with no events although the sinks
    // themselves are never destroyed.
    RecordingEventSink& sink = test::lasting_sink();
};

TEST_F(LaunchTest, a_vanilla_launch_runs_the_exact_argument_vector_in_the_instance_folder) {
    const fs::path dir = sandbox.instance("My Pack", R"({"title":"My Pack","minecraft":"1.20.1"})");
    LaunchOptions o = options("s1", dir);
    o.username = "Alex";
    o.uuid = "0123-4567";
    o.access_token = kToken;

    LaunchReport report;
    const Args argv = run_to_end(o, &report);
    const std::string natives = (cache / "versions/1.20.1/natives").string();
    // The version's JVM arguments come first, then the launcher's own, the main class and the game
    // arguments. With 4096 MB asked for, -Xmx is 4096 but -Xms stops at 2048. The uuid loses its
    // dashes: "0123-4567" becomes "01234567".
    const Args expected = {
        "-Djava.library.path=" + natives, "-cp", cp(), "-Xmx4096m", "-Xms2048m", "-XX:+UnlockExperimentalVMOptions",
        "-XX:+UseG1GC", "-Dminecraft.launcher.brand=tarnwick", "-Dminecraft.launcher.version=0.1.0",
        "net.minecraft.client.main.Main", "--username", "Alex", "--version", "1.20.1", "--gameDir", dir.string(),
        "--assetsDir", (cache / "assets").string(), "--assetIndex", "5", "--uuid", "01234567", "--accessToken", kToken,
        "--userType", "msa", "--versionType", "release"};
    EXPECT_EQ(argv, expected);
    // The script prints the physical path. The sandbox resolved its root with canonical, so the
    // two texts agree even where the temporary folder is reached through a symbolic link.
    EXPECT_EQ(test::slurp(dir / "cwd.txt"), dir.string() + "\n");

    // The shown command is java and its arguments joined by single spaces, without quotes, with
    // the token replaced. It is for reading, not for running again.
    std::string shown = java;
    for (const std::string& a : expected) shown += " " + (a == kToken ? std::string("********") : a);
    EXPECT_EQ(report.session_id, "s1");
    EXPECT_EQ(report.instance_path, dir.string());
    EXPECT_EQ(report.command, shown);
    EXPECT_GT(report.pid, 0u);

    EXPECT_EQ(lines_of(sink, "system"),
              (Args{"Launching: My Pack (vanilla · MC 1.20.1)", "Java: " + java, "Memory: 4096 MB heap", "Player: Alex",
                    "Ensuring Minecraft client + libraries + assets are cached…",
                    "Minecraft cache ready. Building launch command…",
                    "Spawning: " + std::string(utf8_prefix(shown, 280))}));
    // The final event and the last output lines are not ordered: wait for the line.
    ASSERT_TRUE(test::eventually([&] { return !lines_of(sink, "stdout").empty(); }));
    EXPECT_EQ(lines_of(sink, "stdout"), Args{"game says hi"});
    EXPECT_EQ(calls, Args{"vanilla 1.20.1"});

    // Event order: the console lines and install progress, then "started" (with the
    // report's pid) before any game line, and the token in no event at all.
    const auto events = sink.events();
    // Reduces each event to one word: the status for lifecycle events, the kind for console lines,
    // the event name for anything else. The whole order can then be compared as a list.
    std::vector<std::string> order;
    for (const auto& e : events) {
        EXPECT_EQ(e.payload.dump().find(kToken), std::string::npos) << e.payload.dump();
        if (e.name == kLifecycleEvent) order.push_back(e.payload["status"].get<std::string>());
        else if (e.name == kLineEvent) order.push_back(e.payload["kind"].get<std::string>());
        else order.push_back(e.name);
    }
    // Seven system lines, one install event, "started", one stdout line and "exited" make 11. The
    // check must stop the test on failure, because the iterator steps of nine below need that many
    // entries.
    ASSERT_EQ(order.size(), 11u);
    EXPECT_EQ(Args(order.begin(), order.begin() + 9), (Args{"system", "system", "system", "system", "system",
                                                           "launch:install", "system", "system", "started"}));
    // The output reader and the end of the process report independently, so the last two entries
    // may come in either order.
    EXPECT_TRUE(std::is_permutation(order.begin() + 9, order.end(), Args{"stdout", "exited"}.begin()));
    const auto lifecycle = payloads(sink, kLifecycleEvent);
    // Compares the serialized text, so the order of the keys is checked along with their values.
    EXPECT_EQ(lifecycle.front().dump(), R"({"sessionId":"s1","status":"started","pid":)" + std::to_string(report.pid) + "}");
}

TEST_F(LaunchTest, player_values_fall_back_and_the_user_type_follows_the_token_presence) {
    struct Case {
        const char* reason;
        std::optional<std::string> username, uuid, token;
        std::uint32_t ram;
        Args expected_tail;  // from --username on
        bool player_line;
    };
    // The fallback uuid has 32 digits and no dashes, the same form a given uuid takes once its
    // dashes are removed.
    const std::string zeros(32, '0');
    // A missing token and an empty one both send "0" as the access token, but only the missing one
    // makes the user type "legacy": the type depends on whether a token was given, not on its
    // text. In the last case a second round of expansion would put the token into the player name.
    const Case cases[] = {
        {"nothing given", std::nullopt, std::nullopt, std::nullopt, 300,
         {"--username", "Player", "--uuid", zeros, "--accessToken", "0", "--userType", "legacy"}, false},
        {"empty values", "", "", "", 512,
         {"--username", "Player", "--uuid", zeros, "--accessToken", "0", "--userType", "msa"}, false},
        {"a name that looks like a placeholder stays literal", "${auth_access_token}", "ab-cd", kToken, 2048,
         {"--username", "${auth_access_token}", "--uuid", "abcd", "--accessToken", kToken, "--userType", "msa"}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path dir = sandbox.instance("p" + std::to_string(n), R"({"minecraft":"1.8.9"})");
        // Uses the older single-string arguments and ends them with the four values under test, so
        // the last eight entries of argv are exactly those options and their values.
        steps.ensure_vanilla = [this](EventSink&, std::string_view, std::string_view) {
            mc_install::Resolved r = test::stand_in_resolved(cache);
            r.version.minecraftArguments =
                "--username ${auth_player_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} --userType ${user_type}";
            return Result<mc_install::Resolved>(r);
        };
        LaunchOptions o = options("players-" + std::to_string(n++), dir);
        o.username = c.username;
        o.uuid = c.uuid;
        o.access_token = c.token;
        o.ram_mb = c.ram;
        const Args argv = run_to_end(o);
        ASSERT_GE(argv.size(), 8u) << c.reason;
        EXPECT_EQ(Args(argv.end() - 8, argv.end()), c.expected_tail) << c.reason;
        // The heap is at least 512 MB and -Xms is at most 2048 MB: 300 gives 512 for both, 512
        // stays 512 for both, and 2048 gives 2048 for both.
        const std::uint32_t heap = std::max<std::uint32_t>(c.ram, 512);
        EXPECT_EQ(argv.at(3), "-Xmx" + std::to_string(heap) + "m") << c.reason;
        EXPECT_EQ(argv.at(4), "-Xms" + std::to_string(std::min<std::uint32_t>(heap, 2048)) + "m") << c.reason;
        // The cases share the fixture's sink, so this list also holds the lines of earlier cases.
        // A case that expects a player line must therefore come after those that expect none.
        const auto system = lines_of(sink, "system");
        const bool has_player = std::any_of(system.begin(), system.end(), [](const std::string& l) { return l.starts_with("Player: "); });
        EXPECT_EQ(has_player, c.player_line) << c.reason;
    }
}

TEST_F(LaunchTest, the_label_and_the_layered_loader_follow_their_own_orders) {
    struct Case {
        const char* reason;
        const char* meta;
        const char* launching;  // the first console line
        std::optional<std::string> layering;  // the layering console line
        Args calls;
        std::string main_class;
    };
    const std::string j = java;
    // The label and the layering rank the loaders differently: with Forge and Fabric both present
    // the label names Forge, yet only Fabric is layered. Forge and NeoForge come before Quilt in
    // both. Presence decides, not content, so an empty Fabric version still layers and leaves two
    // spaces in the label.
    const Case cases[] = {
        {"a vanilla pack", R"({"minecraft":"1.20.1"})", "Launching: pack0 (vanilla · MC 1.20.1)", std::nullopt,
         {"vanilla 1.20.1"}, "net.minecraft.client.main.Main"},
        {"forge and fabric: the label shows forge, fabric is layered",
         R"({"minecraft":"1.20.1","forge":"47.2.0","fabric":"0.15.0"})", "Launching: pack1 (forge 47.2.0 · MC 1.20.1)",
         "Layering Fabric loader 0.15.0 on top of MC 1.20.1…", {"vanilla 1.20.1", "fabric 1.20.1 [0.15.0]"}, "fabric.Main"},
        {"an empty fabric version is still a fabric pack", R"({"minecraft":"1.20.1","fabric":""})",
         "Launching: pack2 (fabric  · MC 1.20.1)", "Layering Fabric loader  on top of MC 1.20.1…",
         {"vanilla 1.20.1", "fabric 1.20.1 []"}, "fabric.Main"},
        {"forge gets the java that runs its installer", R"({"minecraft":"1.20.1","forge":"47.2.0","quilt":"0.20.0"})",
         "Launching: pack3 (forge 47.2.0 · MC 1.20.1)",
         "Layering Forge 47.2.0 on top of MC 1.20.1 (installer may take ~30 s the first time)…",
         {"vanilla 1.20.1", "forge 1.20.1 47.2.0 " + j}, "forge.Main"},
        {"neoforge gets no game version", R"({"minecraft":"1.20.4","neoforge":"20.4.1","quilt":"0.20.0"})",
         "Launching: pack4 (neoforge 20.4.1 · MC 1.20.4)",
         "Layering NeoForge 20.4.1 on top of MC 1.20.4 (installer may take ~30 s the first time)…",
         {"vanilla 1.20.4", "neoforge 20.4.1 " + j}, "neoforge.Main"},
        {"quilt alone", R"({"title":"","minecraft":"1.20.1","quilt":"0.20.0"})", "Launching:  (quilt 0.20.0 · MC 1.20.1)",
         "Layering Quilt loader 0.20.0 on top of MC 1.20.1…", {"vanilla 1.20.1", "quilt 1.20.1 [0.20.0]"}, "quilt.Main"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The step notes are shared by the whole test, so they are emptied for each case. The
        // separate sink below does the same for console lines, which are checked by index.
        calls.clear();
        RecordingEventSink& own = test::lasting_sink();
        const fs::path dir = sandbox.instance("pack" + std::to_string(n), c.meta);
        auto launched = launch_instance(options("layers-" + std::to_string(n++), dir), own, steps);
        ASSERT_TRUE(launched.ok()) << c.reason << ": " << launched.error();
        ASSERT_EQ(final_lifecycle(own, launched->session_id)["code"], 0) << c.reason;
        const Args system = lines_of(own, "system");
        EXPECT_EQ(system.at(0), c.launching) << c.reason;
        // With no player line, entries 0 to 3 are the launch label, java, memory and the cache
        // notice. Entry 4 is therefore the layering line, or the "cache ready" line when nothing
        // is layered.
        EXPECT_EQ(system.at(4), c.layering.value_or("Minecraft cache ready. Building launch command…")) << c.reason;
        EXPECT_EQ(calls, c.calls) << c.reason;

        std::string text = test::slurp(dir / "argv.txt");
        Args argv;
        for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            argv.push_back(text.substr(from, nl - from));
        const auto main_at = std::find(argv.begin(), argv.end(), c.main_class);
        ASSERT_NE(main_at, argv.end()) << c.reason;
        if (!c.layering) continue;
        // The layer's JVM arguments, expanded, come after the version's and before the
        // launcher's heap options; its game arguments come last.
        const std::string name = c.main_class.substr(0, c.main_class.find('.'));
        // Six entries: three from the version, two from the layer and the first heap option. This
        // pins the layer's arguments between the other two groups.
        const Args jvm_head(argv.begin(), argv.begin() + 6);
        EXPECT_EQ(jvm_head, (Args{"-Djava.library.path=" + (cache / "versions/1.20.1/natives").string(), "-cp",
                                  cp({(name + ".jar").c_str()}), "-D" + name + ".dir=" + dir.string(),
                                  "-p " + (cache / "libraries").string() + ":x", "-Xmx4096m"}))
            << c.reason;
        EXPECT_EQ(argv.back(), "--" + name) << c.reason;
    }
}

TEST_F(LaunchTest, failures_before_installation_send_nothing_and_leave_the_id_free) {
    const fs::path good = sandbox.instance("good", R"({"minecraft":"1.20.1"})");
    // The version is a JSON number here, not a string. The launch is expected to treat it as a
    // missing version, although the file itself is valid JSON.
    const fs::path no_version = sandbox.instance("no-version", R"({"title":"T","minecraft":1.20})");
    const fs::path outside = sandbox.root() / "outside";
    fs::create_directories(outside);
    // A folder one level deeper would not be found by the next launcher while its game runs.
    const fs::path nested = sandbox.instance("Group/Nested", R"({"minecraft":"1.20.1"})");
    struct Case {
        const char* reason;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"a relative path", "instances/good", "instance_path must be absolute"},
        {"a missing folder", (sandbox.instances() / "gone").string(),
         "instance path unreachable: No such file or directory (os error 2)"},
        {"a folder outside the root", outside.string(), "instance path must live under the launcher instance dir"},
        {"a folder nested deeper", nested.string(),
         "instance path must be the launcher instance dir or a folder right in it, not one nested deeper"},
        {"metadata that is void", no_version.string(),
         "Instance is missing the Minecraft version in tarnwick-pack.json — re-install the pack or create a fresh "
         "vanilla instance."},
    };
    // All the cases use one id and one sink, so a single check after the loop covers them
    // together, and an id kept by any refusal would make the final launch fail.
    for (const Case& c : cases) {
        LaunchOptions o = options("early", good);
        o.instance_path = c.path;
        auto launched = launch_instance(o, sink, steps);
        ASSERT_FALSE(launched.ok()) << c.reason;
        EXPECT_EQ(launched.error(), c.error) << c.reason;
    }
    EXPECT_TRUE(sink.events().empty());
    EXPECT_TRUE(calls.empty());
    // The id was never kept: it launches now.
    EXPECT_FALSE(run_to_end(options("early", good)).empty());
}

TEST_F(LaunchTest, a_running_session_id_is_refused_without_any_event) {
    const fs::path dir = sandbox.instance("pack", R"({"minecraft":"1.20.1"})");
    const std::string sleeper = (sandbox.root() / "bin" / "sleepy java").string();
    // exec replaces the shell with sleep, so killing the started process ends the sleeper itself
    // and leaves no child behind. Its 300 seconds outlast the 60-second wait, so an end seen by
    // the test comes from the kill.
    test::write_script(sleeper, "#!/bin/sh\nexec sleep 300\n");
    LaunchOptions o = options("busy", dir);
    o.java_path = sleeper;
    ASSERT_TRUE(launch_instance(o, sink, steps).ok());
    // The sleeper prints nothing, so any growth of this count would come from the refused launch.
    const std::size_t before = sink.events().size();

    auto second = launch_instance(o, sink, steps);
    ASSERT_FALSE(second.ok());
    // Folder and id are both taken here; the message names the session, so the id is checked
    // before the folder.
    EXPECT_EQ(second.error(), "session busy already running");
    EXPECT_EQ(sink.events().size(), before);
    EXPECT_EQ(calls, Args{"vanilla 1.20.1"});

    ASSERT_TRUE(kill_instance("busy").ok());
    EXPECT_EQ(final_lifecycle(sink, "busy").dump(), R"({"sessionId":"busy","status":"killed"})");
}

TEST_F(LaunchTest, an_id_is_held_from_its_check_so_a_launch_of_it_during_installation_is_refused) {
    const fs::path dir = sandbox.instance("pack", R"({"minecraft":"1.20.1"})");
    // A copy of the working step, taken before the replacement, so that the wrapper can still
    // install and note its call.
    const auto install = steps.ensure_vanilla;
    RecordingEventSink& other = test::lasting_sink();
    std::optional<Result<LaunchReport>> overlapping;
    bool nested = false;
    // While the first launch installs, a second launch of the same id comes in.
    steps.ensure_vanilla = [&](EventSink& events, std::string_view session, std::string_view version) {
        // The flag is set before the inner launch. If that launch were accepted it would run this
        // same step, and without the flag it would nest without end.
        if (!nested) {
            nested = true;
            overlapping.emplace(launch_instance(options("overlap", dir), other, steps));
        }
        return install(events, session, version);
    };

    EXPECT_FALSE(run_to_end(options("overlap", dir)).empty());
    ASSERT_TRUE(overlapping.has_value());
    ASSERT_FALSE(overlapping->ok()) << "two games were started under one id";
    EXPECT_EQ(overlapping->error(), "session overlap already running");
    EXPECT_TRUE(other.events().empty());
    EXPECT_EQ(calls, Args{"vanilla 1.20.1"});
    EXPECT_EQ(payloads(sink, kLifecycleEvent).size(), 2u);  // "started" and "exited" of the first alone
}

TEST_F(LaunchTest, failures_from_installation_on_keep_their_console_lines_and_send_no_lifecycle) {
    const fs::path vanilla = sandbox.instance("vanilla", R"({"minecraft":"1.20.1"})");
    const fs::path fabric = sandbox.instance("fabric", R"({"minecraft":"1.20.1","fabric":"0.15.0"})");
    const fs::path quilt = sandbox.instance("quilt", R"({"minecraft":"1.20.1","quilt":"0.20.0"})");
    struct Case {
        const char* reason;
        fs::path dir;
        std::function<void(InstallSteps&)> breaks;
        std::optional<std::string> java_path;
        std::string error;
        // Four lines come before installation: label, java, memory and the cache notice. A
        // layering line makes five. A vanilla launch that fails only at the start has the "cache
        // ready" and "Spawning" lines as well, which makes six.
        std::size_t console_lines;
    };
    // Each error starts with the stage that failed, followed by the step's own text. The token is
    // masked in that text too, and a loader step that is an empty function gives an error instead
    // of being called.
    const Case cases[] = {
        {"the vanilla installation fails", vanilla,
         [](InstallSteps& s) {
             s.ensure_vanilla = [](EventSink&, std::string_view, std::string_view) -> Result<mc_install::Resolved> {
                 return fail(std::string("Minecraft version 1.20.1 not found in Mojang manifest"));
             };
         },
         std::nullopt, "mc install: Minecraft version 1.20.1 not found in Mojang manifest", 4},
        {"an error text never shows the token", vanilla,
         [](InstallSteps& s) {
             s.ensure_vanilla = [](EventSink&, std::string_view, std::string_view) -> Result<mc_install::Resolved> {
                 return fail("odd failure near " + std::string(kToken));
             };
         },
         std::nullopt, "mc install: odd failure near ********", 4},
        {"the loader layer fails", fabric,
         [](InstallSteps& s) {
             s.ensure_fabric = [](EventSink&, std::string_view, std::string_view, std::string_view,
                                  mc_install::Resolved) -> Result<mc_install::Resolved> {
                 return fail(std::string("fabric profile http: HTTP 404"));
             };
         },
         std::nullopt, "fabric install: fabric profile http: HTTP 404", 5},
        {"a loader this build does not have", quilt, [](InstallSteps& s) { s.ensure_quilt = nullptr; }, std::nullopt,
         "quilt install: Quilt support is not available in this build", 5},
        {"java that does not exist, found only at the start", vanilla, [](InstallSteps&) {}, "/no/such/java",
         "failed to spawn java: No such file or directory (os error 2)", 6},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Only the copy is broken. The fixture's steps stay whole for the launch at the end of the
        // case, which shows that the id and the folder were released.
        InstallSteps broken = steps;
        c.breaks(broken);
        RecordingEventSink& own = test::lasting_sink();
        LaunchOptions o = options("late-" + std::to_string(n++), c.dir);
        o.access_token = kToken;
        if (c.java_path) o.java_path = c.java_path;
        auto launched = launch_instance(o, own, broken);
        ASSERT_FALSE(launched.ok()) << c.reason;
        EXPECT_EQ(launched.error(), c.error) << c.reason;
        EXPECT_EQ(lines_of(own, "system").size(), c.console_lines) << c.reason;
        EXPECT_TRUE(payloads(own, kLifecycleEvent).empty()) << c.reason;
        // Nothing was registered: the same id launches with working steps.
        EXPECT_FALSE(run_to_end(options(o.session_id, c.dir)).empty()) << c.reason;
    }
}

TEST_F(LaunchTest, the_shown_command_is_masked_before_it_is_cut) {
    // A folder name of two-byte characters makes the cut points fall inside characters.
    std::string name;
    for (int i = 0; i < 300; ++i) name += "é";
    // 200 bytes are 100 whole characters, so the name itself is valid UTF-8 and stays below the
    // usual 255-byte limit for a file name.
    const fs::path dir = sandbox.instance(name.substr(0, 200), R"({"minecraft":"1.20.1"})");
    steps.ensure_vanilla = [this](EventSink&, std::string_view, std::string_view) {
        mc_install::Resolved r = test::stand_in_resolved(cache);
        // The folder appears three times to push the command past both cut lengths, with the token
        // between the first two.
        r.version.minecraftArguments =
            "--gameDir ${game_directory} --accessToken ${auth_access_token} --again ${game_directory} --more ${game_directory}";
        return Result<mc_install::Resolved>(r);
    };
    LaunchOptions o = options("long", dir);
    o.access_token = kToken;
    LaunchReport report;
    const Args argv = run_to_end(o, &report);

    // Rebuilt with the token masked first and the cut made afterwards. A cut made first could
    // leave only the beginning of the token, which no longer matches the whole and would stay
    // visible.
    std::string shown = java;
    for (const std::string& a : argv) shown += " " + (a == kToken ? std::string("********") : a);
    // These two checks guard the test itself: if the command were too short, nothing would be cut
    // and the comparisons below would prove little.
    ASSERT_GT(shown.size(), 1200u);
    ASSERT_GT(text::lossy_utf8(shown).size(), first_code_points(shown, 800).size());
    EXPECT_EQ(report.command, first_code_points(shown, 800));
    const Args system = lines_of(sink, "system");
    const std::string spawning = system.back();
    // The two cuts use different units: the report keeps 800 code points, while the console line
    // keeps at most 280 bytes and may stop sooner so as not to split a character.
    EXPECT_EQ(spawning, "Spawning: " + std::string(utf8_prefix(shown, 280)));
    EXPECT_LE(spawning.size(), std::string("Spawning: ").size() + 280);
    EXPECT_EQ(report.command.find(kToken), std::string::npos);
}

TEST_F(LaunchTest, one_instance_folder_runs_one_game_whatever_the_session_id) {
    const fs::path dir = sandbox.instance("pack", R"({"minecraft":"1.20.1"})");
    const fs::path other_dir = sandbox.instance("other", R"({"minecraft":"1.20.1"})");
    const std::string sleeper = (sandbox.root() / "bin" / "sleepy java").string();
    test::write_script(sleeper, "#!/bin/sh\nexec sleep 300\n");
    const auto with_java = [&](std::string id, const fs::path& folder) {
        LaunchOptions o = options(std::move(id), folder);
        o.java_path = sleeper;
        return o;
    };
    ASSERT_TRUE(launch_instance(with_java("first", dir), sink, steps).ok());
    const std::size_t before = sink.events().size();

    // Another id in the same folder, also named through a path that leads there another way.
    struct Case {
        std::string id;
        std::string path;
    };
    // The third path goes up and back into the same folder. It is refused with the same message,
    // so folders are compared by where they lead and not by their text.
    const std::vector<Case> refused = {
        {"second", dir.string()},
        {"third", (dir / ".." / "pack").string()},
    };
    for (const Case& c : refused) {
        LaunchOptions o = with_java(c.id, dir);
        o.instance_path = c.path;
        auto again = launch_instance(o, sink, steps);
        ASSERT_FALSE(again.ok()) << c.path;
        EXPECT_EQ(again.error(), "Instance \"pack\" is already running") << c.path;
    }
    EXPECT_EQ(sink.events().size(), before);

    // Another folder runs beside it; the first game is still the one Stop reaches.
    ASSERT_TRUE(launch_instance(with_java("beside", other_dir), sink, steps).ok());
    // Both games run at this point. Stopping by id must reach the first one and leave the other to
    // be stopped separately.
    ASSERT_TRUE(kill_instance("first").ok());
    EXPECT_EQ(final_lifecycle(sink, "first").dump(), R"({"sessionId":"first","status":"killed"})");
    ASSERT_TRUE(kill_instance("beside").ok());
    EXPECT_EQ(final_lifecycle(sink, "beside").dump(), R"({"sessionId":"beside","status":"killed"})");

    // Once it has ended the folder plays again.
    ASSERT_TRUE(launch_instance(with_java("later", dir), sink, steps).ok());
    ASSERT_TRUE(kill_instance("later").ok());
    EXPECT_EQ(final_lifecycle(sink, "later").dump(), R"({"sessionId":"later","status":"killed"})");
}

}  // namespace
}  // namespace tw::launch
