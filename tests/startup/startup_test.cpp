// Start-up failures of the real executable: each ends the process with status 101 and one
// message on standard error, before any window or file exists.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Owns one fresh directory for its lifetime and removes it with everything in it at the end.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so it needs this writable string
        // and not a literal.
        std::string templ = (fs::temp_directory_path() / "tw-startup-XXXXXX").string();
        m_path = mkdtemp(templ.data());
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// `status` is the exit code, or 128 plus the signal number if a signal ended the process. It stays
// -1 when no process was started.
struct Exit {
    int status = -1;
    std::string stderr_text;
};

// Runs the launcher with exactly `env` and collects its standard error.
Exit run_launcher(const std::vector<std::string>& env) {
    int pipe_fds[2];
    // With O_CLOEXEC the launcher inherits neither pipe end; only the copy that dup2 places on its
    // standard error survives the exec.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // These pointers borrow the strings in `env`, which outlive the spawn call. The null entry
    // added last marks the end of the array.
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(TW_LAUNCHER), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, TW_LAUNCHER, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read loop below would never see end of file.
    close(pipe_fds[1]);
    Exit out;
    if (rc != 0) {
        close(pipe_fds[0]);
        return out;
    }
    char buf[4096];
    ssize_t n;
    // Reading comes before waitpid: a launcher that filled the pipe while nobody read would block
    // and never exit.
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0)
        out.stderr_text.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // An abort (signal 6) gives 134, so death by a signal can never pass for the expected 101.
    out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return out;
}

// Trailing newlines are dropped first, so "a\nb\n\n" gives "b". Text without a newline comes back
// whole, and empty text stays empty.
std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST(Startup, failures_end_with_status_101_and_their_message_before_anything_else) {
    struct Case {
        std::vector<std::string> extra_env;
        std::string message_start;
        std::string message_part;  // also in the message
        bool whole_output;  // the message is all the process wrote
        const char* reason;
    } cases[] = {
        {{"TARNWICK_TEST_FAIL_CONTEXT=1"},
         "the generated application context failed during its creation: ",
         "on thread \"tw-context\" with a 8388608-byte stack", true,
         "a failure inside the context creation, which runs on its own 8 MiB thread, stops "
         "before the shell runs"},
        {{}, "error while running Tarnwick launcher: ", "display", false,
         "without a display the application cannot be built"},
    };
    for (const auto& c : cases) {
        // A new home for each case, so the check for a missing data folder cannot be upset by an
        // earlier case.
        TempDir home;
        // No DISPLAY and no WAYLAND_DISPLAY: the shell, if reached, cannot open a window.
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + home.path().string(),
            "XDG_DATA_HOME=" + (home.path() / "data").string(),
            "XDG_RUNTIME_DIR=" + home.path().string(),
        };
        env.insert(env.end(), c.extra_env.begin(), c.extra_env.end());
        Exit e = run_launcher(env);
        EXPECT_EQ(e.status, 101) << c.reason << "\n" << e.stderr_text;
        std::string line = last_line(e.stderr_text);
        // With start position 0, rfind can match only at the very beginning, which makes this a
        // prefix test.
        EXPECT_EQ(line.rfind(c.message_start, 0), 0u) << c.reason << "\n" << e.stderr_text;
        EXPECT_NE(line.find(c.message_part), std::string::npos) << c.reason << "\n" << line;
        // Where `whole_output` is false, other lines may come before the message; only the last
        // line is checked.
        if (c.whole_output) {
            EXPECT_EQ(e.stderr_text, line + "\n") << c.reason << ": exactly one line";
        }
        EXPECT_FALSE(fs::exists(home.path() / "data" / "Tarnwick Launcher"))
            << c.reason << ": no data folder is created";
    }
}

}  // namespace
