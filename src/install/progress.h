// What the parts of a modpack install job share: the process-wide set of cancelled job ids
// (CANCELLED) and the event "install:progress" with its payload.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/events/event_sink.h"

namespace tw::install {

inline constexpr std::string_view kProgressEvent = "install:progress";

// ---- CANCELLED ----------------------------------------------------------------------------
// One set for the whole process; each call holds its lock for one set operation only, so a
// cancel never waits for a job.

void mark_cancelled(std::string_view job_id);
bool is_cancelled(std::string_view job_id);
void clear_cancelled(std::string_view job_id);

// ---- phases -------------------------------------------------------------------------------

namespace phase {
struct Resolving {};
struct DownloadingMrpack {
    float progress = 0;
};
struct DownloadingFiles {
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string file_name;
    float progress = 0;
};
struct ExtractingOverrides {
    std::uint64_t current = 0;
    std::uint64_t total = 0;
};
struct Done {};
struct Cancelled {};
}  // namespace phase

using Phase = std::variant<phase::Resolving, phase::DownloadingMrpack, phase::DownloadingFiles,
                           phase::ExtractingOverrides, phase::Done, phase::Cancelled>;

// The ProgressEvent payload: jobId, phase, then the phase's own fields in their order
// (current, total, file_name, progress); progress as the shortest text of its
// single-precision value.
nlohmann::ordered_json progress_payload(std::string_view job_id, const Phase& phase);

// Sends the event to every window; never fails, never blocks the job.
void emit(EventSink& events, std::string_view job_id, const Phase& phase);

}  // namespace tw::install
