#include "platform/process/process.h"
#include "platform/core/os_error.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace tw::process {

std::string os_error_text(int error_number) { return tw::os_error_text(error_number); }

namespace {

using Clock = std::chrono::steady_clock;

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    explicit operator bool() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

ExitStatus status_from(const siginfo_t& info) {
    ExitStatus status;
    if (info.si_code == CLD_EXITED)
        status.code = info.si_status;
    else
        status.signal = info.si_status;
    return status;
}

// One stream's share of collect(): keeps what its bound allows.
class StreamSink {
public:
    explicit StreamSink(std::string& into, std::optional<CaptureBound> bound) : m_into(into), m_bound(bound) {}

    void append(const char* data, size_t n) {
        if (!m_bound) {
            m_into.append(data, n);
            return;
        }
        const size_t max = m_bound->max_bytes;
        if (m_bound->overflow == Overflow::keep_tail) {
            m_into.append(data, n);
            // Trimmed in large steps, so a flood costs a copy per `max` bytes, not per read.
            if (m_into.size() > 2 * max + 1) trim_front();
            return;
        }
        const size_t room = max > m_into.size() ? max - m_into.size() : 0;
        m_into.append(data, std::min(room, n));
        if (n > room) m_cut = true;
    }

    // Called once the stream has ended.
    void finish() {
        if (m_bound && m_bound->overflow == Overflow::keep_tail && m_into.size() > m_bound->max_bytes)
            trim_front();
        if (m_cut && m_bound && m_bound->overflow == Overflow::keep_tail) {
            // The cut went through a line: start at the next whole one.
            size_t nl = m_into.find('\n');
            m_into.erase(0, nl == std::string::npos ? m_into.size() : nl + 1);
        }
    }

    bool cut() const { return m_cut; }
    bool must_stop() const { return m_cut && m_bound && m_bound->overflow == Overflow::stop; }

private:
    void trim_front() {
        m_into.erase(0, m_into.size() - m_bound->max_bytes);
        m_cut = true;
    }

    std::string& m_into;
    std::optional<CaptureBound> m_bound;
    bool m_cut = false;
};

// Reads what is available now; answers false at the end of the stream or on a read error.
bool read_available(int fd, StreamSink& into) {
    std::array<char, 16384> buffer;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            into.append(buffer.data(), static_cast<size_t>(n));
            // A child that never stops writing would otherwise keep this loop going forever.
            if (into.must_stop()) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

void set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Where to cut a line that reached kMaxLineBytes: at most that many bytes, and not inside a
// UTF-8 sequence when a character boundary lies within the last three bytes.
size_t piece_length(std::string_view rest) {
    size_t cut = kMaxLineBytes;
    for (size_t back = 0; back < 3 && cut > 1; ++back) {
        if ((static_cast<unsigned char>(rest[cut]) & 0xC0) != 0x80) break;
        --cut;
    }
    return (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80 ? kMaxLineBytes : cut;
}

// Splits a stream into lines and hands them out; one per reader thread.
class LineSplitter {
public:
    explicit LineSplitter(const LineHandler& handler) : m_handler(handler) {}

    void take(const char* data, size_t n) {
        // What was kept from earlier reads holds no line feed: only the new bytes are searched.
        const size_t scanned = m_pending.size();
        m_pending.append(data, n);
        size_t start = 0;
        for (size_t from = scanned, nl; (nl = m_pending.find('\n', from)) != std::string::npos;
             start = from = nl + 1)
            deliver(std::string_view(m_pending).substr(start, nl - start), true);
        while (m_pending.size() - start > kMaxLineBytes) {
            const size_t length = piece_length(std::string_view(m_pending).substr(start));
            deliver(std::string_view(m_pending).substr(start, length), false);
            start += length;
        }
        m_pending.erase(0, start);
    }

    // The final piece without a line feed is a line too.
    void flush() {
        if (m_pending.empty()) return;
        deliver(m_pending, false);
        m_pending.clear();
    }

private:
    // Only a carriage return right before a line feed belongs to the line end; the final
    // piece without a line feed keeps one it ends in.
    void deliver(std::string_view line, bool had_line_feed) {
        if (had_line_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!m_handler) return;
        while (line.size() > kMaxLineBytes) {
            const size_t length = piece_length(line);
            m_handler(line.substr(0, length));
            line.remove_prefix(length);
        }
        m_handler(line);
    }

    const LineHandler& m_handler;
    std::string m_pending;
};

enum class ReadOutcome { more, drained, ended };

// Reads at most `limit` bytes of what the pipe holds into the splitter.
ReadOutcome read_into(int fd, LineSplitter& lines, size_t limit) {
    std::array<char, 65536> buffer;
    while (limit > 0) {
        const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), limit));
        if (n > 0) {
            lines.take(buffer.data(), static_cast<size_t>(n));
            limit -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadOutcome::drained;
        return ReadOutcome::ended;
    }
    return ReadOutcome::more;
}

// Delivers the lines of one stream; runs on a reader thread of its own. Once `wake` turns
// readable (the child has been reaped), everything the child wrote is in the pipe: the
// reader takes that much, hands out a final piece without a line feed, and calls `drained`
// once, then goes on reading for any descendant that still holds the pipe. Only the bytes
// there at that moment are waited for, so a descendant that never stops writing cannot hold
// the drain up.
void pump_lines(int fd, const LineHandler& handler, int wake, const std::function<void()>& drained) {
    set_nonblocking(fd);
    LineSplitter lines(handler);
    bool drain_done = wake < 0;
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
        const int rc = ::poll(fds.data(), drain_done ? 1 : 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) break;
        if (!drain_done && fds[1].revents != 0) {
            int held = 0;
            if (::ioctl(fd, FIONREAD, &held) != 0 || held < 0) held = 0;
            const ReadOutcome outcome = read_into(fd, lines, static_cast<size_t>(held));
            lines.flush();
            drain_done = true;
            drained();
            if (outcome == ReadOutcome::ended) break;
            continue;
        }
        // One buffer at a time, so the wake is seen between reads of a flood.
        if (read_into(fd, lines, 65536) == ReadOutcome::ended) break;
    }
    lines.flush();
}

struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actions_ready = false;
    bool attr_ready = false;
    ~SpawnResources() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attr_ready) posix_spawnattr_destroy(&attr);
    }
};

bool should_try_next_entry(int error) {
    switch (error) {
    case ENOENT: case ENOTDIR: case ESTALE: case ENODEV: case ETIMEDOUT: case EACCES:
        return true;
    default:
        return false;
    }
}

// Looks the bare name up on the given PATH the way execvp does, starting the first entry
// that can be executed.
int spawn_on_path(pid_t* pid, const std::string& name, const std::string& search_path,
                  const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                  char* const argv[], char* const envp[]) {
    bool saw_eacces = false;
    size_t start = 0;
    for (;;) {
        size_t colon = search_path.find(':', start);
        std::string entry = search_path.substr(start, colon == std::string::npos ? std::string::npos
                                                                                 : colon - start);
        std::string candidate = entry.empty() ? name : entry + "/" + name;
        int rc = posix_spawn(pid, candidate.c_str(), actions, attr, argv, envp);
        if (rc == 0) return 0;
        if (!should_try_next_entry(rc)) return rc;
        if (rc == EACCES) saw_eacces = true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return saw_eacces ? EACCES : ENOENT;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// The number a kept descriptor has in the child: the first after the standard three.
constexpr int kInheritedFd = 3;

}  // namespace

// ---- shared state: what a kill needs, guarded so that it never outlives the reap ----

namespace detail {
struct ChildState {
    pid_t pid = 0;
    bool own_group = false;
    Fd pidfd;  // readable once the child has exited; absent on kernels without pidfd_open
    std::mutex mutex;
    bool reaped = false;

    void signal(int sig) {
        std::lock_guard lock(mutex);
        // NB: the process id stays ours until the reap below, so this cannot hit a stranger.
        if (reaped) return;
        if (own_group) ::kill(-pid, sig);
        ::kill(pid, sig);
    }

    // Waits for the end without reaping, so kills stay safe until reap() takes the lock.
    // `block` false answers at once; nullopt when it has not ended yet.
    Result<std::optional<siginfo_t>> peek_exit(bool block) {
        for (;;) {
            siginfo_t info{};
            int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                              WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return fail("wait: " + os_error_text(errno));
            if (info.si_pid == 0) return std::optional<siginfo_t>{};
            return std::optional<siginfo_t>(info);
        }
    }

    Result<ExitStatus> reap() {
        std::lock_guard lock(mutex);
        if (reaped) return fail("wait: the child was already reaped");
        for (;;) {
            siginfo_t info{};
            int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return fail("wait: " + os_error_text(errno));
            reaped = true;
            return status_from(info);
        }
    }

    // Waits for the end until the deadline; false when the deadline came first.
    Result<bool> wait_exit_until(Clock::time_point deadline) {
        for (;;) {
            TW_TRY(exited, peek_exit(false));
            if (exited) return true;
            auto now = Clock::now();
            if (now >= deadline) return false;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            if (pidfd) {
                pollfd p{pidfd.get(), POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
            } else {
                std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
                    left, std::chrono::milliseconds(10)));
            }
        }
    }
};

}  // namespace detail

void KillHandle::kill(int signal) const {
    if (m_state) m_state->signal(signal);
}

// ---- the child ----

struct ReaderLatch {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    int started = 0;
    // Readers that have taken everything the reaped child left in their pipe (or ended).
    int drained = 0;
    // Turned readable once by drain_readers(); each reader then drains its pipe. Without it
    // (no descriptor to spare) drain_readers() answers at once.
    Fd wake;
};

struct Child::Impl {
    std::shared_ptr<detail::ChildState> state;
    Fd out;
    Fd err;
    std::shared_ptr<ReaderLatch> readers = std::make_shared<ReaderLatch>();
};

Child::Child(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        Child dropped(std::move(*this));
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

Child::~Child() {
    if (!m_impl) return;
    m_impl->out.reset();
    m_impl->err.reset();
    auto state = m_impl->state;
    {
        std::lock_guard lock(state->mutex);
        if (state->reaped) return;
    }
    // Nobody will wait for it any more: reap it in the background rather than leave a zombie.
    try {
        std::thread([state] {
            if (state->peek_exit(true).ok()) (void)state->reap();
        }).detach();
    } catch (...) {
    }
}

pid_t Child::pid() const { return m_impl->state->pid; }

KillHandle Child::kill_handle() const { return KillHandle(m_impl->state); }

void Child::kill(int signal) const { m_impl->state->signal(signal); }

Result<ExitStatus> Child::wait() {
    TW_TRY(exited, m_impl->state->peek_exit(true));
    (void)exited;
    return m_impl->state->reap();
}

Result<std::optional<ExitStatus>> Child::wait_until(Clock::time_point deadline) {
    auto& state = *m_impl->state;
    TW_TRY(ended, state.wait_exit_until(deadline));
    if (!ended) {
        state.signal(SIGKILL);
        TW_TRY(status, wait());
        (void)status;
        return std::optional<ExitStatus>{};
    }
    TW_TRY(status, state.reap());
    return std::optional<ExitStatus>(status);
}

Result<Captured> Child::collect(std::optional<Clock::time_point> deadline,
                                std::optional<CaptureBound> bound) {
    auto& state = *m_impl->state;
    Captured captured;
    Fd* streams[2] = {&m_impl->out, &m_impl->err};
    StreamSink out_sink(captured.out, bound), err_sink(captured.err, bound);
    StreamSink* sinks[2] = {&out_sink, &err_sink};
    auto finish = [&] {
        for (StreamSink* sink : sinks) sink->finish();
        captured.cut = out_sink.cut() || err_sink.cut();
    };
    for (Fd* fd : streams)
        if (*fd) set_nonblocking(fd->get());

    bool exited = false;
    while (*streams[0] || *streams[1]) {
        if (out_sink.must_stop() || err_sink.must_stop()) {
            // Enough has been read; the rest of what it writes is of no use to the caller.
            // Killed before the pipes close, so it ends by the kill and not by a write error.
            state.signal(SIGKILL);
            for (Fd* fd : streams) fd->reset();
            TW_TRY(status, wait());
            captured.status = status;
            finish();
            return captured;
        }
        if (exited) {
            // The child is gone; a descendant may still hold a pipe open, so take what the
            // pipes hold now and stop reading rather than wait for that descendant.
            for (int i = 0; i < 2; ++i) {
                if (*streams[i]) read_available(streams[i]->get(), *sinks[i]);
                streams[i]->reset();
            }
            break;
        }

        int timeout_ms = -1;
        if (deadline) {
            auto now = Clock::now();
            if (now >= *deadline) {
                state.signal(SIGKILL);
                TW_TRY(status, wait());
                captured.status = status;
                captured.timed_out = true;
                finish();
                return captured;
            }
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            timeout_ms = static_cast<int>(std::min<long long>(left, 60'000));
        }
        if (!state.pidfd) timeout_ms = timeout_ms < 0 ? 10 : std::min(timeout_ms, 10);

        std::array<pollfd, 3> fds{};
        std::array<int, 3> which{};
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i) {
            if (!*streams[i]) continue;
            fds[count] = {streams[i]->get(), POLLIN, 0};
            which[count++] = i;
        }
        if (state.pidfd) {
            fds[count] = {state.pidfd.get(), POLLIN, 0};
            which[count++] = 2;
        }
        int rc = ::poll(fds.data(), count, timeout_ms);
        if (rc < 0 && errno != EINTR) return fail("read: " + os_error_text(errno));
        for (nfds_t k = 0; rc > 0 && k < count; ++k) {
            if (fds[k].revents == 0) continue;
            if (which[k] == 2) {
                exited = true;
                continue;
            }
            int i = which[k];
            if (!read_available(streams[i]->get(), *sinks[i])) streams[i]->reset();
        }
        if (!state.pidfd) {
            TW_TRY(peeked, state.peek_exit(false));
            if (peeked) exited = true;
        }
    }

    // Both pipes are done; the child may still run (it can close its output and go on).
    finish();
    if (deadline) {
        TW_TRY(status, wait_until(*deadline));
        if (!status) {
            captured.timed_out = true;
            captured.status.signal = SIGKILL;
            return captured;
        }
        captured.status = *status;
        return captured;
    }
    TW_TRY(status, wait());
    captured.status = status;
    return captured;
}

Status Child::start_line_readers(LineHandler on_stdout, LineHandler on_stderr) {
    if (!m_impl->readers->wake) m_impl->readers->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    auto start = [this](Fd& fd, LineHandler handler) -> Status {
        if (!fd) return ok_status();
        auto latch = m_impl->readers;
        int raw = fd.release();
        {
            std::lock_guard lock(latch->mutex);
            ++latch->running;
            ++latch->started;
        }
        try {
            std::thread([raw, handler = std::move(handler), latch] {
                Fd owned(raw);
                bool drained = false;
                const auto mark_drained = [&] {
                    std::lock_guard lock(latch->mutex);
                    drained = true;
                    ++latch->drained;
                    latch->done.notify_all();
                };
                try {
                    pump_lines(owned.get(), handler, latch->wake.get(), mark_drained);
                } catch (...) {
                    // A handler that throws ends its stream's reading; nothing leaves the thread.
                }
                owned.reset();
                std::lock_guard lock(latch->mutex);
                if (!drained) ++latch->drained;
                --latch->running;
                latch->done.notify_all();
            }).detach();
        } catch (const std::exception& e) {
            std::lock_guard lock(latch->mutex);
            --latch->running;
            --latch->started;
            ::close(raw);
            return fail(std::string("start output reader: ") + e.what());
        }
        return ok_status();
    };
    TW_CHECK(start(m_impl->out, std::move(on_stdout)));
    TW_CHECK(start(m_impl->err, std::move(on_stderr)));
    return ok_status();
}

void Child::drain_readers() {
    auto latch = m_impl->readers;
    if (!latch->wake) return;
    const std::uint64_t one = 1;
    if (::write(latch->wake.get(), &one, sizeof one) != sizeof one) return;
    std::unique_lock lock(latch->mutex);
    latch->done.wait(lock, [&] { return latch->drained >= latch->started; });
}

void Child::wait_for_readers() {
    auto latch = m_impl->readers;
    std::unique_lock lock(latch->mutex);
    latch->done.wait(lock, [&] { return latch->running == 0; });
}

// ---- starting ----

namespace {

// Written only before other threads run, read-only afterwards.
std::vector<std::string>& helper_only() {
    static std::vector<std::string> names;
    return names;
}

bool helper_only_entry(const char* entry) {
    for (const auto& name : helper_only())
        if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') return true;
    return false;
}

}  // namespace

bool set_for_helpers_only(const std::string& name, const std::string& value) {
    if (std::getenv(name.c_str()) != nullptr) return false;
    if (::setenv(name.c_str(), value.c_str(), 0) != 0) return false;
    helper_only().push_back(name);
    return true;
}

const std::vector<std::string>& helper_only_names() { return helper_only(); }

Result<Child> spawn(const SpawnOptions& options) {
    if (has_nul(options.program) || std::any_of(options.args.begin(), options.args.end(), has_nul))
        return fail("an argument contains a NUL byte");

    std::vector<std::string> owned_args;
    owned_args.reserve(options.args.size() + 1);
    owned_args.push_back(options.program);
    owned_args.insert(owned_args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : owned_args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> owned_env;
    std::vector<char*> envp;
    if (options.environment) {
        owned_env = *options.environment;
        for (auto& e : owned_env) envp.push_back(e.data());
        envp.push_back(nullptr);
    } else if (!helper_only().empty()) {
        for (char** e = environ; *e; ++e)
            if (!helper_only_entry(*e)) envp.push_back(*e);
        envp.push_back(nullptr);
    }

    // The parent's ends never reach any child: they are close-on-exec from the start, and
    // the child closes everything above 2 as well.
    Fd out_read, out_write, err_read, err_write;
    auto make_pipe = [](Fd& read_end, Fd& write_end) -> Status {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe: " + os_error_text(errno));
        read_end = Fd(fds[0]);
        write_end = Fd(fds[1]);
        return ok_status();
    };
    if (options.stdout_mode == Stream::Pipe) TW_CHECK(make_pipe(out_read, out_write));
    if (options.stderr_mode == Stream::Pipe) TW_CHECK(make_pipe(err_read, err_write));

    SpawnResources res;
    if (int rc = posix_spawn_file_actions_init(&res.actions); rc != 0)
        return fail(os_error_text(rc));
    res.actions_ready = true;
    if (int rc = posix_spawnattr_init(&res.attr); rc != 0) return fail(os_error_text(rc));
    res.attr_ready = true;

    auto* fa = &res.actions;
    int rc = 0;
    auto step = [&](int result) {
        if (rc == 0) rc = result;
    };
    if (options.stdin_mode == Stdin::Null)
        step(posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    auto wire = [&](Stream mode, const Fd& write_end, int target) {
        if (mode == Stream::Pipe) step(posix_spawn_file_actions_adddup2(fa, write_end.get(), target));
        if (mode == Stream::Null)
            step(posix_spawn_file_actions_addopen(fa, target, "/dev/null", O_WRONLY, 0));
    };
    wire(options.stdout_mode, out_write, STDOUT_FILENO);
    wire(options.stderr_mode, err_write, STDERR_FILENO);
    // The kept descriptor is copied above the standard ones first, so wiring 0 to 2 cannot
    // overwrite it in the child whatever its number is here.
    Fd kept;
    if (options.inherited_fd >= 0) {
        kept = Fd(::fcntl(options.inherited_fd, F_DUPFD_CLOEXEC, 10));
        if (!kept) return fail("keep descriptor: " + os_error_text(errno));
        step(posix_spawn_file_actions_adddup2(fa, kept.get(), kInheritedFd));
    }
    step(posix_spawn_file_actions_addclosefrom_np(fa, kept ? kInheritedFd + 1 : kInheritedFd));
    if (!options.cwd.empty()) step(posix_spawn_file_actions_addchdir_np(fa, options.cwd.c_str()));

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    step(posix_spawnattr_setsigmask(&res.attr, &none));
    // Signals the launcher ignores (SIGPIPE above all) must not stay ignored in the child.
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    step(posix_spawnattr_setsigdefault(&res.attr, &defaults));
    if (options.group == ProcessGroup::Own) {
        flags |= POSIX_SPAWN_SETPGROUP;
        step(posix_spawnattr_setpgroup(&res.attr, 0));
    }
    step(posix_spawnattr_setflags(&res.attr, flags));
    if (rc != 0) return fail(os_error_text(rc));

    char* const* env = envp.empty() ? environ : envp.data();
    pid_t pid = 0;
    bool bare = options.program.find('/') == std::string::npos;
    if (bare && options.search_path)
        rc = spawn_on_path(&pid, options.program, *options.search_path, fa, &res.attr, argv.data(),
                           env);
    else
        rc = posix_spawnp(&pid, options.program.c_str(), fa, &res.attr, argv.data(), env);
    out_write.reset();
    err_write.reset();
    if (rc != 0) return fail(os_error_text(rc));

    auto state = std::make_shared<detail::ChildState>();
    state->pid = pid;
    state->own_group = options.group == ProcessGroup::Own;
    // NB: called through syscall() because glibc 2.36's <sys/pidfd.h> lacks C linkage for
    // C++. -1 (polling instead) on kernels without pidfd_open.
    state->pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    auto impl = std::make_unique<Child::Impl>();
    impl->state = std::move(state);
    impl->out = std::move(out_read);
    impl->err = std::move(err_read);
    return Child(std::move(impl));
}

Result<Captured> run_captured(SpawnOptions options, std::optional<std::chrono::milliseconds> limit,
                              std::optional<CaptureBound> bound) {
    std::optional<Clock::time_point> deadline;
    if (limit) deadline = Clock::now() + *limit;
    options.stdout_mode = Stream::Pipe;
    options.stderr_mode = Stream::Pipe;
    TW_TRY(child, spawn(options));
    return child.collect(deadline, bound);
}

}  // namespace tw::process
