// Running sessions with real child processes: output lines, lifecycle events, kill
// requests, the registry and its reservations.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <thread>

#include "commands/folder_lock.h"
#include "launch/bridge.h"
#include "launch/sessions.h"
#include "launch_fixtures.h"
#include "platform/process/identity.h"

namespace tw::launch {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::final_lifecycle;
using test::lasting_sink;
using test::payloads;

process::Child start_sh(const std::string& script) {
    auto child = process::spawn({.program = "/bin/sh", .args = {"-c", script}});
    EXPECT_TRUE(child.ok()) << child.error();
    return std::move(child).value();
}

// Starts a registered session running `script` under `id`.
std::uint32_t start_session(const std::string& id, const std::string& script, EventSink& sink,
                            const std::string& secret = "") {
    auto reservation = reserve_session(id);
    EXPECT_TRUE(reservation.ok()) << reservation.error();
    return hand_over(std::move(reservation).value(), start_sh(script), sink, secret);
}

std::vector<std::string> session_lines(const RecordingEventSink& sink, const std::string& id, std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& p : payloads(sink, kLineEvent))
        if (p["sessionId"] == id && p["kind"] == kind) out.push_back(p["line"].get<std::string>());
    return out;
}

bool listed(const std::string& id) {
    const auto all = running_sessions();
    return std::any_of(all.begin(), all.end(), [&](const RunningSessionInfo& s) { return s.session_id == id; });
}

TEST(Sessions, stream_every_line_after_started_and_end_with_the_exit_code) {
    auto& sink = lasting_sink();
    const std::uint32_t pid = start_session(
        "lines", R"(printf 'token S3CRET-TOKEN\n'; printf 'crlf\r\n\377bad\n' >&2; printf 'a\n\nb'; exit 3)", sink,
        "S3CRET-TOKEN");
    EXPECT_GT(pid, 0u);

    EXPECT_EQ(final_lifecycle(sink, "lines").dump(), R"({"sessionId":"lines","status":"exited","code":3})");
    // Every line comes before the end.
    EXPECT_EQ(session_lines(sink, "lines", "stdout"), (std::vector<std::string>{"token ********", "a", "", "b"}));
    EXPECT_EQ(session_lines(sink, "lines", "stderr"), (std::vector<std::string>{"crlf", "\xEF\xBF\xBD" "bad"}));

    const auto events = sink.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().name, kLifecycleEvent);
    EXPECT_EQ(events.front().payload.dump(),
              R"({"sessionId":"lines","status":"started","pid":)" + std::to_string(pid) + "}");
    EXPECT_FALSE(listed("lines"));
}

TEST(Sessions, a_game_ended_by_a_signal_exits_without_a_code) {
    auto& sink = lasting_sink();
    start_session("signalled", "kill -9 $$", sink);
    EXPECT_EQ(final_lifecycle(sink, "signalled").dump(), R"({"sessionId":"signalled","status":"exited","code":null})");
}

TEST(Sessions, kill_stops_the_game_once_and_a_second_request_is_refused) {
    auto& sink = lasting_sink();
    const std::uint32_t pid = start_session("victim", "exec sleep 300", sink);

    EXPECT_TRUE(listed("victim"));
    const auto all = running_sessions();
    const auto it = std::find_if(all.begin(), all.end(), [](const auto& s) { return s.session_id == "victim"; });
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->pid, pid);
    EXPECT_EQ(to_json(*it).dump(), R"({"sessionId":"victim","pid":)" + std::to_string(pid) + "}");

    EXPECT_TRUE(kill_instance("victim").ok());
    const Status second = kill_instance("victim");
    // The second request either finds the request pending or the session already gone.
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error() == "kill already requested" || second.error() == "session not running") << second.error();

    EXPECT_EQ(final_lifecycle(sink, "victim").dump(), R"({"sessionId":"victim","status":"killed"})");
    EXPECT_FALSE(listed("victim"));
    EXPECT_EQ(kill_instance("victim").error(), "session not running");
    const auto lifecycle = payloads(sink, kLifecycleEvent);
    EXPECT_EQ(std::count_if(lifecycle.begin(), lifecycle.end(), [](const auto& p) { return p["status"] == "killed"; }), 1);
}

TEST(Sessions, a_crashing_games_last_lines_come_before_its_end_while_a_grandchild_keeps_its_output) {
    auto& sink = lasting_sink();
    const std::size_t baseline = sessions_with_open_output();
    start_session("crash", "sleep 300 & echo $!; printf 'Exception in main\n\tat Game.run' >&2; kill -9 $$", sink);
    EXPECT_EQ(final_lifecycle(sink, "crash").dump(), R"({"sessionId":"crash","status":"exited","code":null})");
    EXPECT_EQ(session_lines(sink, "crash", "stderr"), (std::vector<std::string>{"Exception in main", "\tat Game.run"}));
    const auto out = session_lines(sink, "crash", "stdout");
    ASSERT_EQ(out.size(), 1u);
    ::kill(std::stoi(out.front()), SIGKILL);
    EXPECT_TRUE(eventually([&] { return sessions_with_open_output() == baseline; }));
}

TEST(Sessions, kill_for_an_unknown_id_is_refused) {
    EXPECT_EQ(kill_instance("never-launched").error(), "session not running");
}

TEST(Sessions, a_reserved_id_is_refused_until_its_reservation_is_dropped) {
    {
        auto first = reserve_session("reserved");
        ASSERT_TRUE(first.ok());
        EXPECT_EQ(reserve_session("reserved").error(), "session reserved already running");
        // A reservation is not a running game: not listed, not killable.
        EXPECT_FALSE(listed("reserved"));
        EXPECT_EQ(kill_instance("reserved").error(), "session not running");
    }
    EXPECT_TRUE(reserve_session("reserved").ok());
}

TEST(Sessions, a_running_id_is_refused_and_free_again_after_the_game_ends) {
    auto& sink = lasting_sink();
    start_session("again", "exec sleep 300", sink);
    EXPECT_EQ(reserve_session("again").error(), "session again already running");
    ASSERT_TRUE(kill_instance("again").ok());
    ASSERT_EQ(final_lifecycle(sink, "again")["status"], "killed");

    // The id is free: a new session under it runs and ends on its own, untouched by the
    // first session's waiter.
    auto& second = lasting_sink();
    start_session("again", "echo second; exit 0", second);
    EXPECT_EQ(final_lifecycle(second, "again").dump(), R"({"sessionId":"again","status":"exited","code":0})");
}

TEST(Sessions, output_of_short_games_ends_while_long_games_started_from_other_threads_run) {
    auto& sink = lasting_sink();
    const std::size_t baseline = sessions_with_open_output();
    const int long_games = 3;
    const int threads = 6;
    const int per_thread = 5;
    // Long games start in the middle of the short ones of other threads, so a pipe of a short
    // game that leaked into a long one would keep that short game's output open.
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                if (t < long_games && i == per_thread / 2)
                    start_session("long-" + std::to_string(t), "exec sleep 300", sink);
                const std::string id = "short-" + std::to_string(t) + "-" + std::to_string(i);
                start_session(id, "echo " + id, sink);
            }
        });
    for (auto& w : workers) w.join();

    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < per_thread; ++i) {
            const std::string id = "short-" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(final_lifecycle(sink, id)["code"], 0) << id;
            // Its line came before its end, however late its reader got to run.
            EXPECT_EQ(session_lines(sink, id, "stdout"), std::vector<std::string>{id});
        }
    // Every short game's pipes reach their end although long games (which could have
    // inherited them) still run: only the long games' output stays open.
    EXPECT_TRUE(eventually([&] { return sessions_with_open_output() == baseline + long_games; }))
        << sessions_with_open_output();
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < per_thread; ++i) {
            const std::string id = "short-" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(session_lines(sink, id, "stdout"), std::vector<std::string>{id});
        }

    for (int i = 0; i < long_games; ++i) {
        const std::string id = "long-" + std::to_string(i);
        ASSERT_TRUE(kill_instance(id).ok());
        EXPECT_EQ(final_lifecycle(sink, id)["status"], "killed");
    }
    EXPECT_TRUE(eventually([&] { return sessions_with_open_output() == baseline; }));
}

// A game that starts a process which keeps its descriptor of the folder's lock, then ends:
// the folder stays held, so the session stays listed with that process until Stop ends it
// (or it ends by itself), and only then does the folder play again.
TEST(Sessions, a_process_the_game_left_holding_its_folder_keeps_the_session_until_it_ends) {
    struct Case {
        const char* reason;
        const char* leave;  // starts the process left behind, in the background
        bool stop;          // ended by Stop (else it ends by itself)
    };
    const Case cases[] = {
        {"in a session of its own, out of reach of the game's group", "setsid sleep 300", true},
        {"in the game's own group", "sleep 300", true},
        {"ending by itself", "setsid sleep 300", false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        auto& sink = lasting_sink();
        test::LaunchSandbox sandbox;
        const fs::path dir = sandbox.instance("pack", "");
        const std::string id = "left." + std::to_string(++round);
        auto reservation = reserve_session(id, dir);
        ASSERT_TRUE(reservation.ok()) << reservation.error();
        auto game = process::spawn({.program = "/bin/sh",
                                    // Ends once the process it leaves runs its own program.
                                    .args = {"-c", std::string(c.leave) +
                                                       " </dev/null >/dev/null 2>&1 & "
                                                       "while [ \"$(cat /proc/$!/comm)\" != sleep ]; do :; done; "
                                                       "echo $!; exit 3"},
                                    .group = process::ProcessGroup::Own,
                                    .inherited_fd = reservation->lock_descriptor()});
        ASSERT_TRUE(game.ok()) << game.error();
        hand_over(std::move(reservation).value(), std::move(game).value(), sink, "");

        const std::string note_line_start = "The game has ended, but process ";
        std::string note;
        ASSERT_TRUE(eventually([&] {
            for (const std::string& line : session_lines(sink, id, "system"))
                if (line.starts_with(note_line_start)) note = line;
            return !note.empty();
        }));
        const auto out = session_lines(sink, id, "stdout");
        ASSERT_EQ(out.size(), 1u);
        const pid_t left = std::stoi(out.front());
        EXPECT_EQ(note, "The game has ended, but process " + out.front() +
                            " (sleep) that it started still holds the instance folder. Stop ends it.");
        EXPECT_TRUE(process::process_facts(left));
        const auto all = running_sessions();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all.front(), (RunningSessionInfo{id, static_cast<std::uint32_t>(left)}));
        for (const auto& p : payloads(sink, kLifecycleEvent))
            EXPECT_EQ(p["status"], "started") << "no end while the folder is held";

        // Nothing else starts there meanwhile, and the refusals name what holds it.
        const std::string holder = "process " + out.front() + " (sleep)";
        EXPECT_EQ(reserve_session(id + ".next", dir).error(),
                  "Instance \"pack\" is still held by " + holder +
                      ", left running by its game — press Stop to end it, then Play again.");
        EXPECT_EQ(commands::check_no_game_runs(dir).error(),
                  "Instance \"pack\" is still held by " + holder +
                      ", left running by its game — stop it, then install or update the pack again.");

        if (c.stop) {
            ASSERT_TRUE(kill_instance(id).ok());
            EXPECT_EQ(final_lifecycle(sink, id).dump(), R"({"sessionId":")" + id + R"(","status":"killed"})");
        } else {
            ASSERT_EQ(::kill(left, SIGKILL), 0);
            EXPECT_EQ(final_lifecycle(sink, id).dump(),
                      R"({"sessionId":")" + id + R"(","status":"exited","code":3})");
        }
        EXPECT_TRUE(eventually([&] { return !process::process_facts(left); }));
        EXPECT_FALSE(listed(id));
        // The folder plays again.
        auto next = reserve_session(id + ".next", dir);
        EXPECT_TRUE(next.ok()) << next.error();
    }
}

// The clock of the kernel's process start times (ticks since boot), now.
std::uint64_t boot_ticks() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const auto hz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    return static_cast<std::uint64_t>(now.tv_sec) * hz + static_cast<std::uint64_t>(now.tv_nsec) * hz / 1000000000u;
}

// A process holding the folder's lock on a launcher's behalf, as a launcher does while it is
// slow to give up its share when the game ends: it holds the very descriptor the game gets
// and began before the game. It lets go of the folder when told, and ends when told again;
// it is told through named pipes, one for each, so nothing here waits on time (and a reader
// of the second never meets the writer of the first).
class LauncherShare {
public:
    LauncherShare(const fs::path& folder, int lock_descriptor)
        : m_fifos{folder / "let-go.fifo", folder / "end.fifo"} {
        for (const fs::path& fifo : m_fifos) EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        auto child = process::spawn({.program = "/bin/sh",
                                     .args = {"-c", "read x < \"$0\"; exec 3<&-; read x < \"$1\"",
                                              m_fifos[0].string(), m_fifos[1].string()},
                                     .stdout_mode = process::Stream::Null,
                                     .stderr_mode = process::Stream::Null,
                                     .group = process::ProcessGroup::Own,
                                     .inherited_fd = lock_descriptor});
        EXPECT_TRUE(child.ok()) << child.error();
        m_child.emplace(std::move(child).value());
        const auto facts = process::child_facts(pid());
        EXPECT_TRUE(facts);
        m_start_time = facts ? facts->start_time : 0;
        // Whatever starts from here on begins after it in the kernel's clock, as a launcher's
        // game always does (a launcher runs far longer than one tick before it starts one).
        EXPECT_TRUE(eventually([&] { return boot_ticks() > m_start_time; }));
    }
    ~LauncherShare() {
        for (int told = m_told; told < 2 && runs(); ++told) tell();
        if (m_child) (void)m_child->wait();
    }

    pid_t pid() const { return m_child->pid(); }
    // Still the same process, not ended.
    bool runs() const {
        const auto facts = process::process_facts(pid());
        return facts && facts->start_time == m_start_time;
    }
    // Lets go of the folder (the first time), or ends (the second).
    void tell() {
        if (m_told >= 2) return;
        const fs::path& fifo = m_fifos[m_told++];
        // Without waiting on a pipe that nobody will read: the open succeeds once the process
        // reads it, and never hangs should the process be gone.
        int fd = -1;
        ASSERT_TRUE(eventually([&] {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        }));
        EXPECT_EQ(::write(fd, "\n", 1), 1);
        ::close(fd);
    }

private:
    std::array<fs::path, 2> m_fifos;
    std::optional<process::Child> m_child;
    std::uint64_t m_start_time = 0;
    int m_told = 0;
};

// A game that ends while another process still holds its folder on a launcher's behalf: that
// process is no leftover of the game's. It is never listed, named or stopped; the session
// ends once nothing the game started holds the folder, and the folder plays again as soon as
// the launcher's share lets go, while that process still runs.
TEST(Sessions, a_launchers_share_of_the_folder_is_never_taken_for_what_the_game_left_behind) {
    struct Case {
        const char* reason;
        int leaves;  // processes the game starts in sessions of their own and leaves running
    };
    const Case cases[] = {
        {"the game leaves nothing: its session ends with it", 0},
        {"the game leaves one process: only that one is listed and stopped", 1},
        {"the game leaves two: both are named, in the plural, and stopped", 2},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        auto& sink = lasting_sink();
        test::LaunchSandbox sandbox;
        const fs::path dir = sandbox.instance("pack", "");
        const std::string id = "share." + std::to_string(++round);
        auto reservation = reserve_session(id, dir);
        ASSERT_TRUE(reservation.ok()) << reservation.error();
        LauncherShare share(sandbox.root(), reservation->lock_descriptor());

        std::string script;
        for (int i = 0; i < c.leaves; ++i)
            script += "setsid sleep 300 </dev/null >/dev/null 2>&1 & "
                      "while [ \"$(cat /proc/$!/comm)\" != sleep ]; do :; done; echo $!; ";
        auto game = process::spawn({.program = "/bin/sh",
                                    .args = {"-c", script + "exit 3"},
                                    .group = process::ProcessGroup::Own,
                                    .inherited_fd = reservation->lock_descriptor()});
        ASSERT_TRUE(game.ok()) << game.error();
        hand_over(std::move(reservation).value(), std::move(game).value(), sink, "");

        std::vector<pid_t> left;
        if (c.leaves == 0) {
            EXPECT_EQ(final_lifecycle(sink, id).dump(), R"({"sessionId":")" + id + R"(","status":"exited","code":3})");
            EXPECT_TRUE(session_lines(sink, id, "system").empty());
        } else {
            std::string note;
            ASSERT_TRUE(eventually([&] {
                const auto lines = session_lines(sink, id, "system");
                if (!lines.empty()) note = lines.front();
                return !note.empty();
            }));
            const auto out = session_lines(sink, id, "stdout");
            ASSERT_EQ(out.size(), static_cast<std::size_t>(c.leaves));
            for (const std::string& pid : out) left.push_back(std::stoi(pid));
            std::vector<std::string> named;  // in either order: the list follows /proc
            if (c.leaves == 1) {
                named.push_back("The game has ended, but process " + out[0] +
                                " (sleep) that it started still holds the instance folder. Stop ends it.");
            } else {
                for (const auto& [a, b] : {std::pair{out[0], out[1]}, std::pair{out[1], out[0]}})
                    named.push_back("The game has ended, but processes " + a + " (sleep), " + b +
                                    " (sleep) that it started still hold the instance folder. Stop ends them.");
            }
            EXPECT_THAT(named, ::testing::Contains(note));
            const auto all = running_sessions();
            ASSERT_EQ(all.size(), 1u);
            EXPECT_NE(all.front().pid, static_cast<std::uint32_t>(share.pid())) << "listed with a leftover";
            EXPECT_THAT(left, ::testing::Contains(static_cast<pid_t>(all.front().pid)));
            auto again = reserve_session(id + ".next", dir);
            ASSERT_FALSE(again.ok());
            EXPECT_THAT(again.error(), ::testing::HasSubstr("left running by its game"));
            EXPECT_THAT(again.error(), ::testing::Not(::testing::HasSubstr(" " + std::to_string(share.pid()) + " (")));

            ASSERT_TRUE(kill_instance(id).ok());
            EXPECT_EQ(final_lifecycle(sink, id).dump(), R"({"sessionId":")" + id + R"(","status":"killed"})");
            for (const pid_t pid : left) EXPECT_TRUE(eventually([&] { return !process::process_facts(pid); }));
        }
        EXPECT_FALSE(listed(id));
        EXPECT_TRUE(share.runs()) << "the launcher's share was not ended";

        // Held by a launcher alone: the folder is busy, but nothing of the game's is named.
        EXPECT_EQ(reserve_session(id + ".next", dir).error(), instance_running_text(dir));
        EXPECT_EQ(commands::left_behind_note(dir), std::nullopt);
        share.tell();
        EXPECT_TRUE(eventually([&] { return !commands::folder_holder(dir); }));
        auto next = reserve_session(id + ".next", dir);
        EXPECT_TRUE(next.ok()) << next.error();
        EXPECT_TRUE(share.runs()) << "the folder played again before the process that held it ended";
    }
}

// What a game left holding its folder lets go of it but keeps running: the session ends then,
// and the folder plays again, without waiting for that process to end.
TEST(Sessions, a_session_ends_once_what_its_game_left_lets_go_of_the_folder_though_it_still_runs) {
    auto& sink = lasting_sink();
    test::LaunchSandbox sandbox;
    const fs::path dir = sandbox.instance("pack", "");
    const fs::path fifo = sandbox.root() / "let-go.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto reservation = reserve_session("lets-go", dir);
    ASSERT_TRUE(reservation.ok()) << reservation.error();
    auto game = process::spawn(
        {.program = "/bin/sh",
         .args = {"-c",
                  "setsid sh -c 'read x < \"$0\"; exec 3<&-; exec sleep 300' \"$0\" </dev/null >/dev/null 2>&1 & "
                  "echo $!; exit 3",
                  fifo.string()},
         .group = process::ProcessGroup::Own,
         .inherited_fd = reservation->lock_descriptor()});
    ASSERT_TRUE(game.ok()) << game.error();
    hand_over(std::move(reservation).value(), std::move(game).value(), sink, "");

    ASSERT_TRUE(eventually([&] { return !session_lines(sink, "lets-go", "system").empty(); }));
    const auto out = session_lines(sink, "lets-go", "stdout");
    ASSERT_EQ(out.size(), 1u);
    const pid_t left = std::stoi(out.front());
    EXPECT_TRUE(listed("lets-go"));

    int fd = -1;
    ASSERT_TRUE(eventually([&] {
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0;
    }));
    EXPECT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
    EXPECT_EQ(final_lifecycle(sink, "lets-go").dump(), R"({"sessionId":"lets-go","status":"exited","code":3})");
    auto next = reserve_session("lets-go.next", dir);
    EXPECT_TRUE(next.ok()) << next.error();
    EXPECT_TRUE(process::process_facts(left)) << "it still runs";
    ::kill(left, SIGKILL);
}

TEST(Sessions, running_sessions_is_empty_without_games) {
    for (const auto& s : running_sessions()) ADD_FAILURE() << "left running: " << s.session_id;
}

}  // namespace
}  // namespace tw::launch

namespace tw::launch {
namespace {

TEST(BridgeReplies, kill_answers_null_and_running_sessions_an_array_of_records) {
    auto& sink = test::lasting_sink();
    auto reservation = reserve_session("bridge");
    ASSERT_TRUE(reservation.ok());
    auto child = process::spawn({.program = "/bin/sh", .args = {"-c", "exec sleep 300"}});
    ASSERT_TRUE(child.ok());
    const std::uint32_t pid = hand_over(std::move(reservation).value(), std::move(child).value(), sink, "");

    auto listed = running_sessions_reply(sink);
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->is_array());
    EXPECT_NE(listed->dump().find(R"({"sessionId":"bridge","pid":)" + std::to_string(pid) + "}"), std::string::npos);

    auto killed = kill_instance_reply("bridge", sink);
    ASSERT_TRUE(killed.ok());
    EXPECT_EQ(killed->dump(), "null");
    EXPECT_EQ(test::final_lifecycle(sink, "bridge")["status"], "killed");
    EXPECT_EQ(kill_instance_reply("bridge", sink).error(), "session not running");
    EXPECT_EQ(running_sessions_reply(sink)->dump(), "[]");
}

}  // namespace
}  // namespace tw::launch
