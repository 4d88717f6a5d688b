// Event delivery: emit from any thread, delivered to the page in order, one script
// evaluation per main-loop turn so that a flood of console lines never freezes the window.
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "platform/shell/policy.h"
#include "platform/shell/shell_internal.h"

namespace tw::shell {

namespace {

// One evaluation carries at most this much; the rest waits for the next turn of the loop.
constexpr size_t kMaxBatchBytes = 4u << 20;

class ShellEventSink final : public EventSink {
public:
    void emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept override {
        try {
            // Encoding happens on the caller's thread; the main thread only joins texts.
            std::string name = to_script_literal(nlohmann::ordered_json(std::string(event)));
            std::string json = to_script_literal(payload);
            std::lock_guard lock(m_mutex);
            if (!m_bound) return;
            m_queue.push_back({std::string(event), "[" + name + "," + json + "]"});
            if (m_scheduled) return;
            m_scheduled = true;
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &ShellEventSink::on_idle, this, nullptr);
        } catch (...) {
        }
    }

    void bind(bool bound) {
        std::lock_guard lock(m_mutex);
        m_bound = bound;
        if (!bound) m_queue.clear();
    }

private:
    struct Queued {
        std::string name;
        std::string entry;  // ["name",payload] as script text
    };

    static gboolean on_idle(gpointer self) { return static_cast<ShellEventSink*>(self)->flush(); }

    // Main thread.
    gboolean flush() {
        std::deque<Queued> batch;
        bool more = false;
        {
            std::lock_guard lock(m_mutex);
            size_t bytes = 0;
            while (!m_queue.empty() && (batch.empty() || bytes + m_queue.front().entry.size() <= kMaxBatchBytes)) {
                bytes += m_queue.front().entry.size();
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            more = !m_queue.empty();
            if (!more) m_scheduled = false;
        }
        deliver(batch);
        return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    static void deliver(const std::deque<Queued>& batch) {
        auto* shell = detail::current();
        if (!shell || !shell->view || !detail::view_shows_app_page(*shell)) return;
        std::set<std::string> listened;
        for (const auto& [id, name] : shell->listeners) listened.insert(name);
        std::string script = "window.__TARNWICK_DELIVER__&&window.__TARNWICK_DELIVER__([";
        bool first = true;
        for (const auto& item : batch) {
            if (!listened.count(item.name)) continue;
            if (!first) script += ',';
            script += item.entry;
            first = false;
        }
        if (first) return;
        script += "]);void 0";
        webkit_web_view_evaluate_javascript(shell->view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    std::mutex m_mutex;
    std::deque<Queued> m_queue;
    bool m_scheduled = false;
    bool m_bound = false;
};

ShellEventSink& sink() {
    static ShellEventSink instance;
    return instance;
}

}  // namespace

EventSink& event_sink() { return sink(); }

namespace detail {

void bind_events(Shell* shell) { sink().bind(shell != nullptr); }

void forget_listeners(Shell& shell) { shell.listeners.clear(); }

}  // namespace detail

}  // namespace tw::shell
