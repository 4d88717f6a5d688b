/*
 * Builds the JSON object of one console line; the session id and the line are repaired to valid
 * UTF-8, while kind is copied unchanged.
 */
#include "platform/events/event_sink.h"

#include "platform/text/utf8.h"

namespace tw {

nlohmann::ordered_json line_payload(std::string_view session_id, std::string_view kind, std::string_view line) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["sessionId"] = text::lossy_utf8(session_id);
    payload["kind"] = std::string(kind);
    payload["line"] = text::is_valid_utf8(line) ? std::string(line) : text::lossy_utf8(line);
    return payload;
}

}  // namespace tw
