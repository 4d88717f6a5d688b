// A launch and an update of the same instance folder never overlap: an update holds the
// folder from its first write to its end, so Play (here or in another launcher) is refused
// while it runs, and an update is refused while the game runs.
#include <gtest/gtest.h>

#include <thread>

#include "install/install_fixture.h"
#include "launch/launch.h"
#include "launch/sessions.h"
#include "launch_fixtures.h"
#include "platform/process/process.h"

namespace tw::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using install::test::ModPlatform;
using install::test::PackSpec;
using install::test::read_text;

InstallSteps stand_in_game(const fs::path& instance) {
    InstallSteps steps;
    steps.ensure_vanilla = [instance](EventSink&, std::string_view, std::string_view) -> Result<mc_install::Resolved> {
        mc_install::Resolved r;
        r.version.id = "1.20.1";
        r.version.main_class = "TestGame";
        r.version.type = "release";
        r.client_jar = fs::path(TW_LAUNCH_TEST_JARS) / "test-game.jar";
        r.classpath = {r.client_jar};
        r.natives_dir = instance / "natives";
        return r;
    };
    return steps;
}

std::size_t requests_of(const ModPlatform& platform, std::string_view path) {
    std::size_t n = 0;
    for (const auto& request : platform.server.requests())
        if (request.path == path) ++n;
    return n;
}

TEST(UpdateRace, play_is_refused_while_an_update_runs_and_an_update_while_the_game_runs) {
    test::LaunchSandbox sandbox;
    ModPlatform platform;
    platform.context.instances_root = sandbox.instances();
    // The held download waits while the test launches, starts another launcher and another
    // job: far longer than usual on a loaded machine, and never a stall the job should end.
    platform.context.client.timeout = 120s;
    RecordingEventSink& sink = test::lasting_sink();
    RecordingEventSink progress;

    // A plain pack: the stand-in game runs without a loader.
    const std::string deps = R"({"minecraft":"1.20.1"})";
    const PackSpec v1{.deps = deps, .files = {{.path = "mods/a.jar", .content = "a v1"}}};
    platform.serve(v1);
    ASSERT_TRUE(install::install_modpack(platform.context, progress, "cool-pack", "v1").ok());
    const fs::path instance = platform.instance_of(v1);
    test::write_file(instance / "game-control.txt", "out waiting\nwait-file never\n");
    const InstallSteps steps = stand_in_game(instance);
    const auto play = [&](const std::string& id) {
        return launch_instance({.session_id = id, .instance_path = instance.string(), .ram_mb = 512,
                                .java_path = "/usr/bin/java"},
                               sink, steps);
    };

    // v2's first mod download is held until the test lets it go: the update is then past
    // its checks and writing into the folder.
    const PackSpec v2{.deps = deps,
                      .files = {{.path = "mods/a.jar", .content = "a v2"}, {.path = "mods/b.jar", .content = "b"}}};
    platform.serve(v2);
    tw::test::Gate downloads;
    platform.server.route("GET", "/files/0", tw::test::Reply{.body = "a v2", .gate = downloads});
    std::optional<Result<install::InstallReport>> updated;
    std::thread update([&] { updated.emplace(install::install_modpack(platform.context, progress, "cool-pack", "v2")); });
    ASSERT_TRUE(test::eventually([&] { return requests_of(platform, "/files/0") == 2; })) << "v1's and v2's";

    const std::string installing =
        "Instance \"Cool Pack (cool-pack)\" is being installed or updated — press Play again once that has finished.";
    EXPECT_EQ(play("cool-pack.1").error(), installing);
    auto other_launcher = process::run_captured(
        {.program = TW_LAUNCH_AND_LEAVE,
         .args = {instance.string(), "cool-pack.2", (fs::path(TW_LAUNCH_TEST_JARS) / "test-game.jar").string()}});
    ASSERT_TRUE(other_launcher.ok()) << other_launcher.error();
    EXPECT_EQ(other_launcher->status.code, 1);
    EXPECT_EQ(other_launcher->err, installing + "\n");
    EXPECT_TRUE(running_sessions().empty());
    // A second job of the same pack (a second launcher's, a page's after a reload) waits for
    // the first instead of writing beside it.
    std::optional<Result<install::InstallReport>> again;
    std::thread second([&] { again.emplace(install::install_modpack(platform.context, progress, "cool-pack", "v2.again")); });
    ASSERT_TRUE(test::eventually([&] { return requests_of(platform, "/cdn/pack.mrpack") == 3; }));

    downloads.release();
    update.join();
    second.join();
    ASSERT_TRUE(updated->ok()) << updated->error();
    ASSERT_TRUE(again->ok()) << again->error();
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "a v2");
    EXPECT_EQ(read_text(instance / "mods/b.jar"), "b");
    EXPECT_EQ(requests_of(platform, "/files/0"), 2u) << "the second job found the first one's files in place";
    EXPECT_EQ((*again)->mods_installed, 2u);

    // The update has ended: the game starts, and the next update waits for it.
    ASSERT_TRUE(play("cool-pack.3").ok());
    const PackSpec v3{.deps = deps, .files = {{.path = "mods/a.jar", .content = "a v3"}}};
    platform.serve(v3);
    EXPECT_EQ(install::install_modpack(platform.context, progress, "cool-pack", "v3").error(),
              "Instance \"Cool Pack (cool-pack)\" is in use by a running game — stop the game first, then install or "
              "update the pack again.");
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "a v2");
    ASSERT_TRUE(kill_instance("cool-pack.3").ok());
    EXPECT_EQ(test::final_lifecycle(sink, "cool-pack.3")["status"], "killed");
    ASSERT_TRUE(install::install_modpack(platform.context, progress, "cool-pack", "v3.again").ok());
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "a v3");
}

}  // namespace
}  // namespace tw::launch
