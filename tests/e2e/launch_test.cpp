// The launcher's main road through the real window: the page calls launch_instance for an
// instance under the instances root, the back end installs the game version from a loopback
// fixture server, the real java runs the stand-in game the test build compiled, and the
// game's output and end arrive in the page as events.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"
#include "stand_in_version.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Reply;

// The account's access token: the game gets it, the page never sees it.
constexpr const char* kToken = "e2e-access-token-7d41c0ffee";

// Subscribes the page to the launch events; every message lands in window.__e2eLaunch in
// arrival order as [event name, payload, the payload's JSON text with its keys as received].
const char* kSubscribe =
    "return (async () => {"
    "  window.__e2eLaunch = [];"
    "  for (const name of ['launch:line', 'launch:lifecycle', 'launch:install'])"
    "    await window.__TARNWICK__.listen(name, m => window.__e2eLaunch.push([m.event, m.payload, JSON.stringify(m.payload)]));"
    "  return true;"
    "})();";

// Drives one complete launch: set up the instance and server, subscribe, launch, wait for the end,
// then check the reply, the events, the game's output, the cache and the session list in turn. The
// checks after the wait read one snapshot of the page's event array, so they don't race with the
// game.
TEST(EndToEndLaunch, an_instance_launched_from_the_page_streams_the_games_output_and_end_to_the_page) {
    FixtureServer server;
    serve_stand_in_version(server);
    Sandbox sandbox;
    const fs::path dir = sandbox.instances() / "Stand-in Pack";
    write_file(dir / "tarnwick-pack.json", R"({"title":"Stand-in Pack","minecraft":"1.20.1"})");
    // The game is scripted through this file: "out" gives a stdout line, "err" a stderr line and
    // "exit 3" the end code. A nonzero code shows that the real exit status reaches the page,
    // since a default of 0 could not pass the lifecycle check below.
    write_file(dir / "game-control.txt", "out hello from the game\nerr a line on stderr\nexit 3\n");

    // The result holds a unique_ptr, so the reference taken below stays valid just as long as
    // started is in scope.
    auto started = Launcher::start(sandbox, stand_in_settings(server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    // Subscribe before launching: the array holds just what its listeners have pushed, and the
    // installation events and "started" are sent early in the launch.
    ASSERT_TRUE(launcher.page(kSubscribe).ok());

    const Json options = {{"sessionId", "e2e-session"}, {"instancePath", dir.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}, {"username", "Player"}, {"accessToken", kToken}};
    // Each page call gives back ok, an error text and the answer as JSON text. Keeping the raw
    // text lets the token search further down cover the whole answer, whatever fields it has.
    PageCall launched = page_invoke(launcher, "launch_instance", {{"options", options}});
    ASSERT_TRUE(launched.ok) << launched.error;
    const Json report = Json::parse(launched.json);
    EXPECT_EQ(report["sessionId"], "e2e-session");
    EXPECT_EQ(report["instancePath"], dir.string());
    // This check must stop the test, because the pid is read as an unsigned number in the next
    // line and again when the "started" event is compared.
    ASSERT_TRUE(report["pid"].is_number_unsigned()) << launched.json;
    EXPECT_GT(report["pid"].get<std::uint64_t>(), 0u);
    // rfind with position 0 can match at index 0 and nowhere else, so this is a "starts with"
    // test: the command must begin with the java path that the page asked for.
    EXPECT_EQ(report["command"].get<std::string>().rfind("/usr/bin/java ", 0), 0u) << launched.json;

    // The final lifecycle event and the last output lines are not ordered among themselves:
    // wait for both.
    ASSERT_TRUE(launcher
                    .wait_for("const e = window.__e2eLaunch;"
                              "return e.some(([n, p]) => n === 'launch:lifecycle' && p.status === 'exited') &&"
                              "       e.some(([n, p]) => n === 'launch:line' && p.line === 'hello from the game') &&"
                              "       e.some(([n, p]) => n === 'launch:line' && p.kind === 'stderr');",
                              std::chrono::seconds(120))
                    .ok())
        << [&] {
               // The streamed lambda runs only when the assertion fails, so a passing test makes
               // no extra page call. On a timeout it prints what had arrived by then.
               auto seen = launcher.page("return JSON.stringify(window.__e2eLaunch);");
               return seen.ok() ? seen->dump() : seen.error();
           }();
    auto received = launcher.page("return window.__e2eLaunch;");
    ASSERT_TRUE(received.ok()) << received.error();

    // Lines are split by kind for the content checks, while order keeps the sequence across kinds
    // with repeats collapsed. For example install, install, system, started, stdout, stdout,
    // exited becomes install, system, started, stdout, exited.
    std::vector<std::string> system, out, err, order;
    std::vector<std::string> lifecycle;  // as the page received them, keys in their order
    for (const Json& entry : *received) {
        const std::string name = entry[0];
        const Json& payload = entry[1];
        EXPECT_EQ(payload["sessionId"], "e2e-session") << payload.dump();
        if (name == "launch:lifecycle") {
            // Taking the JSON text instead of the payload makes the later comparison cover key
            // order and extra keys as well as the values.
            lifecycle.push_back(entry[2]);
            order.push_back(payload["status"]);
        } else if (name == "launch:line") {
            // A kind other than "system" or "stdout" is filed under err, where the exact
            // comparison of err below would expose it.
            const std::string kind = payload["kind"], line = payload["line"];
            (kind == "system" ? system : kind == "stdout" ? out : err).push_back(line);
            if (order.empty() || order.back() != kind) order.push_back(kind);
        } else if (order.empty() || order.back() != "install") {
            // The page subscribed to three event names and two are handled above, so what is left
            // here is launch:install. A run of progress events counts as one entry.
            order.push_back("install");
        }
    }
    // Exactly one start and one end are expected. The check must stop the test, as the next lines
    // index both entries.
    ASSERT_EQ(lifecycle.size(), 2u) << testing::PrintToString(lifecycle);
    // The expected text is built around the pid from the launch answer, so the event and the
    // answer must name the same process. With pid 4242 it ends in "pid":4242}.
    EXPECT_EQ(lifecycle[0], R"({"sessionId":"e2e-session","status":"started","pid":)" +
                                std::to_string(report["pid"].get<std::uint64_t>()) + "}");
    EXPECT_EQ(lifecycle[1], R"({"sessionId":"e2e-session","status":"exited","code":3})");

    // Console lines and installation first, then "started" before any line of the game.
    const auto first_started = std::find(order.begin(), order.end(), "started");
    // first_started bounds the two searches below. A search of the range before it gives back
    // first_started itself when nothing is found, so EQ means "not before the start" and NE means
    // "seen before the start".
    ASSERT_NE(first_started, order.end());
    EXPECT_EQ(std::find(order.begin(), first_started, "stdout"), first_started) << testing::PrintToString(order);
    EXPECT_NE(std::find(order.begin(), first_started, "install"), first_started) << "the version was installed first";
    // front() on an empty vector is undefined, so an absent system line has to end the test here.
    ASSERT_FALSE(system.empty());
    // The label combines the title and game version from tarnwick-pack.json. The bytes C2 B7 are
    // the UTF-8 form of the middle dot.
    EXPECT_EQ(system.front(), "Launching: Stand-in Pack (vanilla \xC2\xB7 MC 1.20.1)");

    // What the game printed: its arguments, its working folder, the library it loaded, and
    // the control file's lines.
    auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(out, "ARG Player")) << testing::PrintToString(out);
    EXPECT_TRUE(has(out, "CWD " + dir.string())) << testing::PrintToString(out);
    EXPECT_TRUE(has(out, "LIB hello from the library")) << testing::PrintToString(out);
    EXPECT_TRUE(has(out, "NATIVE libtwnative.so")) << testing::PrintToString(out);
    // The control file's stdout line comes after the ARG, CWD, LIB and NATIVE reports, so it has
    // to be the last one.
    EXPECT_EQ(out.back(), "hello from the game");
    // Comparing the whole vector also rules out extra stderr lines, for example a warning from
    // java itself.
    EXPECT_EQ(err, std::vector<std::string>{"a line on stderr"});
    EXPECT_TRUE(has(out, "ARG ********")) << "the game's echo of its token is masked";
    // The answer carries the command line of the game, which is one place where the token could
    // reach the page. The other is the events, which the next line searches as a whole, including
    // lines that repeat the command.
    EXPECT_EQ(launched.json.find(kToken), std::string::npos) << launched.json;
    EXPECT_EQ(received->dump().find(kToken), std::string::npos) << "no event carries the token";

    // Installed into the launcher's own cache under the data home, from the fixture server.
    EXPECT_TRUE(fs::exists(sandbox.launcher_data() / "minecraft-cache" / "versions" / "1.20.1"));
    EXPECT_GE(server.request_count(), 1u);
    // The first request must be for the version manifest, which shows that the installation
    // started from the fixture server's list of versions.
    EXPECT_EQ(server.requests().front().path, "/mc/game/version_manifest_v2.json");

    // The session is gone once the game has ended.
    PageCall sessions = page_invoke(launcher, "running_sessions");
    ASSERT_TRUE(sessions.ok) << sessions.error;
    EXPECT_EQ(sessions.json, "[]");
}

// Follows one session through its states: running and listed, refused a second launch, killed,
// then unknown. The game waits for a file after printing "ready", so it stays alive until the
// kill.
TEST(EndToEndLaunch, a_running_game_is_listed_refused_a_second_launch_and_stopped_from_the_page) {
    FixtureServer server;
    serve_stand_in_version(server);
    Sandbox sandbox;
    const fs::path dir = sandbox.instances() / "long";
    write_waiting_instance(dir);
    // Names the file that the waiting game looks for. It is declared after the sandbox, so it is
    // destroyed first, while the instance folder still exists.
    ReleaseFile release{dir / "release"};

    auto started = Launcher::start(sandbox, stand_in_settings(server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.page(kSubscribe).ok());

    // No username or access token is given here, and the launch must still succeed.
    const Json options = {{"sessionId", "long"}, {"instancePath", dir.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}};
    PageCall launched = page_invoke(launcher, "launch_instance", {{"options", options}});
    ASSERT_TRUE(launched.ok) << launched.error;
    const std::uint64_t pid = Json::parse(launched.json)["pid"].get<std::uint64_t>();
    // The pid alone says that a process was started. The "ready" line says that the game itself is
    // running and about to wait, so the calls below meet a live session.
    ASSERT_TRUE(launcher
                    .wait_for("return window.__e2eLaunch.some(([n, p]) => n === 'launch:line' && p.line === 'ready');",
                              std::chrono::seconds(120))
                    .ok());

    PageCall running = page_invoke(launcher, "running_sessions");
    EXPECT_EQ(running.json, R"([{"sessionId":"long","pid":)" + std::to_string(pid) + "}]");
    // The same options are sent again, so the session id is already taken. The refusal comes back
    // as an error that names the session, and the first game goes on running.
    PageCall again = page_invoke(launcher, "launch_instance", {{"options", options}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, "session long already running");

    PageCall kill = page_invoke(launcher, "kill_instance", {{"sessionId", "long"}});
    ASSERT_TRUE(kill.ok) << kill.error;
    EXPECT_EQ(kill.json, "null");
    // Waits for any end, not just "killed". A wrong status then shows up in the comparison below
    // instead of as a timeout.
    ASSERT_TRUE(launcher
                    .wait_for("return window.__e2eLaunch.some(([n, p]) => n === 'launch:lifecycle' && p.status !== 'started');",
                              std::chrono::seconds(60))
                    .ok());
    auto ends = launcher.page(
        "return window.__e2eLaunch.filter(([n, p]) => n === 'launch:lifecycle' && p.status !== 'started')"
        "  .map(([n, p]) => JSON.stringify(p));");
    ASSERT_TRUE(ends.ok()) << ends.error();
    // One entry means that the kill is reported once, without a further "exited" event for the
    // same process, and that the event has no exit code.
    EXPECT_EQ(*ends, Json::array({R"({"sessionId":"long","status":"killed"})"}));
    // On Linux a process keeps its /proc entry until its parent has collected it, so this also
    // covers a dead process that nobody waited for. It is polled because the event may arrive
    // before the entry disappears.
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); })) << "the game is gone";

    EXPECT_EQ(page_invoke(launcher, "running_sessions").json, "[]");
    // The session has left the table, so stopping it again is an error and not a silent success.
    PageCall twice = page_invoke(launcher, "kill_instance", {{"sessionId", "long"}});
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.error, "session not running");
    auto lines = launcher.page("return window.__e2eLaunch.some(([n, p]) => n === 'launch:line' && p.line === 'released');");
    // If the page call itself fails, the null Json is compared with false and the check fails too,
    // so a broken call can't pass as "not released".
    EXPECT_EQ(lines.ok() ? *lines : Json(), false) << "the game never got past its wait";
}

// Needs no fixture server, because the launch must be refused on its path before anything is
// installed or started.
TEST(EndToEndLaunch, a_path_outside_the_instances_root_is_refused_from_the_page_and_nothing_runs) {
    Sandbox sandbox;
    const fs::path outside = sandbox.root() / "elsewhere" / "pack";
    // The metadata is valid and names a game version, so the location of the folder is what
    // remains to refuse it for.
    write_file(outside / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
    // The instances root is created although it stays empty, so the refusal can't come from the
    // root itself being absent.
    fs::create_directories(sandbox.instances());

    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.page(kSubscribe).ok());

    const Json options = {{"sessionId", "outside"}, {"instancePath", outside.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}, {"username", "Player"}};
    PageCall refused = page_invoke(launcher, "launch_instance", {{"options", options}});
    EXPECT_FALSE(refused.ok) << refused.json;
    // The page receives the refusal as a plain string, not as an error object.
    EXPECT_EQ(refused.error_type, "string");
    EXPECT_EQ(refused.error, "instance path must live under the launcher instance dir");
    // A later event proves any event of the refused launch would have arrived by now.
    ASSERT_TRUE(page_invoke(launcher, "event:emit", {{"event", "launch:install"}, {"payload", {{"sessionId", "mark"}}}}).ok);
    ASSERT_TRUE(launcher.wait_for("return window.__e2eLaunch.length > 0;").ok());
    auto received = launcher.page("return window.__e2eLaunch;");
    ASSERT_TRUE(received.ok());
    // The marker event is itself in the array and is let through. What must not appear is a
    // lifecycle event, as that would mean a game was started.
    for (const Json& entry : *received)
        EXPECT_NE(entry[0], "launch:lifecycle") << "no game started: " << entry.dump();
}


// Counts the launch lines the page receives instead of keeping them (a flood would fill the
// page), keeping only the launcher's own lines and the lifecycle events. Each line costs the
// page some tens of microseconds, as drawing it in a console would, so that the game outruns
// the page on any machine.
const char* kSubscribeCounting =
    "return (async () => {"
    "  const seen = window.__e2eFlood = {lines: 0, game: [], system: [], lifecycle: []};"
    "  await window.__TARNWICK__.listen('launch:line', m => {"
    "    let work = 0; for (let i = 0; i < 20000; i++) work += i % 7; seen.work = work;"
    "    seen.lines++;"
    "    if (m.payload.kind === 'system') seen.system.push(m.payload.line);"
    "    else if (seen.game.length < 64) seen.game.push(m.payload.line);"
    "    else seen.game.lastLength = m.payload.line.length;"
    "  });"
    "  await window.__TARNWICK__.listen('launch:lifecycle', m => seen.lifecycle.push(JSON.stringify(m.payload)));"
    "  return true;"
    "})();";

// How many lines a "skipped" line of the console says were dropped; 0 for other lines.
std::uint64_t skipped_in(const std::string& line) {
    // The mark starts after the noun, so "1 line" and "1200 lines" both match. From "1200 lines of
    // output skipped" the text before the first space is "1200", which gives 1200. A line with the
    // mark but no leading number would make stoull throw.
    const std::string mark = " of output skipped";
    auto at = line.find(mark);
    if (at == std::string::npos) return 0;
    return std::stoull(line.substr(0, line.find(' ')));
}

// Lets the game write faster than the page can take lines, then checks that lines are dropped with
// a notice, that scripts and bridge calls still get answers, and that the kill and its lifecycle
// event are not held up behind the flood.
TEST(EndToEndLaunch, a_game_flooding_its_output_leaves_the_page_responsive_and_stop_immediate) {
    FixtureServer server;
    serve_stand_in_version(server);
    Sandbox sandbox;
    const fs::path dir = sandbox.instances() / "flood";
    write_file(dir / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
    // The game reports ready and then writes until the file stop-flooding appears in its folder.
    // The test doesn't create that file before the kill, so the flood lasts through all the calls
    // in between.
    write_file(dir / "game-control.txt", "out ready\nflood-until stop-flooding\n");
    ReleaseFile release{dir / "stop-flooding"};

    auto started = Launcher::start(sandbox, stand_in_settings(server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.page(kSubscribeCounting).ok());

    const Json options = {{"sessionId", "flood"}, {"instancePath", dir.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}};
    PageCall launched = page_invoke(launcher, "launch_instance", {{"options", options}});
    ASSERT_TRUE(launched.ok) << launched.error;
    const std::uint64_t pid = Json::parse(launched.json)["pid"].get<std::uint64_t>();

    // The game outruns the page: lines are dropped and the console is told how many.
    ASSERT_TRUE(launcher
                    .wait_for("return window.__e2eFlood.system.some(l => / of output skipped/.test(l)) &&"
                              "       window.__e2eFlood.lines > 20000;",
                              std::chrono::seconds(120))
                    .ok());
    // While it still floods, the page's own scripts and the bridge answer.
    auto plain = launcher.page("return 6 * 7;");
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(*plain, 42);
    PageCall running = page_invoke(launcher, "running_sessions");
    ASSERT_TRUE(running.ok) << running.error;
    // The session must still be listed with its pid. Had the game ended by now, the two answers
    // above would say nothing about a page under load.
    EXPECT_EQ(running.json, R"([{"sessionId":"flood","pid":)" + std::to_string(pid) + "}]")
        << "still flooding when the calls were answered";

    PageCall kill = page_invoke(launcher, "kill_instance", {{"sessionId", "flood"}});
    ASSERT_TRUE(kill.ok) << kill.error;
    // Two lifecycle events are the start and the end. Waiting on the count and not on a status
    // leaves it to the comparison below to say which end it was.
    ASSERT_TRUE(launcher.wait_for("return window.__e2eFlood.lifecycle.length >= 2;", std::chrono::seconds(60)).ok());
    auto seen = launcher.page("return window.__e2eFlood;");
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_EQ((*seen)["lifecycle"], Json::array({R"({"sessionId":"flood","status":"started","pid":)" +
                                                     std::to_string(pid) + "}",
                                                 R"({"sessionId":"flood","status":"killed"})"}))
        << "lifecycle events are never dropped";
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); })) << "the game is gone";
    // Ordinary system lines give 0 and are passed over. A skip notice is rebuilt from its own
    // number and compared whole, so its wording is fixed while the count may vary from run to run.
    for (const Json& line : (*seen)["system"]) {
        const std::string text = line;
        if (skipped_in(text) > 0)
            EXPECT_EQ(text, std::to_string(skipped_in(text)) +
                                " lines of output skipped: the game wrote faster than the console can show");
    }
}

// Checks that output without a line feed is cut into pieces of bounded size instead of being
// collected until the line ends, and that the game can write it all and exit normally.
TEST(EndToEndLaunch, a_line_of_sixteen_mebibytes_without_a_line_feed_arrives_in_pieces_and_the_game_ends) {
    FixtureServer server;
    serve_stand_in_version(server);
    Sandbox sandbox;
    const fs::path dir = sandbox.instances() / "long line";
    write_file(dir / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
    // 16777216 characters are 16 times 1048576, so pieces of one mebibyte come out even, with no
    // shorter one at the end.
    write_file(dir / "game-control.txt", "noline 16777216\nexit 0\n");

    auto started = Launcher::start(sandbox, stand_in_settings(server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    // Stores the length of each piece and not its text, which keeps the later snapshot small. A
    // piece is a line made of nothing but x, so the game's startup lines are not counted.
    ASSERT_TRUE(launcher
                    .page("return (async () => {"
                          "  const seen = window.__e2eLong = {pieces: [], system: [], lifecycle: []};"
                          "  await window.__TARNWICK__.listen('launch:line', m => {"
                          "    if (m.payload.kind === 'system') seen.system.push(m.payload.line);"
                          "    else if (/^x+$/.test(m.payload.line)) seen.pieces.push(m.payload.line.length);"
                          "  });"
                          "  await window.__TARNWICK__.listen('launch:lifecycle', m => seen.lifecycle.push(m.payload));"
                          "  return true;"
                          "})();")
                    .ok());
    const Json options = {{"sessionId", "long"}, {"instancePath", dir.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}};
    PageCall launched = page_invoke(launcher, "launch_instance", {{"options", options}});
    ASSERT_TRUE(launched.ok) << launched.error;
    // The last piece and the end of the game are not ordered among themselves: wait for both.
    // (Under load the page may fall behind and some lines be skipped; they are counted.)
    ASSERT_TRUE(launcher
                    .wait_for("const s = window.__e2eLong;"
                              "const skipped = s.system.map(l => parseInt(l)).filter(n => n > 0).reduce((a, b) => a + b, 0);"
                              "return s.lifecycle.some(p => p.status === 'exited') && s.pieces.length + skipped >= 16;",
                              std::chrono::seconds(120))
                    .ok());
    auto seen = launcher.page("return window.__e2eLong;");
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_EQ((*seen)["lifecycle"].back(), Json::parse(R"({"sessionId":"long","status":"exited","code":0})"))
        << "the game was never left waiting on a full pipe";
    std::uint64_t skipped = 0;
    // Skip notices don't say which lines were dropped, so their counts are added to the pieces.
    // For example 14 pieces and a notice of 5 give 19, which passes: at least 16, and no more than
    // 40.
    for (const Json& line : (*seen)["system"]) skipped += skipped_in(line.get<std::string>());
    // Sixteen pieces, of which only a few can have been skipped along with the game's first lines.
    EXPECT_GE((*seen)["pieces"].size() + skipped, 16u);
    EXPECT_LE((*seen)["pieces"].size(), 16u);
    EXPECT_LE((*seen)["pieces"].size() + skipped, 40u) << (*seen)["system"].dump();
    // Each piece must be exactly one mebibyte long. A lost or doubled character at a cut would
    // change a length.
    for (const Json& length : (*seen)["pieces"]) EXPECT_EQ(length, 1048576);
}

// Three inputs that are too large or never end are tried against one launcher: a java that doesn't
// stop printing, a metadata file over the limit, and a download longer than declared. Each call
// has to return, and with a definite answer.
TEST(EndToEndLaunch, oversized_or_endless_inputs_end_in_clear_answers) {
    FixtureServer server;
    serve_stand_in_version(server, /*endless_client=*/true);
    Sandbox sandbox;
    // A pack metadata file over the bound counts as absent; the game version is then missing.
    const fs::path big = sandbox.instances() / "big metadata";
    // 2u << 20 is 2097152 spaces. Trailing spaces leave the JSON valid, so the size of the file is
    // what makes it count as absent.
    write_file(big / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})" + std::string(2u << 20, ' '));
    const fs::path pack = sandbox.instances() / "pack";
    write_file(pack / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
    // A "java" that prints its version, then output without end.
    const fs::path endless_java = sandbox.root() / "endless-java";
    // The version goes to stderr, then exec replaces the shell with yes. The endless writer is
    // thus the started process itself and not a child that could outlive it.
    write_file(endless_java,
               "#!/bin/sh\necho 'openjdk version \"17.0.9\" 2023-10-17' >&2\nexec yes 'more and more' >&2\n");
    // The script needs the execute permission before it can be run as a java.
    fs::permissions(endless_java, fs::perms::owner_all);

    auto started = Launcher::start(sandbox, stand_in_settings(server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;

    // The program never ends by itself, so the call can return only if the probe stops reading and
    // waiting at some point. The version must still be taken from the first line, 17 out of
    // "17.0.9".
    PageCall probe = page_invoke(launcher, "detect_java", {{"customPath", endless_java.string()}});
    ASSERT_TRUE(probe.ok) << probe.error;
    const Json java = Json::parse(probe.json);
    EXPECT_EQ(java["found"], true) << probe.json;
    EXPECT_EQ(java["major_version"], 17) << probe.json;

    PageCall refused = page_invoke(
        launcher, "launch_instance",
        {{"options", {{"sessionId", "big"}, {"instancePath", big.string()}, {"ramMb", 512}, {"javaPath", "/usr/bin/java"}}}});
    EXPECT_FALSE(refused.ok);
    // The bytes E2 80 94 are the UTF-8 form of the dash in the message.
    EXPECT_EQ(refused.error,
              "Instance is missing the Minecraft version in tarnwick-pack.json \xE2\x80\x94 re-install the pack or "
              "create a fresh vanilla instance.");

    PageCall endless = page_invoke(
        launcher, "launch_instance",
        {{"options", {{"sessionId", "endless"}, {"instancePath", pack.string()}, {"ramMb", 512}, {"javaPath", "/usr/bin/java"}}}});
    EXPECT_FALSE(endless.ok);
    // The declared size is that of the real test jar, while the server's body goes on past it. The
    // message must name both the address and that size.
    EXPECT_EQ(endless.error, "mc install: download body " + server.url("/client.jar") +
                                 ": larger than its declared size of " +
                                 std::to_string(jar("test-game.jar").size()) + " bytes");
    const fs::path version_dir = sandbox.launcher_data() / "minecraft-cache" / "versions" / "1.20.1";
    // The iterator throws if the version folder doesn't exist, so the folder has to be there.
    // Other files may remain, but ".jar" is looked for anywhere in the name, which also catches a
    // partial download such as 1.20.1.jar.part.
    for (const auto& entry : fs::directory_iterator(version_dir))
        EXPECT_EQ(entry.path().filename().string().find(".jar"), std::string::npos)
            << "nothing of the refused body is left: " << entry.path();
}

}  // namespace
}  // namespace tw::e2e
