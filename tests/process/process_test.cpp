/*
 * Starts real shell commands and small system tools through the process library and checks what
 * comes back: output bytes, exit status, start errors, descriptors, environment and which
 * processes are left running. Two paths are covered. run_captured does the whole job in one call,
 * while spawn hands back a child that needs start_line_readers, then wait, then drain_readers or
 * wait_for_readers before its lines can be relied on. Many scripts leave a "sleep 1000" behind
 * that holds the output pipe and print its pid, so a test can tell the child's exit from the end
 * of its streams and kill the leftover. Polling loops are bounded at 500 rounds of 10 ms so that a
 * broken build fails and does not hang.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::process::Captured;
using tw::process::ProcessGroup;
using tw::process::SpawnOptions;
using tw::process::Stream;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tw-process-XXXXXX").string();
        // mkdtemp replaces the six X characters in the buffer it is given, so it needs the
        // writable string and not a constant.
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload reports a failed removal through ec, so no filesystem error is
        // thrown out of the destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

void write_script(const fs::path& path, const std::string& body, fs::perms perms = fs::perms::owner_all) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // Linux refuses to execute a file that is still open for writing, so the scripts could fail to
    // start if it stayed open.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, perms);
}

// Runs a script through "sh -c". A start failure is recorded as a non-fatal test failure and an
// empty Captured is returned, so the caller carries on and its own checks fail as well. With no
// limit given the call has no deadline.
Captured run_sh(const std::string& script, std::optional<std::chrono::milliseconds> limit = {},
                ProcessGroup group = ProcessGroup::Inherit) {
    auto result = tw::process::run_captured(
        {.program = "sh", .args = {"-c", script}, .group = group}, limit);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? std::move(result).value() : Captured{};
}

// True once the process is gone or only a zombie is left of it (it can run no more).
bool process_has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The proc entry exists for as long as the pid does, zombies included, so a file that cannot
    // be opened is taken as a process already reaped.
    if (!stat) return true;
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // The command name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the last one is searched for. In "123 (sleep) Z" it is at index 10 and the state letter
    // at index 12, two further on.
    auto close_paren = content.rfind(')');
    return close_paren != std::string::npos && content.size() > close_paren + 2 &&
           content[close_paren + 2] == 'Z';
}

// Polls up to 500 times with 10 ms between, about five seconds. Polling is needed for a process
// that is not our own child, since there is no wait call to block on.
bool eventually_ended(pid_t pid) {
    // Not a timing assertion: a generous bound that only guards against hanging forever.
    for (int i = 0; i < 500; ++i) {
        if (process_has_ended(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(RunCaptured, keeps_stdout_and_stderr_apart_and_reports_how_the_child_ended) {
    struct Case {
        std::string script;
        std::string out;
        std::string err;
        // Each case fills one of code and signal and leaves the other empty, and both are
        // compared. A death by SIGTERM reported in the shell's way, as code 143, would therefore
        // fail twice.
        std::optional<int> code;
        std::optional<int> signal;
        const char* reason;
    } cases[] = {
        {"echo out; echo err >&2", "out\n", "err\n", 0, std::nullopt, "both streams, exit 0"},
        {"printf 'x'; exit 3", "x", "", 3, std::nullopt, "an exit code is reported as a code"},
        {"kill -TERM $$", "", "", std::nullopt, SIGTERM, "a signal is reported as a signal"},
        {"printf '\\377\\376' >&2", "", "\xFF\xFE", 0, std::nullopt, "bytes are not decoded"},
    };
    for (const auto& c : cases) {
        Captured r = run_sh(c.script);
        EXPECT_EQ(r.out, c.out) << c.reason;
        EXPECT_EQ(r.err, c.err) << c.reason;
        EXPECT_EQ(r.status.code, c.code) << c.reason;
        EXPECT_EQ(r.status.signal, c.signal) << c.reason;
        EXPECT_FALSE(r.timed_out) << c.reason;
    }
}

// Both streams have to be read side by side. A parent reading stdout to its end first would wait
// for the child, while the child waits for room in the full stderr pipe, and neither would move.
TEST(RunCaptured, a_child_that_fills_stderr_first_does_not_deadlock) {
    // Far more than a pipe holds, on stderr before anything on stdout.
    Captured r = run_sh("head -c 4194304 /dev/zero >&2; head -c 3000000 /dev/zero");
    EXPECT_EQ(r.err.size(), 4194304u);
    EXPECT_EQ(r.out.size(), 3000000u);
    EXPECT_EQ(r.status.code, 0);
}

TEST(RunCaptured, start_failures_name_the_os_error) {
    TempDir dir;
    // The file is left with no execute bit for anyone, so execution is refused even when the tests
    // run as root.
    write_script(dir.path() / "not-executable", "echo hi\n", fs::perms::owner_read);
    struct Case {
        std::string program;
        std::string expected;
        const char* reason;
    } cases[] = {
        {"tw-no-such-program-anywhere", "No such file or directory (os error 2)", "bare name not on PATH"},
        {(dir.path() / "missing").string(), "No such file or directory (os error 2)", "missing path"},
        {(dir.path() / "not-executable").string(), "Permission denied (os error 13)", "no execute bit"},
        {"   ", "No such file or directory (os error 2)", "blanks are a name like any other"},
    };
    for (const auto& c : cases) {
        // The error must come back from the call itself. A child that started and ended with a
        // code such as 127 would make the result ok and fail the next check.
        auto r = tw::process::run_captured({.program = c.program});
        ASSERT_FALSE(r.ok()) << c.reason;
        EXPECT_EQ(r.error(), c.expected) << c.reason;
    }
}

TEST(RunCaptured, deadline_kills_and_reaps_the_whole_process_group) {
    TempDir dir;
    fs::path pid_file = dir.path() / "grandchild.pid";
    // The script waits on its background sleep, so neither process ends by itself before the three
    // seconds are up. The pid goes to a file and not to stdout, which keeps the output exactly
    // "started\n" for the comparison below.
    Captured r = run_sh("sleep 1000 & echo $! > '" + pid_file.string() + "'; echo started; wait", 3000ms,
                        ProcessGroup::Own);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status.signal, SIGKILL);
    EXPECT_EQ(r.out, "started\n") << "output written before the deadline is kept";

    pid_t grandchild = 0;
    std::ifstream(pid_file) >> grandchild;
    ASSERT_GT(grandchild, 0);
    // The sleep is not this process's child, so it can linger as a zombie until its new parent
    // reaps it. That is why the helper counts a zombie as ended and keeps polling.
    EXPECT_TRUE(eventually_ended(grandchild)) << "the group's other members are killed too";
}

TEST(RunCaptured, returns_when_the_child_exits_although_a_grandchild_holds_the_pipe) {
    // The background sleep inherits both pipes, so end of file will not come for 1000 seconds. No
    // deadline is passed either, so the call can return promptly only by noticing the shell's
    // exit.
    Captured r = run_sh("sleep 1000 & echo $!; echo bye >&2");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status.code, 0);
    EXPECT_EQ(r.err, "bye\n");
    pid_t grandchild = std::atoi(r.out.c_str());
    // This guard has to stop the test before the kill: atoi gives 0 for text without a number, and
    // kill with pid 0 signals the whole process group of the test itself.
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);
}

TEST(RunCaptured, closed_output_with_a_running_child_still_honours_the_deadline) {
    // The shell closes both of its outputs at once, so the reading side sees the end of the
    // streams while the process lives on. End of output must not be taken for the end of the
    // child. The child has its own group so that a sleep forked by the shell is killed too.
    Captured r = run_sh("exec >&- 2>&-; sleep 1000", 500ms, ProcessGroup::Own);
    EXPECT_TRUE(r.timed_out);
}

TEST(Spawn, child_sees_only_its_three_standard_descriptors) {
    // A descriptor the launcher opened without close-on-exec must not reach the child either.
    int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    std::atomic<bool> stop{false};
    // Another thread keeps starting children with pipes of their own meanwhile.
    std::thread busy([&] {
        while (!stop) (void)tw::process::run_captured({.program = "true"});
    });
    // Equal listings collapse into one element, so after 20 runs a single leaked descriptor in one
    // of them leaves a second element and fails the comparison.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        // $$ is the shell's pid, so the listing shows the descriptors of the shell, and the one ls
        // opens to read the directory is not among them as long as ls runs as a process of its
        // own.
        Captured r = run_sh("ls /proc/$$/fd");
        seen.insert(r.out);
    }
    stop = true;
    // The thread uses stop by reference and a joinable std::thread must not be destroyed, so it is
    // joined before either goes out of scope.
    busy.join();
    ::close(stray);
    EXPECT_EQ(seen, (std::set<std::string>{"0\n1\n2\n"}));
}

TEST(Spawn, runs_in_the_given_working_folder_without_moving_the_launcher) {
    TempDir dir;
    auto before = fs::current_path();
    auto r = tw::process::run_captured({.program = "pwd", .cwd = dir.path()});
    ASSERT_TRUE(r.ok());
    // The temporary folder may be reached through a symbolic link, and pwd prints the resolved
    // path, so the expected text is resolved as well.
    EXPECT_EQ(r->out, fs::canonical(dir.path()).string() + "\n");
    // The working folder belongs to the whole process. Changing it in the launcher, even for a
    // moment, would move every other thread too.
    EXPECT_EQ(fs::current_path(), before);

    auto missing = tw::process::run_captured({.program = "pwd", .cwd = dir.path() / "nope"});
    ASSERT_FALSE(missing.ok()) << "a missing working folder is a start error";
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(Spawn, standard_input_is_empty_and_environment_can_be_replaced) {
    // With no input cat ends at once. Were the test's own standard input passed on, it could wait
    // for typing, and the ten seconds turn that into a failure.
    auto r = tw::process::run_captured({.program = "cat"}, 10s);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->timed_out) << "cat must see end of input at once";
    EXPECT_EQ(r->out, "");

    // The given list replaces the environment and is not merged into it: env prints that one entry
    // and nothing inherited.
    auto env = tw::process::run_captured({.program = "/usr/bin/env", .environment = {{"ONLY=this"}}});
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(env->out, "ONLY=this\n");
}

// The web engine's helpers inherit the launcher's environment; a game must not get what was
// set for them alone, while a value the user set reaches every child as before.
TEST(Spawn, variables_set_for_helpers_only_stay_out_of_children_and_a_users_own_value_stands) {
    ASSERT_EQ(::setenv("TW_TEST_USERS_OWN", "mine", 1), 0);
    // The name is already in the environment, so the call refuses it and changes nothing. The
    // child's listing further down confirms that "mine" survived.
    EXPECT_FALSE(tw::process::set_for_helpers_only("TW_TEST_USERS_OWN", "ours"));
    EXPECT_TRUE(tw::process::set_for_helpers_only("TW_TEST_HELPERS_ONLY", "x=1:y=2"));
    EXPECT_STREQ(std::getenv("TW_TEST_HELPERS_ONLY"), "x=1:y=2") << "libraries start the helpers with it";
    // The whole list is compared, so the refused name must not be in it. The list is kept for the
    // process, and another test that registered a name earlier in the same run would break this
    // check.
    EXPECT_EQ(tw::process::helper_only_names(), std::vector<std::string>{"TW_TEST_HELPERS_ONLY"});

    // Each entry between line feeds, the first one too.
    auto entries = [] {
        auto env = tw::process::run_captured({.program = "/usr/bin/env"});
        // A failed run gives an empty string. That would satisfy the check that a name is absent,
        // but the checks that follow it look for entries that must be present and so catch it.
        return env.ok() ? "\n" + env->out : std::string();
    };
    const std::string env = entries();
    EXPECT_EQ(env.find("TW_TEST_HELPERS_ONLY"), std::string::npos);
    EXPECT_NE(env.find("\nTW_TEST_USERS_OWN=mine\n"), std::string::npos);
    EXPECT_NE(env.find("\nPATH="), std::string::npos) << "the rest of the environment still passes";
    // A prefix of another name is no match.
    ASSERT_EQ(::setenv("TW_TEST_HELPERS_ONLY_NOT", "kept", 1), 0);
    EXPECT_NE(entries().find("\nTW_TEST_HELPERS_ONLY_NOT=kept\n"), std::string::npos);
    // An environment of the child's own is used as given.
    auto given = tw::process::run_captured({.program = "/usr/bin/env", .environment = {{"TW_TEST_HELPERS_ONLY=given"}}});
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(given->out, "TW_TEST_HELPERS_ONLY=given\n");
    ::unsetenv("TW_TEST_USERS_OWN");
    ::unsetenv("TW_TEST_HELPERS_ONLY_NOT");
}

TEST(Spawn, searches_a_given_path_like_execvp) {
    TempDir dir;
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    write_script(dir.path() / "a" / "tool", "echo a\n", fs::perms::owner_read);  // skipped
    write_script(dir.path() / "b" / "tool", "echo b\n");
    // The order matters: a folder that does not exist, then a tool that may not be executed, then
    // one that may. Neither of the first two may end the search, so the output is "b".
    std::string search = (dir.path() / "missing").string() + ":" + (dir.path() / "a").string() + ":" +
                         (dir.path() / "b").string();
    auto r = tw::process::run_captured({.program = "tool", .search_path = search});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->out, "b\n");

    // With nothing runnable after it, the refused file decides the error. Permission denied is
    // reported in preference to not found, which tells the user that the tool is there.
    auto denied = tw::process::run_captured(
        {.program = "tool", .search_path = (dir.path() / "a").string()});
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
}

TEST(Child, line_readers_deliver_each_line_without_its_line_end) {
    auto child = tw::process::spawn(
        {.program = "sh", .args = {"-c", "printf 'a\\n\\nb'; printf 'e1\\r\\ne2\\r\\ne3\\r' >&2"}});
    ASSERT_TRUE(child.ok());
    std::mutex m;
    std::vector<std::string> out, err;
    // The callbacks run while this thread goes on, so they take the mutex, and each line is copied
    // into a string because the view need not outlive the call.
    ASSERT_TRUE(child->start_line_readers(
        [&](std::string_view l) { std::lock_guard g(m); out.emplace_back(l); },
        [&](std::string_view l) { std::lock_guard g(m); err.emplace_back(l); }).ok());
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->code, 0);
    // The child's exit does not mean that the readers have delivered everything. Once this returns
    // no callback can still run, so the vectors are read without the lock.
    child->wait_for_readers();
    EXPECT_EQ(out, (std::vector<std::string>{"a", "", "b"}));
    // A carriage return goes only with the line feed after it: the final piece keeps its own.
    EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2", "e3\r"}));
}

TEST(Child, a_line_without_line_feeds_arrives_in_pieces_of_at_most_a_mebibyte) {
    using tw::process::kMaxLineBytes;
    // 16 MiB without a line feed, then a two-byte character straddling the next cut, then a
    // last ordinary line: the child must never wait on a full pipe, and no piece may split
    // the character.
    const std::string script =
        "head -c 16777216 /dev/zero | tr '\\0' x; "
        "head -c 1048575 /dev/zero | tr '\\0' y; printf '\\303\\251z\\nend\\n'";
    auto child = tw::process::spawn({.program = "sh", .args = {"-c", script}, .stderr_mode = Stream::Null});
    ASSERT_TRUE(child.ok());
    std::vector<std::string> lines;
    // Stderr goes to the null device and gets an empty callback. With one callback, and no look at
    // the lines until wait_for_readers has returned, no mutex is needed.
    ASSERT_TRUE(child->start_line_readers([&](std::string_view l) { lines.emplace_back(l); }, {}).ok());
    ASSERT_TRUE(child->wait().ok());
    child->wait_for_readers();

    // 16777216 bytes make 16 full pieces of 1048576. The next cut would fall after 1048575 y's and
    // the first byte of the two-byte character, so that piece ends one byte short and the
    // character opens the next one. With "end" that gives 16 + 1 + 1 + 1 = 19.
    ASSERT_EQ(lines.size(), 19u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(lines[i], std::string(kMaxLineBytes, 'x')) << "piece " << i;
    EXPECT_EQ(lines[16], std::string(kMaxLineBytes - 1, 'y')) << "cut before the character, not inside it";
    EXPECT_EQ(lines[17], "\xC3\xA9z");
    EXPECT_EQ(lines[18], "end");
}

TEST(RunCaptured, a_bound_keeps_the_head_the_tail_or_stops_the_child) {
    using tw::process::CaptureBound;
    using tw::process::Overflow;
    // keep_head: the first bytes, the child runs to its end.
    auto head = tw::process::run_captured({.program = "seq", .args = {"1", "200000"}}, 60s,
                                          CaptureBound{.max_bytes = 1000, .overflow = Overflow::keep_head});
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->out.size(), 1000u);
    EXPECT_TRUE(head->out.starts_with("1\n2\n3\n"));
    EXPECT_TRUE(head->cut);
    // Exit code 0 shows that the surplus was still read and thrown away. If reading stopped at
    // 1000 bytes, seq would block on a full pipe or die from a closed one.
    EXPECT_EQ(head->status.code, 0);

    // keep_tail: the last bytes, starting at a whole line.
    auto tail = tw::process::run_captured({.program = "seq", .args = {"1", "200000"}}, 60s,
                                          CaptureBound{.max_bytes = 1000, .overflow = Overflow::keep_tail});
    ASSERT_TRUE(tail.ok()) << tail.error();
    // The size can be below the bound because a broken first line is dropped. The last lines take
    // 7 bytes each, so 142 of them fill 994 bytes and the remaining 6 cannot hold a whole one.
    EXPECT_LE(tail->out.size(), 1000u);
    EXPECT_TRUE(tail->out.ends_with("199999\n200000\n"));
    std::istringstream lines(tail->out);
    long previous = -1;
    for (std::string line; std::getline(lines, line);) {
        long n = std::stol(line);
        // A cut inside a line would show here: a leftover "99858" followed by 199859 is not a step
        // of one. The start value -1 only marks that there is no earlier line to compare with.
        if (previous >= 0) EXPECT_EQ(n, previous + 1) << "whole consecutive lines only";
        previous = n;
    }
    EXPECT_TRUE(tail->cut);

    // Within the bound nothing is cut.
    auto small = tw::process::run_captured({.program = "seq", .args = {"1", "3"}}, 60s,
                                           CaptureBound{.max_bytes = 1000, .overflow = Overflow::keep_tail});
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->out, "1\n2\n3\n");
    EXPECT_FALSE(small->cut);

    // stop: a child that writes for ever is killed (with its group) once the bound is full.
    auto endless = tw::process::run_captured({.program = "sh", .args = {"-c", "yes"}, .group = ProcessGroup::Own},
                                             std::nullopt,
                                             CaptureBound{.max_bytes = 1u << 20, .overflow = Overflow::stop});
    ASSERT_TRUE(endless.ok()) << endless.error();
    // Exactly the bound is kept, although the last read may well have brought more than fitted.
    EXPECT_EQ(endless->out.size(), 1u << 20);
    EXPECT_TRUE(endless->out.starts_with("y\ny\n"));
    EXPECT_TRUE(endless->cut);
    // No deadline was given, so the kill comes from the bound alone. It is reported through cut,
    // which lets a caller tell it from a time-out although both end in SIGKILL.
    EXPECT_FALSE(endless->timed_out);
    EXPECT_EQ(endless->status.signal, SIGKILL);
}

TEST(Child, can_be_killed_from_another_thread_while_one_thread_waits) {
    auto child = tw::process::spawn({.program = "sleep", .args = {"1000"}, .group = ProcessGroup::Own});
    ASSERT_TRUE(child.ok());
    // The handle is taken before the thread starts and copied into it, so the killer does not
    // touch the child object that this thread is waiting on. The kill may land before or during
    // the wait, and both must give the same status.
    auto killer = child->kill_handle();
    std::thread t([killer] { killer.kill(); });
    auto status = child->wait();
    t.join();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->signal, SIGKILL);
    killer.kill();  // after the reap: does nothing, and above all signals no recycled id
    EXPECT_FALSE(child->wait().ok()) << "a child is reaped once";
}

TEST(Child, wait_until_kills_a_child_that_outlives_the_deadline) {
    auto slow = tw::process::spawn({.program = "sleep", .args = {"1000"}, .stdout_mode = Stream::Null,
                                    .stderr_mode = Stream::Null});
    ASSERT_TRUE(slow.ok());
    // The pid is noted first, because it is needed for the check after the child has been reaped.
    pid_t pid = slow->pid();
    auto r = slow->wait_until(std::chrono::steady_clock::now() + 200ms);
    ASSERT_TRUE(r.ok());
    // The result has three outcomes: an error, a status when the child ended in time, or success
    // with an empty optional when the deadline passed and the child was killed.
    EXPECT_FALSE(r->has_value());
    // A single look without polling is enough, and intended: the call must not return while the
    // process can still run.
    EXPECT_TRUE(process_has_ended(pid)) << "killed and reaped before returning";

    auto quick = tw::process::spawn({.program = "true"});
    ASSERT_TRUE(quick.ok());
    auto q = quick->wait_until(std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(q.ok());
    ASSERT_TRUE(q->has_value());
    EXPECT_EQ((*q)->code, 0);
}

TEST(Spawn, refuses_arguments_with_nul_bytes) {
    // The length 3 is needed, since building the string from the literal alone would stop at the
    // zero byte. Program arguments end at the first zero byte, so passing this one on would
    // silently hand echo "a".
    auto r = tw::process::run_captured({.program = "echo", .args = {std::string("a\0b", 3)}});
    ASSERT_FALSE(r.ok());
}

}  // namespace

namespace {

TEST(Child, waiting_does_not_wait_for_a_grandchild_that_keeps_the_output_open) {
    auto child = tw::process::spawn({.program = "sh", .args = {"-c", "sleep 1000 & echo $!"}});
    ASSERT_TRUE(child.ok());
    std::mutex m;
    std::vector<std::string> lines;
    ASSERT_TRUE(child->start_line_readers([&](std::string_view l) { std::lock_guard g(m); lines.emplace_back(l); },
                                          {}).ok());
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->code, 0) << "the waiter sees the exit while the readers still read";

    pid_t grandchild = 0;
    // The pid line arrives from a reader thread at some point after or before the exit, so it is
    // polled for, up to about five seconds.
    for (int i = 0; i < 500 && grandchild == 0; ++i) {
        {
            // The lock is held in a block of its own and released before the sleep. Otherwise the
            // callback that is to deliver the line would be kept waiting.
            std::lock_guard g(m);
            if (!lines.empty()) grandchild = std::atoi(lines.front().c_str());
        }
        if (grandchild == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);
    child->wait_for_readers();  // ends once the last holder of the pipe is gone
    EXPECT_EQ(lines.size(), 1u);
}

TEST(Child, a_child_dropped_without_waiting_is_still_reaped) {
    pid_t pid = 0;
    {
        auto child = tw::process::spawn({.program = "true"});
        ASSERT_TRUE(child.ok());
        pid = child->pid();
    }
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {  // a bound against hanging, not a timing assertion
        // Here a zombie must not pass as gone, so the proc entry itself is checked and not
        // process_has_ended. The entry disappears only when the child is reaped.
        gone = !fs::exists("/proc/" + std::to_string(pid));
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "no zombie is left behind";
}

}  // namespace

namespace {

TEST(Child, draining_after_the_reap_delivers_all_the_child_wrote_while_a_grandchild_keeps_the_pipes) {
    // The grandchild keeps both pipes open, so the streams do not end with the child.
    auto child = tw::process::spawn(
        {.program = "sh",
         .args = {"-c", "sleep 1000 & echo $!; printf 'last words\\npartial'; printf 'crash\\r\\n' >&2; kill -9 $$"}});
    ASSERT_TRUE(child.ok());
    std::mutex m;
    std::vector<std::string> out, err;
    ASSERT_TRUE(child->start_line_readers([&](std::string_view l) { std::lock_guard g(m); out.emplace_back(l); },
                                          [&](std::string_view l) { std::lock_guard g(m); err.emplace_back(l); })
                    .ok());
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->signal, SIGKILL);
    // Called after wait, when the child can write nothing more. What it left in the pipes is then
    // finite, and it can be delivered without waiting for the end of the streams.
    child->drain_readers();
    std::vector<std::string> out_then, err_then;
    {
        // The readers are still running because the sleep holds the pipes, so the lines are copied
        // under the lock and checked afterwards.
        std::lock_guard g(m);
        out_then = out;
        err_then = err;
    }
    ASSERT_EQ(out_then.size(), 3u);
    EXPECT_EQ(out_then[1], "last words");
    EXPECT_EQ(out_then[2], "partial") << "a final piece without a line feed is not held back";
    EXPECT_EQ(err_then, std::vector<std::string>{"crash"});

    const pid_t grandchild = std::atoi(out_then[0].c_str());
    ASSERT_GT(grandchild, 0);
    // The sleep is still alive, which proves that the drain did not return merely because the
    // pipes had closed.
    EXPECT_FALSE(process_has_ended(grandchild));
    ::kill(grandchild, SIGKILL);
    child->wait_for_readers();
    // Still three: "partial" was handed over by the drain and must not be delivered again when the
    // stream finally ends.
    EXPECT_EQ(out.size(), 3u);
}

TEST(Child, a_grandchild_that_never_stops_writing_does_not_hold_up_the_drain) {
    // The pid of yes goes to stderr, where the flood on stdout cannot bury it. The shell's "last"
    // lands in the middle of that flood and must still be delivered.
    auto child = tw::process::spawn({.program = "sh", .args = {"-c", "yes flood & echo $! >&2; echo last; exit 0"}});
    ASSERT_TRUE(child.ok());
    std::mutex m;
    std::atomic<std::size_t> flood_lines{0};
    std::vector<std::string> err;
    bool saw_last = false;
    ASSERT_TRUE(child->start_line_readers(
                         [&](std::string_view l) {
                             // The lock is taken just for the one line of interest, and the count
                             // is atomic, so the flood is consumed without locking for each line.
                             if (l == "last") {
                                 std::lock_guard g(m);
                                 saw_last = true;
                             }
                             ++flood_lines;
                         },
                         [&](std::string_view l) { std::lock_guard g(m); err.emplace_back(l); })
                    .ok());
    ASSERT_TRUE(child->wait().ok());
    child->drain_readers();  // returns although the pipe never runs dry
    {
        std::lock_guard g(m);
        EXPECT_TRUE(saw_last);
        ASSERT_EQ(err.size(), 1u);
    }
    ::kill(std::atoi(err.front().c_str()), SIGKILL);
    // Comes after the kill, because this wait ends only with the streams, and yes would have kept
    // stdout open for ever.
    child->wait_for_readers();
    EXPECT_GT(flood_lines.load(), 0u);
}

TEST(Spawn, a_descriptor_given_to_keep_is_the_childs_fourth_and_only_extra_one) {
    TempDir dir;
    const fs::path kept_file = dir.path() / "kept";
    // Opening the temporary stream creates the empty file, which is all the test needs.
    std::ofstream(kept_file) << "";
    // Opened close-on-exec, and low enough to sit where the pipes are wired.
    const int kept = ::open(kept_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    auto run = tw::process::spawn({.program = "sh",
                                   .args = {"-c", "ls /proc/$$/fd; readlink /proc/$$/fd/3"},
                                   .inherited_fd = kept});
    ASSERT_TRUE(run.ok()) << run.error();
    // Gathers the output of a child that is already running, with no deadline. The kept descriptor
    // remains the caller's and is closed by the test afterwards.
    auto captured = run->collect(std::nullopt);
    ::close(kept);
    ASSERT_TRUE(captured.ok());
    // The listing alone would not show which file sits at 3, so readlink names it. The child sees
    // number 3 whatever number the file had in the launcher.
    EXPECT_EQ(captured->out, "0\n1\n2\n3\n" + fs::canonical(kept_file).string() + "\n");
    // Children started without one still see only the standard three.
    EXPECT_EQ(run_sh("ls /proc/$$/fd").out, "0\n1\n2\n");
}

}  // namespace
