// The one seam through which back-end modules reach the interface: named events with a
// JSON payload. The shell implements it by delivering to the page; tests record.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw {

// The payload of one console line as a JSON object {"sessionId","kind","line"}, bytes that
// are not valid UTF-8 replaced with U+FFFD. Throws only when memory runs out.
nlohmann::ordered_json line_payload(std::string_view session_id, std::string_view kind, std::string_view line);

class EventSink {
public:
    virtual ~EventSink() = default;
    // Callable from any thread; never blocks for long and never throws. Failures are ignored.
    virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept = 0;

    // One console line of a session, the line's bytes as the program wrote them. The payload
    // is line_payload(); a sink that thins a flood keeps the line raw and encodes it only when
    // it is delivered, so a line that is dropped costs no more than its copy. `kind` names a
    // static text ("stdout", "stderr", "system"). Callable from any thread; never throws.
    virtual void emit_line(std::string_view event, std::string_view session_id, std::string_view kind,
                           std::string line) noexcept {
        try {
            emit(event, line_payload(session_id, kind, line));
        } catch (...) {
        }
    }
};

// Drops every event (for callers that have no window, such as benchmarks).
class NullEventSink final : public EventSink {
public:
    void emit(std::string_view, const nlohmann::ordered_json&) noexcept override {}
};

// Keeps every event in order; used by tests.
class RecordingEventSink final : public EventSink {
public:
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };

    void emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept override {
        try {
            std::lock_guard lock(m_mutex);
            m_events.push_back({std::string(event), payload});
        } catch (...) {
        }
    }

    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

}  // namespace tw
