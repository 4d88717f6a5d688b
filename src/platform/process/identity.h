// Processes that are not our children: who a process id names right now (its start time,
// so a recycled id is told from the process that was recorded), waiting for such a process
// to end, and stopping it with the group it leads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tw::process {

// What /proc says about a running process.
struct ProcessFacts {
    // Clock ticks after boot at which it started: with the process id, this names one
    // process for the life of the system.
    std::uint64_t start_time = 0;
    pid_t group = 0;  // its process group
};

// The facts of `pid`; none when no such process runs (a zombie counts as gone: it has ended
// and only waits for its parent to take its status).
std::optional<ProcessFacts> process_facts(pid_t pid);

// The facts of a child of this process that has not been reaped yet, also when it has ended
// already (its id cannot name another process before it is reaped).
std::optional<ProcessFacts> child_facts(pid_t pid);

// A process recorded as (id, start time), held through a process descriptor, so that
// neither a wait nor a kill can reach another process that later gets the same id.
class WatchedProcess {
public:
    // Opens the process when `pid` still names the process that started at `start_time`;
    // none when it has ended or the id now names another process.
    static std::optional<WatchedProcess> open(pid_t pid, std::uint64_t start_time);

    WatchedProcess(WatchedProcess&&) noexcept;
    WatchedProcess& operator=(WatchedProcess&&) noexcept;
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;
    ~WatchedProcess();

    pid_t pid() const { return m_pid; }

    // Blocks until the process has ended. Never fails: a wait that cannot be done by its
    // descriptor looks at /proc once a second instead.
    void wait_end() const;

    // Blocks until the process has ended or `limit` has passed; whether it has ended.
    bool wait_end_for(std::chrono::milliseconds limit) const;

    // Whether the process has ended.
    bool ended() const;

    // Sends SIGKILL to the process, and to its whole group when it leads one. Does nothing
    // once it has ended. Never fails.
    void kill_with_group() const;

private:
    WatchedProcess(pid_t pid, std::uint64_t start_time, int pidfd)
        : m_pid(pid), m_start_time(start_time), m_pidfd(pidfd) {}
    bool same_process_runs() const;

    pid_t m_pid = 0;
    std::uint64_t m_start_time = 0;
    int m_pidfd = -1;
};

}  // namespace tw::process
