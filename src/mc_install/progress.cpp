/*
 * Turns one installation step into a JSON payload and hands it to the event sink. emit_progress
 * copies its borrowed views into a McInstallProgress, to_json converts that, and no state is kept
 * between calls.
 */
#include "mc_install/progress.h"

#include "platform/text/utf8.h"

namespace tw::mc_install {

nlohmann::ordered_json to_json(const McInstallProgress& progress) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // nlohmann's dump() throws on invalid UTF-8 by default, so texts are cleaned before they enter
    // the object.
    out["sessionId"] = text::lossy_utf8(progress.session_id);
    out["phase"] = text::lossy_utf8(progress.phase);
    out["current"] = progress.current;
    out["total"] = progress.total;
    out["detail"] = text::lossy_utf8(progress.detail);
    return out;
}

void emit_progress(EventSink& sink, std::string_view session_id, std::string_view phase,
                   std::uint64_t current, std::uint64_t total, std::string_view detail) noexcept {
    try {
        // Built inside the try: these string copies can throw, and an exception leaving a noexcept
        // function ends the process.
        McInstallProgress progress{
            .session_id = std::string(session_id),
            .phase = std::string(phase),
            .current = current,
            .total = total,
            .detail = std::string(detail),
        };
        sink.emit(kInstallEvent, to_json(progress));
    } catch (...) {
        // Progress is informational: an allocation failure here must not end an install.
    }
}

}  // namespace tw::mc_install
