// No install or update lands in the folder of a running game: the game holds the folder's
// lock (as a game that outlived its launcher does), and the job stops before it changes
// anything there.
#include <gtest/gtest.h>

#include "commands/folder_lock.h"
#include "install/install.h"
#include "install/install_fixture.h"
#include "platform/process/identity.h"
#include "platform/process/process.h"

namespace tw::install {
namespace {

using namespace test;

// A stand-in game that holds the instance folder the way a launched one does: it inherited
// the lock, which records it, and its starter has let go.
process::Child start_game_in(const fsys::path& instance) {
    auto lock = commands::try_lock_folder(instance);
    EXPECT_TRUE(lock.ok() && lock->has_value());
    auto child = process::spawn({.program = "sleep", .args = {"300"}, .inherited_fd = (*lock)->descriptor()});
    EXPECT_TRUE(child.ok());
    const auto facts = process::process_facts(child->pid());
    EXPECT_TRUE(facts);
    EXPECT_TRUE((*lock)->record_game({.session_id = "cool-pack.1", .pid = child->pid(), .start_time = facts->start_time})
                    .ok());
    return std::move(child).value();
}

TEST(RunningGame, an_update_into_its_folder_is_refused_and_changes_nothing_until_it_ends) {
    ModPlatform platform;
    RecordingEventSink events;
    const PackSpec v1{.files = {{.path = "mods/a.jar", .content = "a v1"}},
                      .extra_entries = {{.name = "overrides/options.txt", .content = "opt v1"}}};
    platform.serve(v1);
    ASSERT_TRUE(install_modpack(platform.context, events, "cool-pack", "v1").ok());
    const auto instance = platform.instance_of(v1);
    write_text(instance / "options.txt", "opt user");
    process::Child game = start_game_in(instance);
    const auto before = files_below(instance);
    const PackSpec v2{.files = {{.path = "mods/a.jar", .content = "a v2"}, {.path = "mods/b.jar", .content = "b"}},
                      .extra_entries = {{.name = "overrides/options.txt", .content = "opt v2"}}};
    platform.serve(v2);
    auto refused = install_modpack(platform.context, events, "cool-pack", "v2");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Instance \"Cool Pack (cool-pack)\" is in use by a running game — stop the game first, then "
                               "install or update the pack again.");
    EXPECT_EQ(files_below(instance), before);
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "a v1");
    EXPECT_EQ(read_text(instance / "options.txt"), "opt user");

    game.kill();
    ASSERT_TRUE(game.wait().ok());
    auto updated = install_modpack(platform.context, events, "cool-pack", "v2-again");
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "a v2");
    EXPECT_EQ(read_text(instance / "mods/b.jar"), "b");
}

}  // namespace
}  // namespace tw::install
