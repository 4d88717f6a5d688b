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

// The answer of a build whose launch command is not wired into the dispatcher yet.
constexpr const char* kNotWired = "launch_instance is not available yet";

// The account's access token: the game gets it, the page never sees it.
constexpr const char* kToken = "e2e-access-token-7d41c0ffee";

// Subscribes the page to the launch events; every message lands in window.__e2eLaunch in
// arrival order as [event name, payload].
const char* kSubscribe =
    "return (async () => {"
    "  window.__e2eLaunch = [];"
    "  for (const name of ['launch:line', 'launch:lifecycle', 'launch:install'])"
    "    await window.__TARNWICK__.listen(name, m => window.__e2eLaunch.push([m.event, m.payload]));"
    "  return true;"
    "})();";

TEST(EndToEndLaunch, an_instance_launched_from_the_page_streams_the_games_output_and_end_to_the_page) {
    FixtureServer server;
    serve_stand_in_version(server);
    Sandbox sandbox;
    const fs::path dir = sandbox.instances() / "Stand-in Pack";
    write_file(dir / "tarnwick-pack.json", R"({"title":"Stand-in Pack","minecraft":"1.20.1"})");
    write_file(dir / "game-control.txt", "out hello from the game\nerr a line on stderr\nexit 3\n");

    auto started = Launcher::start(sandbox, {.endpoints = {{"VERSION_MANIFEST", server.base_url()},
                                                           {"ASSETS", server.base_url()}}});
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.page(kSubscribe).ok());

    const Json options = {{"sessionId", "e2e-session"}, {"instancePath", dir.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}, {"username", "Player"}, {"accessToken", kToken}};
    PageCall launched = page_invoke(launcher, "launch_instance", {{"options", options}});
    if (!launched.ok && launched.error == kNotWired)
        GTEST_SKIP() << "launch_instance is not wired into the dispatcher in this build";
    ASSERT_TRUE(launched.ok) << launched.error;
    const Json report = Json::parse(launched.json);
    EXPECT_EQ(report["sessionId"], "e2e-session");
    EXPECT_EQ(report["instancePath"], dir.string());
    ASSERT_TRUE(report["pid"].is_number_unsigned()) << launched.json;
    EXPECT_GT(report["pid"].get<std::uint64_t>(), 0u);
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
               auto seen = launcher.page("return JSON.stringify(window.__e2eLaunch);");
               return seen.ok() ? seen->dump() : seen.error();
           }();
    auto received = launcher.page("return window.__e2eLaunch;");
    ASSERT_TRUE(received.ok()) << received.error();

    std::vector<std::string> system, out, err, order;
    Json lifecycle = Json::array();
    for (const Json& entry : *received) {
        const std::string name = entry[0];
        const Json& payload = entry[1];
        EXPECT_EQ(payload["sessionId"], "e2e-session") << payload.dump();
        if (name == "launch:lifecycle") {
            lifecycle.push_back(payload);
            order.push_back(payload["status"]);
        } else if (name == "launch:line") {
            const std::string kind = payload["kind"], line = payload["line"];
            (kind == "system" ? system : kind == "stdout" ? out : err).push_back(line);
            if (order.empty() || order.back() != kind) order.push_back(kind);
        } else if (order.empty() || order.back() != "install") {
            order.push_back("install");
        }
    }
    ASSERT_EQ(lifecycle.size(), 2u) << lifecycle.dump();
    EXPECT_EQ(lifecycle[0].dump(),
              R"({"pid":)" + std::to_string(report["pid"].get<std::uint64_t>()) +
                  R"(,"sessionId":"e2e-session","status":"started"})");
    EXPECT_EQ(lifecycle[1].dump(), R"({"code":3,"sessionId":"e2e-session","status":"exited"})");

    // Console lines and installation first, then "started" before any line of the game.
    const auto first_started = std::find(order.begin(), order.end(), "started");
    ASSERT_NE(first_started, order.end());
    EXPECT_EQ(std::find(order.begin(), first_started, "stdout"), first_started) << testing::PrintToString(order);
    EXPECT_NE(std::find(order.begin(), first_started, "install"), first_started) << "the version was installed first";
    ASSERT_FALSE(system.empty());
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
    EXPECT_EQ(out.back(), "hello from the game");
    EXPECT_EQ(err, std::vector<std::string>{"a line on stderr"});
    EXPECT_TRUE(has(out, "ARG ********")) << "the game's echo of its token is masked";
    EXPECT_EQ(launched.json.find(kToken), std::string::npos) << launched.json;
    EXPECT_EQ(received->dump().find(kToken), std::string::npos) << "no event carries the token";

    // Installed into the launcher's own cache under the data home, from the fixture server.
    EXPECT_TRUE(fs::exists(sandbox.launcher_data() / "minecraft-cache" / "versions" / "1.20.1"));
    EXPECT_GE(server.request_count(), 1u);
    EXPECT_EQ(server.requests().front().path, "/mc/game/version_manifest_v2.json");

    // The session is gone once the game has ended.
    PageCall sessions = page_invoke(launcher, "running_sessions");
    if (sessions.ok) {
        EXPECT_EQ(sessions.json, "[]");
    }
}

TEST(EndToEndLaunch, a_running_game_is_listed_refused_a_second_launch_and_stopped_from_the_page) {
    FixtureServer server;
    serve_stand_in_version(server);
    Sandbox sandbox;
    const fs::path dir = sandbox.instances() / "long";
    write_file(dir / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
    write_file(dir / "game-control.txt", "out ready\nwait-file release\nout released\n");
    // Whatever happens below, the game is let go at the end (games outlive the launcher).
    struct Release {
        fs::path file;
        ~Release() { write_file(file, ""); }
    } release{dir / "release"};

    auto started = Launcher::start(sandbox, {.endpoints = {{"VERSION_MANIFEST", server.base_url()},
                                                           {"ASSETS", server.base_url()}}});
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.page(kSubscribe).ok());

    const Json options = {{"sessionId", "long"}, {"instancePath", dir.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}};
    PageCall launched = page_invoke(launcher, "launch_instance", {{"options", options}});
    if (!launched.ok && launched.error == kNotWired)
        GTEST_SKIP() << "launch_instance is not wired into the dispatcher in this build";
    ASSERT_TRUE(launched.ok) << launched.error;
    const std::uint64_t pid = Json::parse(launched.json)["pid"].get<std::uint64_t>();
    ASSERT_TRUE(launcher
                    .wait_for("return window.__e2eLaunch.some(([n, p]) => n === 'launch:line' && p.line === 'ready');",
                              std::chrono::seconds(120))
                    .ok());

    PageCall running = page_invoke(launcher, "running_sessions");
    EXPECT_EQ(running.json, R"([{"sessionId":"long","pid":)" + std::to_string(pid) + "}]");
    PageCall again = page_invoke(launcher, "launch_instance", {{"options", options}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, "session long already running");

    PageCall kill = page_invoke(launcher, "kill_instance", {{"sessionId", "long"}});
    ASSERT_TRUE(kill.ok) << kill.error;
    EXPECT_EQ(kill.json, "null");
    ASSERT_TRUE(launcher
                    .wait_for("return window.__e2eLaunch.some(([n, p]) => n === 'launch:lifecycle' && p.status !== 'started');",
                              std::chrono::seconds(60))
                    .ok());
    auto ends = launcher.page(
        "return window.__e2eLaunch.filter(([n, p]) => n === 'launch:lifecycle' && p.status !== 'started')"
        "  .map(([n, p]) => JSON.stringify(p));");
    ASSERT_TRUE(ends.ok()) << ends.error();
    EXPECT_EQ(*ends, Json::array({R"({"sessionId":"long","status":"killed"})"}));
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); })) << "the game is gone";

    EXPECT_EQ(page_invoke(launcher, "running_sessions").json, "[]");
    PageCall twice = page_invoke(launcher, "kill_instance", {{"sessionId", "long"}});
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.error, "session not running");
    auto lines = launcher.page("return window.__e2eLaunch.some(([n, p]) => n === 'launch:line' && p.line === 'released');");
    EXPECT_EQ(lines.ok() ? *lines : Json(), false) << "the game never got past its wait";
}

TEST(EndToEndLaunch, a_path_outside_the_instances_root_is_refused_from_the_page_and_nothing_runs) {
    Sandbox sandbox;
    const fs::path outside = sandbox.root() / "elsewhere" / "pack";
    write_file(outside / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
    fs::create_directories(sandbox.instances());

    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.page(kSubscribe).ok());

    const Json options = {{"sessionId", "outside"}, {"instancePath", outside.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}, {"username", "Player"}};
    PageCall refused = page_invoke(launcher, "launch_instance", {{"options", options}});
    if (!refused.ok && refused.error == kNotWired)
        GTEST_SKIP() << "launch_instance is not wired into the dispatcher in this build";
    EXPECT_FALSE(refused.ok) << refused.json;
    EXPECT_EQ(refused.error_type, "string");
    EXPECT_EQ(refused.error, "instance path must live under the launcher instance dir");
    // A later event proves any event of the refused launch would have arrived by now.
    ASSERT_TRUE(page_invoke(launcher, "event:emit", {{"event", "launch:install"}, {"payload", {{"sessionId", "mark"}}}}).ok);
    ASSERT_TRUE(launcher.wait_for("return window.__e2eLaunch.length > 0;").ok());
    auto received = launcher.page("return window.__e2eLaunch;");
    ASSERT_TRUE(received.ok());
    for (const Json& entry : *received)
        EXPECT_NE(entry[0], "launch:lifecycle") << "no game started: " << entry.dump();
}

}  // namespace
}  // namespace tw::e2e
