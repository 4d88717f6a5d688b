/*
 * Tracks which install jobs were cancelled and turns install phases into JSON progress events. The
 * cancelled ids sit in one process-wide set behind a mutex, so one thread can mark a job while
 * another polls it. Sending progress does not consult that set. A mark stays until clear_cancelled
 * removes it, so an id used again before that still reads as cancelled.
 */
#include "install/progress.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <set>

namespace tw::install {
namespace {

struct CancelledSet {
    std::mutex mutex;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::set<std::string, std::less<>> ids;
};

CancelledSet& cancelled_set() {
    static CancelledSet set;  // created on first use
    return set;
}

// The double that prints as the float's own shortest text: the float's shortest decimal
// digits, read back at double precision (a plain widening would print 0.1f as
// 0.10000000149011612).
double as_shortest(float value) {
    char text[32];
    // to_chars writes no terminator, so one byte is held back for the one strtod needs.
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    if (ec != std::errc()) return static_cast<double>(value);
    *end = '\0';
    return std::strtod(text, nullptr);
}

}  // namespace

void mark_cancelled(std::string_view job_id) {
    auto& set = cancelled_set();
    std::lock_guard lock(set.mutex);
    // Marking twice changes nothing, and one clear undoes both.
    set.ids.emplace(job_id);
}

bool is_cancelled(std::string_view job_id) {
    auto& set = cancelled_set();
    std::lock_guard lock(set.mutex);
    return set.ids.find(job_id) != set.ids.end();
}

void clear_cancelled(std::string_view job_id) {
    auto& set = cancelled_set();
    std::lock_guard lock(set.mutex);
    if (auto at = set.ids.find(job_id); at != set.ids.end()) set.ids.erase(at);
}

nlohmann::ordered_json progress_payload(std::string_view job_id, const Phase& phase) {
    // The ordered type keeps keys as inserted: "jobId", "phase", then the phase's own fields, as
    // in {"jobId":"a","phase":"extractingOverrides","current":3,"total":12}.
    nlohmann::ordered_json out;
    out["jobId"] = std::string(job_id);
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, phase::Resolving>) {
                out["phase"] = "resolving";
            } else if constexpr (std::is_same_v<P, phase::DownloadingMrpack>) {
                out["phase"] = "downloadingMrpack";
                out["progress"] = as_shortest(p.progress);
            } else if constexpr (std::is_same_v<P, phase::DownloadingFiles>) {
                out["phase"] = "downloadingFiles";
                out["current"] = p.current;
                out["total"] = p.total;
                out["file_name"] = p.file_name;
                out["progress"] = as_shortest(p.progress);
            } else if constexpr (std::is_same_v<P, phase::ExtractingOverrides>) {
                out["phase"] = "extractingOverrides";
                out["current"] = p.current;
                out["total"] = p.total;
            } else if constexpr (std::is_same_v<P, phase::Done>) {
                out["phase"] = "done";
            } else {
                // Catches each phase type not named above, so a new one without its own branch
                // would be sent as "cancelled".
                out["phase"] = "cancelled";
            }
        },
        phase);
    return out;
}

void emit(EventSink& events, std::string_view job_id, const Phase& phase) {
    // Progress is best effort: an exception from building or sending stops here and does not break
    // off the install that reports it.
    try {
        events.emit(kProgressEvent, progress_payload(job_id, phase));
    } catch (...) {
        // A payload that cannot be built (out of memory) is dropped like a failed send.
    }
}

}  // namespace tw::install
