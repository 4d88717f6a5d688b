// The instance folder's lock: one holder at a time, shared with a child that inherits it,
// a record of the game that holds it, and nothing followed out of the folder.
#include "commands/folder_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/process/process.h"
#include "test_helpers.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
using Kind = FolderHolder::Kind;

FolderLock take(const fs::path& dir) {
    auto lock = try_lock_folder(dir);
    EXPECT_TRUE(lock.ok()) << lock.error();
    EXPECT_TRUE(lock.ok() && lock->has_value());
    return std::move(**lock);
}

bool free_to_take(const fs::path& dir) {
    auto lock = try_lock_folder(dir);
    return lock.ok() && lock->has_value();
}

TEST(FolderLock, one_holder_at_a_time_and_its_game_is_recorded) {
    test::TempDir tmp;
    const fs::path dir = tmp.path() / "My Pack";
    fs::create_directories(dir);
    EXPECT_FALSE(folder_holder(dir)) << "no lock file yet";
    EXPECT_TRUE(check_no_game_runs(dir).ok());
    EXPECT_FALSE(fs::exists(dir / ".tarnwick")) << "looking changes nothing";

    {
        FolderLock lock = take(dir);
        // A second open conflicts, in this process too.
        auto second = try_lock_folder(dir);
        ASSERT_TRUE(second.ok());
        EXPECT_FALSE(second->has_value());
        ASSERT_TRUE(folder_holder(dir));
        EXPECT_EQ(folder_holder(dir)->kind, Kind::Preparing);
        EXPECT_EQ(check_no_game_runs(dir).error(),
                  "Instance \"My Pack\" is in use by a running game — stop the game first, then install or update the "
                  "pack again.");

        const RecordedGame game{.session_id = "my pack.17 with blanks", .pid = 4242, .start_time = 987654321};
        ASSERT_TRUE(lock.record_game(game).ok());
        ASSERT_TRUE(folder_holder(dir));
        EXPECT_EQ(folder_holder(dir)->kind, Kind::Game);
        EXPECT_EQ(folder_holder(dir)->game, game);
        // A shorter record replaces a longer one whole.
        const RecordedGame shorter{.session_id = "p.1", .pid = 7, .start_time = 9};
        ASSERT_TRUE(lock.record_game(shorter).ok());
        EXPECT_EQ(folder_holder(dir)->game, shorter);
    }
    // Released with its holder; the file stays and says nothing any more.
    EXPECT_TRUE(fs::exists(folder_lock_path(dir)));
    EXPECT_FALSE(folder_holder(dir));
    EXPECT_TRUE(check_no_game_runs(dir).ok());
    EXPECT_TRUE(free_to_take(dir));
    EXPECT_EQ(fs::status(folder_lock_path(dir)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FolderLock, a_child_that_inherits_the_lock_holds_it_after_its_starter_let_go) {
    test::TempDir tmp;
    std::optional<FolderLock> lock(take(tmp.path()));
    auto child = process::spawn({.program = "sleep", .args = {"300"}, .inherited_fd = lock->descriptor()});
    ASSERT_TRUE(child.ok()) << child.error();
    lock.reset();
    EXPECT_FALSE(free_to_take(tmp.path())) << "the child still holds the folder";
    EXPECT_TRUE(folder_holder(tmp.path()));

    child->kill();
    ASSERT_TRUE(child->wait().ok());
    EXPECT_FALSE(folder_holder(tmp.path()));
    EXPECT_TRUE(free_to_take(tmp.path()));
}

TEST(FolderLock, links_and_odd_files_in_place_of_the_lock_are_refused_without_following_them) {
    struct Case {
        const char* reason;
        std::function<void(const fs::path& dir, const fs::path& elsewhere)> plant;
    };
    const std::vector<Case> cases = {
        {"a link in place of the state folder would lock and write elsewhere",
         [](const fs::path& dir, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, dir / ".tarnwick"); }},
        {"a link in place of the lock file would truncate its target",
         [](const fs::path& dir, const fs::path& elsewhere) {
             fs::create_directories(dir / ".tarnwick");
             fs::create_symlink(elsewhere / "game.lock", dir / ".tarnwick" / "game.lock");
         }},
        {"a FIFO in place of the lock file must not hang the launch",
         [](const fs::path& dir, const fs::path&) {
             fs::create_directories(dir / ".tarnwick");
             ASSERT_EQ(::mkfifo((dir / ".tarnwick" / "game.lock").c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        test::TempDir tmp;
        const fs::path dir = tmp.path() / "pack", elsewhere = tmp.path() / "elsewhere";
        fs::create_directories(dir);
        fs::create_directories(elsewhere);
        std::ofstream(elsewhere / "game.lock") << "keep me";
        c.plant(dir, elsewhere);

        auto lock = try_lock_folder(dir);
        ASSERT_FALSE(lock.ok());
        EXPECT_TRUE(lock.error().starts_with("lock instance folder: ")) << lock.error();
        EXPECT_FALSE(folder_holder(dir));
        std::ifstream kept(elsewhere / "game.lock");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    }
}

}  // namespace
}  // namespace tw::commands
