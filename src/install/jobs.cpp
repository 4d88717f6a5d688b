/*
 * Keeps one table of the install jobs that run now and of those that ended lately, and lets other
 * threads wait on it. A job enters the table in `start`, moves to the ended list in `finish`, and
 * `await_install_job` sleeps until that move and then copies the stored reply. Serials tie the
 * steps together, since a job id may be used again once its job has ended.
 */
#include "install/jobs.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tw::install {
namespace {

struct Running {
    std::uint64_t serial;
    std::string job_id;
};

struct Ended {
    std::uint64_t serial;
    std::string job_id;
    JobReply reply;
};

// Process-wide, created on first use. The lock is held only to read or change the lists,
// never across a job's work.
struct Jobs {
    std::mutex mutex;
    std::condition_variable ended_one;
    // Raised before use, so the first job gets 1 and no later job shares a serial with an earlier
    // one.
    std::uint64_t next_serial = 0;
    std::vector<Running> running;
    std::deque<Ended> ended;
};

Jobs& jobs() {
    static Jobs table;
    return table;
}

// Searches from the back, so with an id that ran twice the later run's reply is found. Call it
// with the mutex held: the pointer leads into the deque, which `finish` changes.
const Ended* ended_entry(const Jobs& t, auto&& matches) {
    for (auto it = t.ended.rbegin(); it != t.ended.rend(); ++it)
        if (matches(*it)) return &*it;
    return nullptr;
}

}  // namespace

std::string already_running_text(std::string_view job_id) {
    return "The install job " + std::string(job_id) + " is already running";
}

Result<std::unique_ptr<RunningJob>> RunningJob::start(std::string_view job_id) {
    Jobs& t = jobs();
    std::lock_guard lock(t.mutex);
    // Checked and registered under one lock: two calls with the same id cannot both pass.
    const bool taken = std::any_of(t.running.begin(), t.running.end(),
                                   [&](const Running& r) { return r.job_id == job_id; });
    if (taken) return fail(already_running_text(job_id));
    const std::uint64_t serial = ++t.next_serial;
    t.running.push_back({serial, std::string(job_id)});
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<RunningJob>(new RunningJob(serial));
}

RunningJob::~RunningJob() { finish(fail("The install job ended without an answer")); }

void RunningJob::finish(const JobReply& reply) noexcept {
    try {
        Jobs& t = jobs();
        {
            std::lock_guard lock(t.mutex);
            auto it = std::find_if(t.running.begin(), t.running.end(),
                                   [&](const Running& r) { return r.serial == m_serial; });
            if (it == t.running.end()) return;  // finished already
            t.ended.push_back({m_serial, it->job_id, reply});
            t.running.erase(it);
            while (t.ended.size() > kRememberedJobs) t.ended.pop_front();
        }
        // Waiters for different jobs share this condition variable, so all are woken and each
        // checks its own serial.
        t.ended_one.notify_all();
    } catch (...) {
        // Out of memory while copying the reply: a waiter then finds the job gone and unknown.
    }
}

JobReply await_install_job(std::string_view job_id) {
    Jobs& t = jobs();
    std::unique_lock lock(t.mutex);
    std::optional<std::uint64_t> newest;
    for (const Running& r : t.running)
        if (r.job_id == job_id) newest = r.serial;
    const Ended* end = nullptr;
    if (newest) {
        // Waiting on the serial keeps a new job that reuses the id from prolonging the wait.
        const std::uint64_t serial = *newest;
        auto still_running = [&] {
            return std::any_of(t.running.begin(), t.running.end(),
                               [&](const Running& r) { return r.serial == serial; });
        };
        t.ended_one.wait(lock, [&] { return !still_running(); });
        end = ended_entry(t, [&](const Ended& e) { return e.serial == serial; });
    } else {
        end = ended_entry(t, [&](const Ended& e) { return e.job_id == job_id; });
    }
    if (!end) return nlohmann::ordered_json(nullptr);
    // The reply is copied before the lock is released.
    return end->reply;
}

}  // namespace tw::install
