// Edits and installs of one instance folder: an edit is refused while an install or update
// holds the folder and goes on while a game holds it; an install waits for an edit that is
// writing.
#include "commands/edit_lock.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "commands/folder_lock.h"
#include "platform/process/identity.h"
#include "test_helpers.h"

namespace tw::commands {
namespace {

namespace fs = std::filesystem;

// The name in the text is that of the folder the tests create, "My Pack", not the session id such
// as my-pack.1.
const std::string kRefused =
    "Instance \"My Pack\" is being installed or updated — add or remove mods once that has finished.";

std::string outcome(const Result<EditLock>& edit) { return edit.ok() ? "edited" : edit.error(); }

TEST(EditLock, an_edit_is_refused_while_an_install_holds_the_folder_and_goes_on_while_a_game_does) {
    test::TempDir tmp;
    const fs::path dir = tmp.path() / "My Pack";
    fs::create_directories(dir);
    EXPECT_EQ(outcome(hold_folder_for_edit(dir)), "edited") << "a folder nobody holds";
    EXPECT_FALSE(fs::exists(dir / ".tarnwick")) << "an edit leaves no lock file behind";

    {
        // An install takes two holds, the folder itself and then the one against edits. Both end
        // with this block, so the next one starts with a free folder.
        auto install = hold_folder_for_install(dir, "my-pack.1");
        ASSERT_TRUE(install.ok()) << install.error();
        auto against_edits = hold_folder_against_edits(dir);
        ASSERT_TRUE(against_edits.ok()) << against_edits.error();
        EXPECT_EQ(outcome(hold_folder_for_edit(dir)), kRefused) << "an install at work";
        EXPECT_EQ(check_no_install_runs(dir).error(), kRefused);
    }
    {
        auto install = hold_folder_for_install(dir, "my-pack.2");
        ASSERT_TRUE(install.ok()) << install.error();
        // Only the first hold is taken here, which covers the gap before the install asks for the
        // second: edits must be refused already.
        EXPECT_EQ(outcome(hold_folder_for_edit(dir)), kRefused) << "an install about to hold edits off";
    }
    {
        auto lock = try_lock_folder(dir);
        ASSERT_TRUE(lock.ok() && lock->has_value());
        const auto self = process::process_facts(::getpid());
        ASSERT_TRUE(self);
        // Records the test process itself with its real start time, so the game on record is a
        // process sure to be running during the checks.
        ASSERT_TRUE((*lock)->record_game({.session_id = "my-pack.3", .pid = ::getpid(), .start_time = self->start_time})
                        .ok());
        EXPECT_EQ(outcome(hold_folder_for_edit(dir)), "edited") << "a running game";
        EXPECT_TRUE(check_no_install_runs(dir).ok());
    }
    EXPECT_EQ(outcome(hold_folder_for_edit(dir)), "edited") << "every holder has ended";
}

TEST(EditLock, an_install_waits_for_an_edit_that_writes_and_a_cancel_reaches_it) {
    test::TempDir tmp;
    const fs::path dir = tmp.path() / "My Pack";
    fs::create_directories(dir);
    std::optional<Result<EditLock>> install;
    std::thread waiting;
    {
        auto edit = hold_folder_for_edit(dir);
        ASSERT_TRUE(edit.ok()) << edit.error();
        int looks = 0;
        // The edit is held by this same thread, so only the cancel can end the call. The callback
        // answers false on looks 1 and 2 and true on look 3.
        auto cancelled = hold_folder_against_edits(dir, [&] { return ++looks == 3; });
        EXPECT_EQ(cancelled.ok() ? "held" : cancelled.error(), "cancelled");
        EXPECT_EQ(looks, 3) << "it looked again while the edit wrote";
        // Started while the edit is still held. The block's end releases the edit, so the join has
        // to come after it or it would wait forever.
        waiting = std::thread([&] { install.emplace(hold_folder_against_edits(dir)); });
    }
    waiting.join();
    ASSERT_TRUE(install->ok()) << install->error();
    // Drops the install's hold, without which the edit below would be refused.
    install.reset();
    EXPECT_EQ(outcome(hold_folder_for_edit(dir)), "edited") << "the install has ended";
}

}  // namespace
}  // namespace tw::commands
