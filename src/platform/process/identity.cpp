#include "platform/process/identity.h"
#include "platform/core/whole_number.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

namespace tw::process {

namespace {

// /proc/<pid>/stat is one short line; its comm field may hold anything, even ") ".
constexpr std::size_t kStatBytes = 4096;

// `rest` starts at the state field (field 3); `index` counts from there. Empty when the
// line has fewer fields.
std::string_view field_after(std::string_view rest, int index) {
    for (int i = 0; i < index; ++i) {
        const auto space = rest.find(' ');
        if (space == std::string_view::npos) return {};
        rest.remove_prefix(space + 1);
    }
    return rest.substr(0, rest.find(' '));
}

}  // namespace

namespace {

std::optional<ProcessFacts> read_facts(pid_t pid, bool ended_counts) {
    if (pid <= 0) return std::nullopt;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, kStatBytes> buffer{};
    ssize_t n = 0;
    do n = ::read(fd, buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    const std::string_view line(buffer.data(), static_cast<std::size_t>(n));
    // The command name is in parentheses and may contain anything: the fields start after
    // the last closing one.
    const auto close = line.rfind(") ");
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(close + 2);
    if (rest.empty() || (!ended_counts && (rest[0] == 'Z' || rest[0] == 'X'))) return std::nullopt;
    // Fields from the state (3): process group is field 5, start time field 22.
    const auto group = whole_number<pid_t>(field_after(rest, 2));
    const auto start = whole_number<std::uint64_t>(field_after(rest, 19));
    if (!group || !start) return std::nullopt;
    return ProcessFacts{.start_time = *start, .group = *group};
}

}  // namespace

std::optional<ProcessFacts> process_facts(pid_t pid) { return read_facts(pid, false); }

std::optional<ProcessFacts> child_facts(pid_t pid) { return read_facts(pid, true); }

std::optional<WatchedProcess> WatchedProcess::open(pid_t pid, std::uint64_t start_time) {
    const auto before = process_facts(pid);
    if (!before || before->start_time != start_time) return std::nullopt;
    // NB: called through syscall() because glibc 2.36's <sys/pidfd.h> lacks C linkage for
    // C++. Checked again after opening: the id may have been recycled between the two.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    WatchedProcess watched(pid, start_time, pidfd);
    if (!watched.same_process_runs()) return std::nullopt;
    return watched;
}

WatchedProcess::WatchedProcess(WatchedProcess&& other) noexcept
    : m_pid(other.m_pid), m_start_time(other.m_start_time), m_pidfd(std::exchange(other.m_pidfd, -1)) {}

WatchedProcess& WatchedProcess::operator=(WatchedProcess&& other) noexcept {
    if (this != &other) {
        if (m_pidfd >= 0) ::close(m_pidfd);
        m_pid = other.m_pid;
        m_start_time = other.m_start_time;
        m_pidfd = std::exchange(other.m_pidfd, -1);
    }
    return *this;
}

WatchedProcess::~WatchedProcess() {
    if (m_pidfd >= 0) ::close(m_pidfd);
}

bool WatchedProcess::same_process_runs() const {
    const auto facts = process_facts(m_pid);
    return facts && facts->start_time == m_start_time;
}

bool WatchedProcess::ended() const {
    if (m_pidfd >= 0) {
        pollfd p{m_pidfd, POLLIN, 0};
        int rc = 0;
        do rc = ::poll(&p, 1, 0);
        while (rc < 0 && errno == EINTR);
        if (rc > 0) return true;
    }
    return !same_process_runs();
}

void WatchedProcess::wait_end() const {
    if (m_pidfd >= 0) {
        for (;;) {
            pollfd p{m_pidfd, POLLIN, 0};
            const int rc = ::poll(&p, 1, -1);
            if (rc > 0) return;
            if (rc < 0 && errno != EINTR) break;
        }
    }
    // Kernels without process descriptors: a game's end is noticed within a second.
    while (same_process_runs()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool WatchedProcess::wait_end_for(std::chrono::milliseconds limit) const {
    if (m_pidfd >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_pidfd, POLLIN, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (rc > 0) return true;
            if (rc == 0) return false;
            if (errno != EINTR) break;
        }
    }
    if (!same_process_runs()) return true;
    std::this_thread::sleep_for(limit);
    return !same_process_runs();
}

void WatchedProcess::kill_with_group() const {
    // NB: while the descriptor is not readable the process has not ended, so its id (and the
    // group id it gave its group) cannot have been handed to another process yet.
    if (ended()) return;
    const auto facts = process_facts(m_pid);
    if (facts && facts->group == m_pid) ::kill(-m_pid, SIGKILL);
    if (m_pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0);
    else if (same_process_runs())
        ::kill(m_pid, SIGKILL);
}

}  // namespace tw::process
