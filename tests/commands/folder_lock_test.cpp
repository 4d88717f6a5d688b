// The instance folder's lock: one holder at a time, shared with a child that inherits it,
// a record of the game that holds it, and nothing followed out of the folder.
#include "commands/folder_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <atomic>
#include <functional>
#include <thread>

#include "platform/process/process.h"
#include "test_helpers.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;
using Kind = FolderHolder::Kind;

// Unwraps both layers of the answer: the result is an error when locking failed, and its optional
// is empty when somebody else holds the folder. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value. The lock is moved out, so the folder stays held for as
// long as the caller keeps the returned object.
FolderLock take(const fs::path& dir) {
    auto lock = try_lock_folder(dir);
    EXPECT_TRUE(lock.ok()) << lock.error();
    EXPECT_TRUE(lock.ok() && lock->has_value());
    return std::move(**lock);
}

// Answers by really taking the lock. The local result lets go again on return, so asking leaves
// the folder as free as it was. An error reads as false, the same as a folder that is held.
bool free_to_take(const fs::path& dir) {
    auto lock = try_lock_folder(dir);
    return lock.ok() && lock->has_value();
}

TEST(FolderLock, one_holder_at_a_time_and_its_game_is_recorded) {
    test::TempDir tmp;
    const fs::path dir = tmp.path() / "My Pack";
    fs::create_directories(dir);
    // These looks have to come before the first take(), because the lock file it makes stays
    // behind after release.
    EXPECT_FALSE(folder_holder(dir)) << "no lock file yet";
    EXPECT_TRUE(check_no_game_runs(dir).ok());
    EXPECT_FALSE(fs::exists(dir / ".tarnwick")) << "looking changes nothing";

    {
        FolderLock lock = take(dir);
        // A second open conflicts, in this process too.
        auto second = try_lock_folder(dir);
        // A busy folder is an ordinary answer and not an error: the result is ok and the optional
        // inside it is empty.
        ASSERT_TRUE(second.ok());
        EXPECT_FALSE(second->has_value());
        ASSERT_TRUE(folder_holder(dir));
        // No game has been recorded yet, so a lock that is merely held reads as Preparing. That is
        // already enough for check_no_game_runs to refuse, with the same words as for a running
        // game.
        EXPECT_EQ(folder_holder(dir)->kind, Kind::Preparing);
        EXPECT_EQ(check_no_game_runs(dir).error(),
                  "Instance \"My Pack\" is in use by a running game — stop the game first, then install or update the "
                  "pack again.");

        // The blanks and the dot in the session id must come back unchanged, since the record is
        // compared as a whole below.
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
    // The mask drops the set-id and sticky bits, so just the nine permission bits are compared:
    // 0600, readable and writable by the owner alone.
    EXPECT_EQ(fs::status(folder_lock_path(dir)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FolderLock, an_install_holds_the_folder_and_says_so) {
    test::TempDir tmp;
    const fs::path dir = tmp.path() / "My Pack";
    fs::create_directories(dir);
    // An install gets a text of its own, so that the user is told to wait and not to stop a game.
    const std::string busy =
        "Instance \"My Pack\" is being installed or updated already — wait until that has finished, then try again.";
    {
        // The result owns the lock until the end of this block; the looks after the block rely on
        // that release.
        auto held = hold_folder_for_install(dir, "my-pack.17");
        ASSERT_TRUE(held.ok()) << held.error();
        ASSERT_TRUE(folder_holder(dir));
        EXPECT_EQ(folder_holder(dir)->kind, Kind::Install);
        EXPECT_EQ(folder_holder(dir)->install_job, "my-pack.17");
        EXPECT_FALSE(free_to_take(dir)) << "no launch starts meanwhile";
        // A second job waits for the first; cancelled meanwhile, it gives up.
        int looks = 0;
        // The callback answers false twice and true on its third call, which ends the wait with
        // "cancelled". The count of 3 shows that it is asked again during the wait and not once
        // more after it said yes. The first job's lock is owned by this same thread, so it cannot
        // be released while the call waits.
        EXPECT_EQ(hold_folder_for_install(dir, "my-pack.18", [&] { return ++looks == 3; }).error(), "cancelled");
        EXPECT_EQ(looks, 3);
        EXPECT_EQ(check_no_game_runs(dir).error(), busy);
    }
    EXPECT_FALSE(folder_holder(dir));
    // The lock returned here is a temporary that dies at the end of the statement, which leaves
    // the folder free for take() below.
    EXPECT_TRUE(hold_folder_for_install(dir, "my-pack.19").ok());

    // A game holds it: the install is refused as before.
    std::optional<FolderLock> game(take(dir));
    ASSERT_TRUE(game->record_game({.session_id = "my-pack.1", .pid = ::getpid(), .start_time = 0}).ok());
    // No cancel callback is passed: a game makes the install fail with a message, where another
    // install would make it wait.
    EXPECT_EQ(hold_folder_for_install(dir, "my-pack.20").error(),
              "Instance \"My Pack\" is in use by a running game — stop the game first, then install or update the "
              "pack again.");
}

// Whoever looks while installs take and let go of the folder in turn sees an install or
// nobody: never a record that reads as a launch preparing, on which a job waiting for the
// folder would give up as if a game ran.
TEST(FolderLock, installs_taking_over_from_each_other_never_look_like_a_launch) {
    test::TempDir tmp;
    const fs::path dir = tmp.path() / "My Pack";
    fs::create_directories(dir);
    // One install comes and goes before the looker starts, so from its first look on it meets a
    // folder that has been locked before.
    ASSERT_TRUE(hold_folder_for_install(dir, "my-pack.first").ok());
    std::atomic<bool> done{false};
    // Both threads use the two atomics. The vector is plain because the looker alone touches it
    // until join() has returned.
    std::atomic<int> looks{0};
    std::vector<std::string> seen;
    std::thread looker([&] {
        while (!done.load()) {
            ++looks;
            const auto holder = folder_holder(dir);
            // An empty holder is fine, as it is the gap between two installs. Five entries are
            // enough to show a failure without flooding the message.
            if (holder && holder->kind != Kind::Install && seen.size() < 5)
                seen.push_back(holder->kind == Kind::Game ? "a game" : "a launch preparing");
        }
    });
    // Rounds go on until the looker has looked often enough to have met every moment of a
    // hand-over, however the two threads are scheduled.
    for (int round = 0; round < 20000 && (round < 2000 || looks.load() < 20000); ++round) {
        // Each round's lock is released at the end of the loop body, so the next round takes over
        // a folder let go a moment ago. There are at least 2000 rounds and at most 20000: if the
        // looker reaches 20000 looks by round 1500, the loop still runs to 2000; if it is starved,
        // the loop ends at 20000 anyway.
        auto held = hold_folder_for_install(dir, "my-pack." + std::to_string(round));
        ASSERT_TRUE(held.ok()) << held.error();
    }
    // The flag must be set before join(), or the looker would never leave its loop. Reading the
    // vector is free of races only after the join.
    done = true;
    looker.join();
    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_EQ(check_no_game_runs(dir).ok(), true) << "the folder is free once the last install let go";
}

TEST(FolderLock, a_child_that_inherits_the_lock_holds_it_after_its_starter_let_go) {
    test::TempDir tmp;
    std::optional<FolderLock> lock(take(tmp.path()));
    // The child gets a copy of the lock's descriptor and does nothing but keep it open; 300
    // seconds is far longer than the checks need.
    auto child = process::spawn({.program = "sleep", .args = {"300"}, .inherited_fd = lock->descriptor()});
    ASSERT_TRUE(child.ok()) << child.error();
    // Closes the starter's own copy. From here on the child's copy is the only thing that holds
    // the folder.
    lock.reset();
    EXPECT_FALSE(free_to_take(tmp.path())) << "the child still holds the folder";
    EXPECT_TRUE(folder_holder(tmp.path()));

    child->kill();
    // kill() alone does not show that the child has gone. Its descriptor is closed once it has
    // ended, so the wait must come before the folder is expected to be free.
    ASSERT_TRUE(child->wait().ok());
    EXPECT_FALSE(folder_holder(tmp.path()));
    EXPECT_TRUE(free_to_take(tmp.path()));
}

TEST(FolderLock, links_and_odd_files_in_place_of_the_lock_are_refused_without_following_them) {
    struct Case {
        const char* reason;
        // Puts the odd thing inside the instance folder; the second folder lies outside it and
        // serves as the target of the links.
        std::function<void(const fs::path& dir, const fs::path& elsewhere)> plant;
        // The refusal after "lock instance folder: ", given the instance folder.
        std::function<std::string(const fs::path& dir)> says;
    };
    // The expected texts are functions because they name full paths, and each case runs in a
    // temporary folder of its own.
    const auto state_link = [](const fs::path& dir) {
        return (dir / ".tarnwick").string() +
               " is a symbolic link — the launcher keeps its own records there and follows no link: remove the "
               "link, then try again.";
    };
    const auto file_link = [](const fs::path& dir) {
        return (dir / ".tarnwick" / "game.lock").string() +
               " is a symbolic link — the launcher keeps its own records there and follows no link: remove the "
               "link, then try again.";
    };
    const auto odd_file = [](const fs::path& dir) {
        return (dir / ".tarnwick" / "game.lock").string() + " is not a regular file — remove it, then try again.";
    };
    const std::vector<Case> cases = {
        {"a link in place of the state folder would lock and write elsewhere",
         [](const fs::path& dir, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, dir / ".tarnwick"); },
         state_link},
        {"a link in place of the lock file would truncate its target",
         [](const fs::path& dir, const fs::path& elsewhere) {
             // The state folder is a real one here, so the refusal has to come from looking at the
             // lock file itself.
             fs::create_directories(dir / ".tarnwick");
             fs::create_symlink(elsewhere / "game.lock", dir / ".tarnwick" / "game.lock");
         },
         file_link},
        {"a FIFO in place of the lock file must not hang the launch",
         [](const fs::path& dir, const fs::path&) {
             fs::create_directories(dir / ".tarnwick");
             // A plain blocking open of a FIFO waits until the other end is opened too, which
             // nobody does here.
             ASSERT_EQ(::mkfifo((dir / ".tarnwick" / "game.lock").c_str(), 0600), 0);
         },
         odd_file},
        {"a folder in place of the lock file",
         [](const fs::path& dir, const fs::path&) { fs::create_directories(dir / ".tarnwick" / "game.lock" / "x"); },
         odd_file},
        {"a plain file in place of the state folder",
         [](const fs::path& dir, const fs::path&) { std::ofstream(dir / ".tarnwick") << "not a folder"; },
         [](const fs::path& dir) {
             return (dir / ".tarnwick").string() +
                    " is not a folder — the launcher keeps its own records there: move it out of the instance, then "
                    "try again.";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        test::TempDir tmp;
        const fs::path dir = tmp.path() / "pack", elsewhere = tmp.path() / "elsewhere";
        fs::create_directories(dir);
        fs::create_directories(elsewhere);
        // Written before the plant step, so the links lead to a real file whose loss would show.
        std::ofstream(elsewhere / "game.lock") << "keep me";
        c.plant(dir, elsewhere);

        auto lock = try_lock_folder(dir);
        ASSERT_FALSE(lock.ok());
        EXPECT_EQ(lock.error(), "lock instance folder: " + c.says(dir));
        // Looking is as strict as locking: no holder is reported through a link or an odd file.
        EXPECT_FALSE(folder_holder(dir));
        std::ifstream kept(elsewhere / "game.lock");
        // The bytes outside the instance are intact, so nothing was truncated or written through a
        // link.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    }
}

}  // namespace
}  // namespace tw::commands
