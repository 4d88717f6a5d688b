// Event delivery: emit from any thread; delivered to the page in order, in one script
// evaluation per turn of the main loop, and never more than one evaluation at a time, so the
// page always works through what it was sent before it gets more. A flood therefore piles up
// here, where it is bounded, and not in the web process: a game's console lines beyond a
// backlog are dropped oldest first and one "skipped" line takes their place. Replies to
// commands are finished at a higher priority and wait behind one batch at most.
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/shell/policy.h"
#include "platform/shell/shell_internal.h"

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

// The console keeps its last 500 lines; a backlog of a few thousand per session is plenty
// to fill it once the page catches up. The byte bound holds when the lines are long (a
// line reader hands out up to 1 MiB at a time).
constexpr size_t kMaxBacklogLines = 4000;
constexpr size_t kMaxBacklogBytes = 8u << 20;
// Progress of one modpack install: only the newest matters to the page.
constexpr size_t kMaxProgressBacklog = 64;

struct Queued {
    std::uint64_t seq = 0;
    std::string name;
    std::string entry;  // ["name",payload] as script text
};

// Events that may be thinned under a flood, one channel per (event, session or job).
struct Channel {
    std::deque<Queued> items;
    size_t bytes = 0;
    std::uint64_t skipped = 0;
    size_t max_items = 0;
    size_t max_bytes = 0;
    bool note_skipped = false;  // tell the page how many were dropped
};

using ChannelKey = std::pair<std::string, std::string>;

// Which channel an event belongs to; none for the events that are never dropped
// (lifecycle, install progress of a launch, a modpack install's "done" and "cancelled").
std::optional<ChannelKey> channel_of(std::string_view event, const nlohmann::ordered_json& payload) {
    if (!payload.is_object()) return std::nullopt;
    if (event == "launch:line") {
        auto id = payload.find("sessionId");
        if (id != payload.end() && id->is_string()) return ChannelKey{"launch:line", id->get<std::string>()};
        return std::nullopt;
    }
    if (event == "install:progress") {
        auto id = payload.find("jobId");
        auto phase = payload.find("phase");
        if (id == payload.end() || !id->is_string() || phase == payload.end() || !phase->is_string())
            return std::nullopt;
        const auto& name = phase->get_ref<const std::string&>();
        if (name == "done" || name == "cancelled") return std::nullopt;
        return ChannelKey{"install:progress", id->get<std::string>()};
    }
    return std::nullopt;
}

std::string skipped_note(const std::string& session_id, std::uint64_t skipped) {
    nlohmann::ordered_json line;
    line["sessionId"] = session_id;
    line["kind"] = "system";
    line["line"] = std::to_string(skipped) + (skipped == 1 ? " line" : " lines") +
                   " of output skipped: the game wrote faster than the console can show";
    return "[" + to_script_literal(nlohmann::ordered_json("launch:line")) + "," + to_script_literal(line) + "]";
}

class ShellEventSink final : public EventSink {
public:
    void emit(std::string_view event, const nlohmann::ordered_json& payload) noexcept override {
        try {
            // Encoding happens on the caller's thread; the main thread only joins texts.
            std::string name = to_script_literal(nlohmann::ordered_json(std::string(event)));
            std::string json = to_script_literal(payload);
            auto key = channel_of(event, payload);
            std::lock_guard lock(m_mutex);
            if (!m_bound) return;
            Queued item{m_next_seq++, std::string(event), "[" + name + "," + json + "]"};
            if (key)
                push(*key, std::move(item));
            else
                m_fixed.push_back(std::move(item));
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
        if (!bound) {
            m_fixed.clear();
            m_channels.clear();
        }
    }

private:
    void push(const ChannelKey& key, Queued item) {
        auto [it, created] = m_channels.try_emplace(key);
        Channel& channel = it->second;
        if (created) {
            const bool line = key.first == "launch:line";
            channel.max_items = line ? kMaxBacklogLines : kMaxProgressBacklog;
            channel.max_bytes = kMaxBacklogBytes;
            channel.note_skipped = line;
        }
        channel.bytes += item.entry.size();
        channel.items.push_back(std::move(item));
        // Oldest first; the newest always stays, however long it is.
        while (channel.items.size() > 1 &&
               (channel.items.size() > channel.max_items || channel.bytes > channel.max_bytes)) {
            channel.bytes -= channel.items.front().entry.size();
            channel.items.pop_front();
            ++channel.skipped;
        }
    }

    // Caller holds the mutex.
    void schedule() {
        if (m_scheduled || m_in_flight) return;
        m_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &ShellEventSink::on_idle, this, nullptr);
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
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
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
        if (!sink.m_fixed.empty() || !sink.m_channels.empty()) sink.schedule();
    }

    // Caller holds the mutex. The oldest queued event, wherever it waits, or null.
    Queued* oldest(Channel** from) {
        Queued* best = m_fixed.empty() ? nullptr : &m_fixed.front();
        *from = nullptr;
        for (auto& [key, channel] : m_channels) {
            if (channel.items.empty()) continue;
            if (!best || channel.items.front().seq < best->seq) {
                best = &channel.items.front();
                *from = &channel;
            }
        }
        return best;
    }

    // Caller holds the mutex: the next batch, oldest first, within m_batch_bytes.
    std::deque<Queued> take_batch() {
        std::deque<Queued> batch;
        size_t bytes = 0;
        for (;;) {
            Channel* channel = nullptr;
            Queued* next = oldest(&channel);
            if (!next || (!batch.empty() && bytes + next->entry.size() > m_batch_bytes)) break;
            if (channel && channel->skipped > 0 && channel->note_skipped) {
                // The note stands where the dropped lines stood: before the oldest one kept.
                auto key = std::find_if(m_channels.begin(), m_channels.end(),
                                        [&](const auto& entry) { return &entry.second == channel; });
                Queued note{next->seq, "launch:line", skipped_note(key->first.second, channel->skipped)};
                bytes += note.entry.size();
                batch.push_back(std::move(note));
            }
            if (channel) {
                channel->skipped = 0;
                channel->bytes -= next->entry.size();
            }
            bytes += next->entry.size();
            batch.push_back(std::move(*next));
            if (channel)
                channel->items.pop_front();
            else
                m_fixed.pop_front();
        }
        std::erase_if(m_channels, [](const auto& entry) { return entry.second.items.empty(); });
        return batch;
    }

    // Main thread.
    void flush() {
        std::deque<Queued> batch;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(m_mutex);
            m_scheduled = false;
            if (m_in_flight) return;
            batch = take_batch();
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
        if (!m_fixed.empty() || !m_channels.empty()) schedule();
    }

    // Main thread. True when an evaluation was started; its callback allows the next one.
    bool deliver(const std::deque<Queued>& batch, std::uint64_t generation) {
        auto* shell = detail::current();
        if (!shell || !shell->view || !detail::view_shows_app_page(*shell)) return false;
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
        if (first) return false;
        script += "]);void 0";
        webkit_web_view_evaluate_javascript(shell->view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, &ShellEventSink::on_evaluated,
                                            new InFlight{this, generation, g_get_monotonic_time()});
        return true;
    }

    std::mutex m_mutex;
    std::deque<Queued> m_fixed;
    std::map<ChannelKey, Channel> m_channels;
    std::uint64_t m_next_seq = 0;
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

}  // namespace detail

}  // namespace tw::shell
