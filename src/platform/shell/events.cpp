// Event delivery: emit from any thread; delivered to the page in order, in one script
// evaluation per turn of the main loop, and never more than one evaluation at a time, so the
// page always works through what it was sent before it gets more. A flood therefore piles up
// here, where it is bounded, and not in the web process: a game's console lines beyond a
// backlog are dropped oldest first and one "skipped" line takes their place. Replies to
// commands are finished at a higher priority and wait behind one batch at most.
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <vector>
#include <string>
#include <utility>

#include "platform/shell/event_backlog.h"
#include "platform/shell/policy.h"
#include "platform/shell/shell_internal.h"
#include "platform/text/utf8.h"

namespace tw::shell {

namespace {

// How much one evaluation carries adapts to how fast the page runs it: a batch that took the
// page longer than kSlowBatch halves the next one, a quick one doubles it. So the page's
// thread stays free for replies between batches (a reply waits behind one batch at most),
// while a page with little to do per event still takes large batches.
constexpr size_t kMinBatchBytes = 16u << 10;
constexpr size_t kMaxBatchBytes = 1u << 20;
constexpr gint64 kSlowBatchUs = 16'000;
constexpr gint64 kQuickBatchUs = 6'000;
// While only thinnable events wait (a flood of console lines), the next batch goes out a
// frame after the page finished the last one, not at once: the page keeps time to render and
// to answer the user, and the lines that pile up meanwhile are thinned here, where that is
// cheap. Any other event goes out at once.
constexpr guint kPaceMs = 16;

class ShellEventSink final : public EventSink {
public:
    void emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept override {
        try {
            // Encoding happens on the caller's thread; the main thread only joins texts.
            std::string entry = script_entry(event, payload);
            std::lock_guard lock(m_mutex);
            if (!m_bound) return;
            m_backlog.push(event, payload, std::move(entry));
            schedule();
        } catch (...) {
        }
    }

    // A console line waits raw: a flood drops most lines, and those are never encoded.
    void emit_line(std::string_view event, std::string_view session_id, std::string_view kind,
                   std::string line) noexcept override {
        try {
            std::lock_guard lock(m_mutex);
            if (!m_bound) return;
            m_backlog.push_line(event, session_id, kind, std::move(line));
            schedule();
        } catch (...) {
        }
    }

    void bind(bool bound) {
        std::lock_guard lock(m_mutex);
        m_bound = bound;
        // An evaluation still out belongs to the page that went with the old binding.
        ++m_generation;
        m_in_flight = false;
        if (!bound) m_backlog.clear();
    }

    // The evaluation still out went down with the page's web process: its answer may never
    // come, and waiting for it would hold every later event back.
    void restart() {
        std::lock_guard lock(m_mutex);
        if (!m_bound) return;
        ++m_generation;
        m_in_flight = false;
        if (!m_backlog.empty()) schedule();
    }

private:
    // Caller holds the mutex.
    void schedule() {
        if (m_scheduled || m_in_flight) return;
        m_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &ShellEventSink::on_idle, this, nullptr);
    }

    // Caller holds the mutex.
    void schedule_paced() {
        if (m_scheduled || m_in_flight) return;
        m_scheduled = true;
        g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, kPaceMs, &ShellEventSink::on_idle, this, nullptr);
    }

    static gboolean on_idle(gpointer self) {
        static_cast<ShellEventSink*>(self)->flush();
        return G_SOURCE_REMOVE;
    }

    // What an evaluation's callback needs: the sink may have been bound to a new shell
    // (and its new page) since, and then this answer is no longer the one it waits for.
    struct InFlight {
        ShellEventSink* sink;
        std::uint64_t generation;
        gint64 sent_at;
    };

    // Main thread: the page has run the last batch (or it could not be run).
    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        std::unique_ptr<InFlight> flight(static_cast<InFlight*>(data));
        auto& sink = *flight->sink;
        std::lock_guard lock(sink.m_mutex);
        if (flight->generation != sink.m_generation) return;
        sink.m_in_flight = false;
        const gint64 took = g_get_monotonic_time() - flight->sent_at;
        if (took > kSlowBatchUs)
            sink.m_batch_bytes = std::max(kMinBatchBytes, sink.m_batch_bytes / 2);
        else if (took < kQuickBatchUs)
            sink.m_batch_bytes = std::min(kMaxBatchBytes, sink.m_batch_bytes * 2);
        if (sink.m_backlog.empty()) return;
        if (sink.m_backlog.only_thinnable())
            sink.schedule_paced();
        else
            sink.schedule();
    }

    // Main thread.
    void flush() {
        std::vector<TakenEvent> batch;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(m_mutex);
            m_scheduled = false;
            if (m_in_flight) return;
            batch = m_backlog.take(m_batch_bytes);
            if (batch.empty()) return;
            // Held across the evaluation's start, which runs without the lock.
            m_in_flight = true;
            generation = m_generation;
        }
        if (deliver(batch, generation)) return;
        // Nothing went to the page (no listener, no page): go on with the rest.
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return;
        m_in_flight = false;
        if (!m_backlog.empty()) schedule();
    }

    // Main thread. True when an evaluation was started; its callback allows the next one.
    // Console lines are encoded here, outside the lock, and only the ones that are sent.
    bool deliver(std::vector<TakenEvent>& batch, std::uint64_t generation) {
        auto* shell = detail::current();
        if (!shell || !shell->view || !detail::view_shows_app_page(*shell)) return false;
        std::set<std::string> listened;
        for (const auto& [id, name] : shell->listeners) listened.insert(name);
        // The batch goes as one JSON text into a function that never changes: the page
        // compiles it once, and no script of its own is parsed (and kept) per batch.
        std::string batch_text = "[";
        bool first = true;
        for (auto& item : batch) {
            if (!listened.count(item.name)) continue;
            if (!first) batch_text += ',';
            batch_text += item.encode();
            first = false;
        }
        if (first) return false;
        batch_text += ']';
        // JSON text of valid UTF-8 by construction; a string the variant would refuse never goes.
        if (!text::is_valid_utf8(batch_text)) batch_text = text::lossy_utf8(batch_text);
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "batch", g_variant_new_take_string(g_strndup(batch_text.data(), batch_text.size())));
        static constexpr std::string_view kDeliver =
            "if (window.__TARNWICK_DELIVER__) window.__TARNWICK_DELIVER__(JSON.parse(batch));";
        webkit_web_view_call_async_javascript_function(shell->view, kDeliver.data(), static_cast<gssize>(kDeliver.size()),
                                                       g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                       &ShellEventSink::on_evaluated,
                                                       new InFlight{this, generation, g_get_monotonic_time()});
        return true;
    }

    std::mutex m_mutex;
    EventBacklog m_backlog;
    std::uint64_t m_generation = 0;
    size_t m_batch_bytes = 256u << 10;
    bool m_scheduled = false;
    bool m_in_flight = false;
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

void restart_event_delivery() { sink().restart(); }

}  // namespace detail

}  // namespace tw::shell
