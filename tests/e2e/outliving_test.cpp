// A game outlives its launcher through the real window: the page launches the stand-in game,
// the launcher is closed while it runs, and the launcher started next lists it, refuses a
// second game in its folder and stops it from the page.
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"
#include "stand_in_version.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

const char* kSubscribe =
    "return (async () => {"
    "  window.__e2eLaunch = [];"
    "  await window.__TARNWICK__.listen('launch:lifecycle', m => window.__e2eLaunch.push(JSON.stringify(m.payload)));"
    "  return true;"
    "})();";

TEST(EndToEndOutliving, the_next_launcher_lists_the_game_left_running_refuses_a_second_and_stops_it) {
    test::FixtureServer server;
    serve_stand_in_version(server);
    Sandbox sandbox;
    const fs::path dir = sandbox.instances() / "kept";
    write_waiting_instance(dir);
    ReleaseFile release{dir / "release"};
    const Json options = {{"sessionId", "kept.1"}, {"instancePath", dir.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}};

    std::uint64_t pid = 0;
    {
        auto first = Launcher::start(sandbox, stand_in_settings(server));
        ASSERT_TRUE(first.ok()) << first.error();
        PageCall launched = page_invoke(**first, "launch_instance", {{"options", options}});
        ASSERT_TRUE(launched.ok) << launched.error;
        pid = Json::parse(launched.json)["pid"].get<std::uint64_t>();
    }  // the launcher is closed while its game runs
    const std::string proc = "/proc/" + std::to_string(pid);
    ASSERT_TRUE(fs::exists(proc)) << "the game ended with its launcher";

    auto started = Launcher::start(sandbox, stand_in_settings(server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.page(kSubscribe).ok());

    EXPECT_EQ(page_invoke(launcher, "running_sessions").json,
              R"([{"sessionId":"kept.1","pid":)" + std::to_string(pid) + "}]");
    Json second = options;
    second["sessionId"] = "kept.2";
    PageCall again = page_invoke(launcher, "launch_instance", {{"options", second}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, "Instance \"kept\" is already running");

    PageCall kill = page_invoke(launcher, "kill_instance", {{"sessionId", "kept.1"}});
    ASSERT_TRUE(kill.ok) << kill.error;
    EXPECT_EQ(kill.json, "null");
    ASSERT_TRUE(launcher.wait_for("return window.__e2eLaunch.length > 0;", std::chrono::seconds(60)).ok());
    auto ends = launcher.page("return window.__e2eLaunch;");
    ASSERT_TRUE(ends.ok()) << ends.error();
    EXPECT_EQ(*ends, Json::array({R"({"sessionId":"kept.1","status":"killed"})"}));
    EXPECT_TRUE(eventually([&] { return !fs::exists(proc); })) << "the game is gone";
    EXPECT_EQ(page_invoke(launcher, "running_sessions").json, "[]");
}

}  // namespace
}  // namespace tw::e2e
