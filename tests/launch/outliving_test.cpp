// Games that outlive their launcher: a helper launcher starts the real stand-in game and
// ends without stopping it; this process then plays the launcher started next.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <mutex>
#include <string>

#include "commands/folder_lock.h"
#include "launch/bridge.h"
#include "launch/launch.h"
#include "launch/sessions.h"
#include "launch_fixtures.h"
#include "platform/process/identity.h"
#include "platform/process/process.h"

namespace tw::launch {
namespace {

namespace fs = std::filesystem;
using test::final_lifecycle;

class OutlivingGame : public ::testing::Test {
protected:
    fs::path game_folder(const std::string& name) {
        const fs::path dir = sandbox.instance(name, R"({"title":"Stand-in","minecraft":"1.20.1"})");
        test::write_file(dir / "game-control.txt", "out waiting\nwait-file never\n");
        return dir;
    }

    // Starts the game through a launcher process that then ends; answers the game's pid.
    pid_t launch_and_leave(const fs::path& dir, const std::string& session_id, const std::string& java = "/usr/bin/java") {
        auto run = process::run_captured(
            {.program = TW_LAUNCH_AND_LEAVE,
             .args = {dir.string(), session_id, (fs::path(TW_LAUNCH_TEST_JARS) / "test-game.jar").string(), java}});
        EXPECT_TRUE(run.ok()) << run.error();
        if (!run.ok()) return 0;
        EXPECT_EQ(run->status.code, 0) << run->err;
        const pid_t pid = static_cast<pid_t>(std::atol(run->out.c_str()));
        if (pid > 0) started.push_back(pid);
        return pid;
    }

    std::string listed() { return running_sessions_reply(sink)->dump(); }

    ~OutlivingGame() override {
        // A failed check must not leave a game waiting for ever.
        for (pid_t pid : started)
            if (process::process_facts(pid)) ::kill(-pid, SIGKILL);
    }

    test::LaunchSandbox sandbox;
    RecordingEventSink& sink = test::lasting_sink();
    std::vector<pid_t> started;
};

TEST_F(OutlivingGame, the_next_launcher_lists_it_refuses_a_second_game_and_stops_it) {
    const fs::path dir = game_folder("pack");
    const pid_t pid = launch_and_leave(dir, "pack.1");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(process::process_facts(pid)) << "the game ended with its launcher";

    const std::string entry = R"({"sessionId":"pack.1","pid":)" + std::to_string(pid) + "}";
    EXPECT_EQ(listed(), "[" + entry + "]");
    EXPECT_EQ(listed(), "[" + entry + "]") << "listed once, however often asked";

    // Neither this launcher nor yet another one starts a second game in the folder; nothing
    // of the launch runs before the refusal.
    InstallSteps untouched;
    auto second = launch_instance({.session_id = "pack.2", .instance_path = dir.string(), .ram_mb = 512}, sink,
                                  untouched);
    EXPECT_EQ(second.error(), "Instance \"pack\" is already running");
    auto third = process::run_captured(
        {.program = TW_LAUNCH_AND_LEAVE, .args = {dir.string(), "pack.3", "/nonexistent.jar"}});
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third->status.code, 1);
    EXPECT_EQ(third->err, "Instance \"pack\" is already running\n");
    EXPECT_EQ(commands::check_no_game_runs(dir).error(),
              "Instance \"pack\" is in use by a running game — stop the game first, then install or update the pack "
              "again.");

    auto killed = kill_instance_reply("pack.1", sink);
    ASSERT_TRUE(killed.ok()) << killed.error();
    EXPECT_EQ(killed->dump(), "null");
    // The second request finds the first pending, or the game already gone.
    const auto second_kill = kill_instance_reply("pack.1", sink);
    ASSERT_FALSE(second_kill.ok());
    EXPECT_TRUE(second_kill.error() == "kill already requested" || second_kill.error() == "session not running")
        << second_kill.error();
    EXPECT_EQ(final_lifecycle(sink, "pack.1").dump(), R"({"sessionId":"pack.1","status":"killed"})");
    EXPECT_FALSE(process::process_facts(pid));
    EXPECT_EQ(listed(), "[]");
    EXPECT_EQ(kill_instance_reply("pack.1", sink).error(), "session not running");

    // The folder is free again: the next game starts there, and install checks pass.
    EXPECT_TRUE(commands::check_no_game_runs(dir).ok());
    const pid_t next = launch_and_leave(dir, "pack.4");
    ASSERT_GT(next, 0);
    EXPECT_EQ(listed(), R"([{"sessionId":"pack.4","pid":)" + std::to_string(next) + "}]");
    ASSERT_TRUE(kill_instance_reply("pack.4", sink).ok());
    EXPECT_EQ(final_lifecycle(sink, "pack.4")["status"], "killed");
}

TEST_F(OutlivingGame, its_end_by_itself_is_reported_as_exited_without_a_code_and_frees_the_folder) {
    const fs::path dir = game_folder("pack");
    const pid_t pid = launch_and_leave(dir, "pack.1");
    ASSERT_GT(pid, 0);
    EXPECT_NE(listed(), "[]");

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Its status went to whoever reaped it, not to this launcher.
    EXPECT_EQ(final_lifecycle(sink, "pack.1").dump(), R"({"sessionId":"pack.1","status":"exited","code":null})");
    EXPECT_EQ(listed(), "[]");
    EXPECT_FALSE(commands::folder_holder(dir));
}

// A Java that starts a process before the game which keeps the game's descriptor of the
// folder's lock (as a wrapper script may), in a session of its own so that the game's group
// does not reach it; its process id goes to "left.pid" in the instance folder.
fs::path leaving_java(const test::LaunchSandbox& sandbox) {
    const fs::path script = sandbox.root() / "bin" / "leaving-java";
    test::write_script(script,
                       "#!/bin/sh\nsetsid sleep 300 </dev/null >/dev/null 2>&1 &\n"
                       "while [ \"$(cat /proc/$!/comm)\" != sleep ]; do :; done\necho $! > left.pid\n"
                       "exec /usr/bin/java \"$@\"\n");
    return script;
}

TEST_F(OutlivingGame, what_a_game_left_holding_its_folder_is_listed_by_the_next_launcher_and_stopped) {
    const fs::path dir = sandbox.instance("pack", R"({"title":"Stand-in","minecraft":"1.20.1"})");
    test::write_file(dir / "game-control.txt", "out bye\nexit 0\n");
    const pid_t game = launch_and_leave(dir, "pack.1", leaving_java(sandbox).string());
    ASSERT_GT(game, 0);
    ASSERT_TRUE(test::eventually([&] { return !process::process_facts(game); })) << "the game ends by itself";
    const pid_t left = std::stoi(test::slurp(dir / "left.pid"));
    started.push_back(left);
    ASSERT_TRUE(process::process_facts(left));

    EXPECT_EQ(listed(), R"([{"sessionId":"pack.1","pid":)" + std::to_string(left) + "}]");
    auto again = launch_instance({.session_id = "pack.2", .instance_path = dir.string(), .ram_mb = 512}, sink,
                                 InstallSteps{});
    EXPECT_EQ(again.error(), "Instance \"pack\" is still held by process " + std::to_string(left) +
                                 " (sleep), left running by its game — press Stop to end it, then Play again.");

    ASSERT_TRUE(kill_instance_reply("pack.1", sink).ok());
    EXPECT_EQ(final_lifecycle(sink, "pack.1").dump(), R"({"sessionId":"pack.1","status":"killed"})");
    EXPECT_TRUE(test::eventually([&] { return !process::process_facts(left); }));
    EXPECT_EQ(listed(), "[]");
    EXPECT_TRUE(commands::check_no_game_runs(dir).ok());
    const pid_t next = launch_and_leave(dir, "pack.3");
    EXPECT_GT(next, 0) << "the folder plays again";
}

// The state letter of a process ('T' when stopped); 0 when it is gone.
char process_state(pid_t pid) {
    const std::string stat = test::slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(") ");
    return close == std::string::npos ? 0 : stat[close + 2];
}

// Two launchers on one data home: the other one started the game and, paused when the game
// ends, is slow to give up its share of the folder's lock. This launcher lists the game while
// it runs, then ends its session with the game: the other launcher is never listed, named in
// a refusal or stopped, and the folder plays again as soon as that launcher lets go.
TEST_F(OutlivingGame, a_launcher_slow_to_let_go_when_its_game_ends_is_never_taken_for_what_the_game_left) {
    const fs::path dir = game_folder("pack");
    auto other = process::spawn({.program = TW_LAUNCH_AND_LEAVE,
                                 .args = {dir.string(), "pack.1",
                                          (fs::path(TW_LAUNCH_TEST_JARS) / "test-game.jar").string(),
                                          "/usr/bin/java", "stay"},
                                 .stderr_mode = process::Stream::Null,
                                 .group = process::ProcessGroup::Own});
    ASSERT_TRUE(other.ok()) << other.error();
    const pid_t launcher = other->pid();
    std::mutex mutex;
    std::string printed;
    ASSERT_TRUE(other->start_line_readers(
        [&](std::string_view line) {
            std::lock_guard lock(mutex);
            printed = std::string(line);
        },
        {}));
    pid_t game = 0;
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        game = printed.empty() ? 0 : static_cast<pid_t>(std::atol(printed.c_str()));
        return game > 0;
    }));
    started.push_back(game);
    EXPECT_EQ(listed(), R"([{"sessionId":"pack.1","pid":)" + std::to_string(game) + "}]");

    // Paused, the other launcher cannot give up its share when the game ends.
    ASSERT_EQ(::kill(launcher, SIGSTOP), 0);
    ASSERT_TRUE(test::eventually([&] { return process_state(launcher) == 'T'; }));
    test::write_file(dir / "never", "");
    EXPECT_EQ(final_lifecycle(sink, "pack.1").dump(), R"({"sessionId":"pack.1","status":"exited","code":null})");
    EXPECT_EQ(listed(), "[]");
    const std::string shown_launcher = std::to_string(launcher);
    auto refused = launch_instance({.session_id = "pack.2", .instance_path = dir.string(), .ram_mb = 512}, sink,
                                   InstallSteps{});
    EXPECT_EQ(refused.error(), "Instance \"pack\" is already running") << "held by a launcher, not by a leftover";
    EXPECT_EQ(commands::check_no_game_runs(dir).error(), commands::folder_in_use_for_install_text(dir));
    EXPECT_EQ(kill_instance_reply("pack.1", sink).error(), "session not running");
    EXPECT_EQ(process_state(launcher), 'T') << "the other launcher was not ended";

    ASSERT_EQ(::kill(launcher, SIGCONT), 0);
    EXPECT_TRUE(test::eventually([&] { return !commands::folder_holder(dir); }));
    EXPECT_NE(process_state(launcher), 0) << "the folder is free while that launcher still runs";
    // The next game waits to be stopped: a slow build must not find it ended by itself.
    fs::remove(dir / "never");
    const pid_t next = launch_and_leave(dir, "pack.3");
    EXPECT_GT(next, 0) << "the folder plays again";
    ASSERT_TRUE(kill_instance_reply("pack.3", sink).ok());
    EXPECT_EQ(final_lifecycle(sink, "pack.3")["status"], "killed");

    other->kill(SIGKILL);
    (void)other->wait();
}

// Adopting a game never ends it: when its watcher cannot be started it stays running, and a
// later look takes it over.
TEST_F(OutlivingGame, a_game_whose_watcher_cannot_start_is_left_running) {
    const fs::path dir = game_folder("pack");
    const pid_t pid = launch_and_leave(dir, "pack.1");
    ASSERT_GT(pid, 0);

    adopt_outliving_games(sink, [](std::function<void()>) { return false; });
    EXPECT_TRUE(running_sessions().empty());
    EXPECT_EQ(listed(), R"([{"sessionId":"pack.1","pid":)" + std::to_string(pid) + "}]");
    EXPECT_TRUE(process::process_facts(pid));
    for (const auto& p : test::payloads(sink, kLifecycleEvent)) ADD_FAILURE() << "ended: " << p.dump();

    ASSERT_TRUE(kill_instance_reply("pack.1", sink).ok());
    EXPECT_EQ(final_lifecycle(sink, "pack.1")["status"], "killed");
}

// Records that name no running holder never keep a folder: the lock is what holds it, and a
// record is believed only for the process it names.
TEST_F(OutlivingGame, a_stale_record_neither_lists_a_game_nor_blocks_a_launch) {
    const auto self = process::process_facts(::getpid());
    ASSERT_TRUE(self);
    struct Case {
        const char* reason;
        std::string record;
        bool held;  // by a holder in this process, as a launch preparing in another launcher
    };
    const std::string self_pid = std::to_string(::getpid());
    const std::vector<Case> cases = {
        {"a game that ended left its record behind", "tarnwick-game 999999999 1 gone.1", false},
        {"its id now names another running program", "tarnwick-game " + self_pid + " " +
                                                          std::to_string(self->start_time) + " gone.1", false},
        {"the lock is held, but the id names a program started at another time",
         "tarnwick-game " + self_pid + " " + std::to_string(self->start_time + 1) + " gone.1", true},
        {"a record that is no record", "tarnwick-game x y", false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string id = "stale." + std::to_string(++round);
        const fs::path dir = game_folder("stale");
        std::optional<commands::FolderLock> holder;
        if (c.held) {
            auto lock = commands::try_lock_folder(dir);
            ASSERT_TRUE(lock.ok() && *lock);
            holder.emplace(std::move(**lock));
        }
        test::write_file(commands::folder_lock_path(dir), c.record);

        EXPECT_EQ(listed(), "[]");
        if (c.held) {
            EXPECT_EQ(launch_instance({.session_id = id, .instance_path = dir.string(), .ram_mb = 512}, sink,
                                      InstallSteps{})
                          .error(),
                      "Instance \"stale\" is already running");
            continue;
        }
        const pid_t pid = launch_and_leave(dir, id);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(listed(), R"([{"sessionId":")" + id + R"(","pid":)" + std::to_string(pid) + "}]");
        ASSERT_TRUE(kill_instance_reply(id, sink).ok());
        EXPECT_EQ(final_lifecycle(sink, id)["status"], "killed");
    }
}

}  // namespace
}  // namespace tw::launch
