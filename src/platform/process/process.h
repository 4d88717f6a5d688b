// Child processes: start a program (by path, or by bare name on PATH) with an argument
// vector and never through a shell; collect its output whole under an optional time limit,
// or hand it out line by line on reader threads; wait for it on one thread and kill it from
// another.
//
// Every pipe is close-on-exec from birth and the child closes every descriptor above 2 (above
// 3 when it is given one to keep), so children started concurrently from other threads never
// inherit each other's pipes.
// Only the thread that waits reaps; a kill therefore never hits a recycled process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace tw::process {

enum class Stdin {
    Null,     // the null device
    Inherit,  // the launcher's own standard input
};

enum class Stream {
    Pipe,     // read by the launcher (captured whole or line by line)
    Inherit,  // the launcher's own stream
    Null,     // discarded
};

enum class ProcessGroup {
    Inherit,  // stays in the launcher's process group
    Own,      // leads a new group, so a kill reaches everything it started
};

struct SpawnOptions {
    // A path when it contains "/", else a name looked up on PATH.
    std::string program{};
    // The arguments after argv[0] (argv[0] is the program text itself).
    std::vector<std::string> args{};
    // Working folder of the child; empty keeps the launcher's own. Set in the child only:
    // the launcher's working folder never changes.
    std::filesystem::path cwd{};
    Stdin stdin_mode = Stdin::Null;
    Stream stdout_mode = Stream::Pipe;
    Stream stderr_mode = Stream::Pipe;
    ProcessGroup group = ProcessGroup::Inherit;
    // The child's whole environment as NAME=value entries; nullopt passes the launcher's
    // (without the variables set for the web engine's helpers alone, see below).
    std::optional<std::vector<std::string>> environment{};
    // PATH to search for a bare program name instead of the launcher's own PATH (the search
    // follows execvp: an empty entry is the working folder, an entry that is not executable
    // is skipped).
    std::optional<std::string> search_path{};
    // One open descriptor the child keeps, as its descriptor 3; -1 for none. The one
    // deliberate exception to "no inherited descriptors": a lock that must last as long as
    // the child does.
    int inherited_fd = -1;
};

// How a child ended: exactly one of the two is set.
struct ExitStatus {
    std::optional<int> code;    // exit code 0..255 when it exited by itself
    std::optional<int> signal;  // the signal that ended it

    bool success() const { return code == 0; }
};

// What collect() does with a stream that writes more than it keeps.
enum class Overflow {
    keep_head,  // the first bytes stay; later ones are read and dropped
    keep_tail,  // the last bytes stay; the kept text then starts after a line feed, so it
                // never opens with half a line
    stop,       // as keep_head, and the child (with its group, when it leads one) is killed
                // and reaped as soon as one stream has given its share
};

// How much of each stream collect() keeps: never more than `max_bytes` per stream.
struct CaptureBound {
    std::size_t max_bytes = 0;
    Overflow overflow = Overflow::keep_head;
};

// Output collected, each stream's bytes as they came (not decoded).
struct Captured {
    std::string out;
    std::string err;
    ExitStatus status;
    // The time limit passed: the child (with its group, when it leads one) was killed and
    // reaped; `out` and `err` hold what it wrote until then.
    bool timed_out = false;
    // A stream wrote more than the bound kept (see CaptureBound).
    bool cut = false;
};

// Receives one line of a stream: bytes without the line feed and without one carriage
// return before it. Called on a reader thread of its own, in the order of the stream.
using LineHandler = std::function<void(std::string_view line)>;

// The longest line a line reader hands out whole.
inline constexpr std::size_t kMaxLineBytes = 1u << 20;

class Child;
namespace detail {
struct ChildState;
}

// A copyable handle that can kill a child from any thread while another thread waits.
class KillHandle {
public:
    // An empty handle: kill() does nothing.
    KillHandle() = default;

    // Sends `signal` (default SIGKILL) to the child, or to its whole group when it leads one.
    // Does nothing once the child has been reaped; never fails.
    void kill(int signal = SIGKILL) const;

private:
    friend class Child;
    explicit KillHandle(std::shared_ptr<detail::ChildState> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::ChildState> m_state;
};

// A started child. Move-only. Call wait(), wait_until() or collect() from one thread; use a
// KillHandle to stop it from elsewhere. A Child dropped before it was reaped is reaped by a
// background thread, so no zombie is left behind.
class Child {
public:
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const;
    KillHandle kill_handle() const;

    // Sends a signal as KillHandle::kill does.
    void kill(int signal = SIGKILL) const;

    // Blocks until the child ends and reaps it. Fails only on an unexpected wait error
    // ("wait: {os error}") or when the child was already reaped.
    Result<ExitStatus> wait();

    // Like wait(), but when `deadline` passes first the child (and its group, when it leads
    // one) is killed and reaped; the answer is then nullopt.
    Result<std::optional<ExitStatus>> wait_until(std::chrono::steady_clock::time_point deadline);

    // Reads both piped streams at once (so a child that fills one pipe while the launcher
    // waits on the other cannot deadlock) until they end, and reaps the child. When the child
    // has exited but a descendant still holds a pipe open, what is already in the pipes is
    // taken and the pipes are abandoned. With a deadline: see Captured::timed_out. Without a
    // bound every byte is kept.
    Result<Captured> collect(std::optional<std::chrono::steady_clock::time_point> deadline,
                             std::optional<CaptureBound> bound = std::nullopt);

    // Starts one reader thread per piped stream; each calls its handler for every line and
    // ends at the end of its stream or on a read error. A final piece without a line feed is
    // a line too. A line longer than kMaxLineBytes is handed out in pieces of at most that
    // many bytes (cut at a UTF-8 character boundary where one lies near), each as a line, so
    // a child writing without line feeds neither waits on a full pipe nor grows the reader.
    // Handlers may be empty (the stream is then read and dropped). Call once.
    // Fails only when a thread cannot be started.
    Status start_line_readers(LineHandler on_stdout, LineHandler on_stderr);

    // Blocks until each reader thread has delivered every line that was in its pipe when this
    // was called, a final piece without a line feed included (or has ended). Called after the
    // child has been reaped, this covers all the child wrote, also while a descendant keeps a
    // pipe open (the readers then go on reading what that one writes).
    void drain_readers();

    // Blocks until the reader threads have delivered their last line (returns at once when
    // none were started).
    void wait_for_readers();

private:
    friend Result<Child> spawn(const SpawnOptions& options);
    struct Impl;
    explicit Child(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Sets an environment variable of the launcher that only the processes libraries start with
// its environment get (the web engine's helpers): a child of spawn() without an environment
// of its own does not. A value the user set stands and reaches every child as before; answers
// whether this set it. Call only before any other thread runs.
bool set_for_helpers_only(const std::string& name, const std::string& value);

// The names set by set_for_helpers_only(), for the other ways this program starts programs.
const std::vector<std::string>& helper_only_names();

// Starts the program. Fails with the start error's text: "{os error}" such as
// "No such file or directory (os error 2)".
Result<Child> spawn(const SpawnOptions& options);

// spawn() then collect(): output captured whole, with an optional time limit from the start.
// The stream modes of `options` are overridden: both streams are piped.
Result<Captured> run_captured(SpawnOptions options,
                              std::optional<std::chrono::milliseconds> limit = std::nullopt,
                              std::optional<CaptureBound> bound = std::nullopt);

// "{strerror} (os error {n})", the shape every file and process error text uses.
std::string os_error_text(int error_number);

}  // namespace tw::process
