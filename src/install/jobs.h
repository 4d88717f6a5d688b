// The install jobs this process runs, and how the last of them ended, so that a page that
// was reloaded while a job ran (and so lost the reply it waited for) can wait for that
// job's end again instead of calling the job lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace tw::install {

using JobReply = Result<nlohmann::ordered_json>;

// One job's entry for as long as its command runs. `finish` records the reply the command
// gives and wakes whoever waits for it; an entry that goes away unfinished ends its job
// with an error text, so no waiter is left hanging.
class RunningJob {
public:
    // Registers a job under `job_id`. Refuses, with a text that says so, while a job with the
    // same id still runs: a second run would write into the same folder under the same events,
    // and its report would stand for the first one's.
    static Result<std::unique_ptr<RunningJob>> start(std::string_view job_id);

    ~RunningJob();
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;

    void finish(const JobReply& reply) noexcept;

private:
    explicit RunningJob(std::uint64_t serial) : m_serial(serial) {}
    std::uint64_t m_serial;
};

// The refusal of a job id that still runs.
std::string already_running_text(std::string_view job_id);

// How many ended jobs are remembered, the oldest forgotten first.
inline constexpr std::size_t kRememberedJobs = 32;

// Waits while the job with this id runs (there is at most one), then answers its reply: its
// report, or its error text ("cancelled" for a cancelled job). A job that is neither running
// nor among the remembered ended ones answers null: this process does not know it.
JobReply await_install_job(std::string_view job_id);

}  // namespace tw::install
