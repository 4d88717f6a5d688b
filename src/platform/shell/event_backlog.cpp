/*
 * Splits waiting events into one queue that is never thinned and bounded channels per session or
 * job, then merges them again on delivery. Both ways in stamp an event with the next number of one
 * shared counter, and a take repeatedly picks the lowest number among the queue fronts, so the
 * split does not change the order. Adding to a channel thins it at once and counts the losses. A
 * take ends by removing channels left without items, because the emptiness test only asks whether
 * channels exist.
 */
#include "platform/shell/event_backlog.h"

#include "platform/shell/policy.h"
#include "platform/text/utf8.h"

namespace tw::shell {

namespace {

constexpr std::string_view kLineEvent = "launch:line";
constexpr std::string_view kProgressEvent = "install:progress";
// What a raw line adds once encoded (keys, kind, session id), for the byte bounds.
constexpr std::size_t kRawLineOverhead = 64;

// The channel an event belongs to: (event, session) for console lines, (event, job) for the
// steps of a modpack install; none for the events that are never dropped (lifecycle,
// install progress of a launch, a modpack install's "done" and "cancelled").
std::optional<std::pair<std::string_view, std::string_view>> channel_of(std::string_view event,
                                                                        const nlohmann::ordered_json& payload) {
    // A payload without the expected shape names no channel, so push() keeps its event rather than
    // thinning it.
    if (!payload.is_object()) return std::nullopt;
    if (event == kLineEvent) {
        auto id = payload.find("sessionId");
        if (id != payload.end() && id->is_string())
            return std::pair{kLineEvent, std::string_view(id->get_ref<const std::string&>())};
        return std::nullopt;
    }
    if (event == kProgressEvent) {
        auto id = payload.find("jobId");
        auto phase = payload.find("phase");
        if (id == payload.end() || !id->is_string() || phase == payload.end() || !phase->is_string())
            return std::nullopt;
        const auto& name = phase->get_ref<const std::string&>();
        // The last step waits in m_fixed while earlier steps wait in the channel; the sequence
        // numbers still deliver it after them.
        if (name == "done" || name == "cancelled") return std::nullopt;
        return std::pair{kProgressEvent, std::string_view(id->get_ref<const std::string&>())};
    }
    return std::nullopt;
}

}  // namespace

std::string script_entry(std::string_view event, const nlohmann::ordered_json& payload) {
    return "[" + to_script_literal(nlohmann::ordered_json(std::string(event))) + "," + to_script_literal(payload) + "]";
}

std::string skipped_line_text(std::uint64_t skipped) {
    return std::to_string(skipped) + (skipped == 1 ? " line" : " lines") +
           " of output skipped: the game wrote faster than the console can show";
}

// Encodes once: the first call clears raw, and later calls return the stored text. A valid line is
// moved into the payload, so line is spent afterwards.
const std::string& TakenEvent::encode() {
    if (!raw) return entry;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["sessionId"] = text::lossy_utf8(session_id);
    payload["kind"] = std::string(kind);
    payload["line"] = text::is_valid_utf8(line) ? std::move(line) : text::lossy_utf8(line);
    entry = script_entry(name, payload);
    raw = false;
    line = std::string();
    return entry;
}

// An estimate for a raw line: 100 bytes count as 164, while escaping may make the encoded text
// longer.
std::size_t EventBacklog::Queued::size() const { return raw ? line.size() + kRawLineOverhead : entry.size(); }

void EventBacklog::push(std::string_view event, const nlohmann::ordered_json& payload, std::string entry) {
    Queued item{.seq = m_next_seq++, .name = std::string(event), .entry = std::move(entry)};
    if (auto key = channel_of(event, payload))
        add(channel(key->first, key->second), std::move(item));
    else
        m_fixed.push_back(std::move(item));
}

void EventBacklog::push_line(std::string_view event, std::string_view session_id, std::string_view kind,
                             std::string line) {
    // No channel_of() here, as the caller names the session. Only kLineEvent gets the line limit
    // and the note; another name would get the progress limit.
    Queued item{.seq = m_next_seq++, .name = std::string(event), .raw = true, .kind = kind, .line = std::move(line)};
    add(channel(event, session_id), std::move(item));
}

EventBacklog::Channel& EventBacklog::channel(std::string_view event, std::string_view id) {
    auto it = m_channels.find(KeyView{event, id});
    if (it != m_channels.end()) return it->second;
    Channel& created = m_channels[ChannelKey{std::string(event), std::string(id)}];
    const bool line = event == kLineEvent;
    created.max_items = line ? m_limits.max_lines : m_limits.max_progress;
    created.max_bytes = m_limits.max_line_bytes;
    created.note_skipped = line;
    return created;
}

// With room for 500 lines, the 501st drops the first and raises skipped by 1. Two raw lines of 5
// MiB exceed a bound of 8 MiB, so only the second stays.
void EventBacklog::add(Channel& channel, Queued item) {
    channel.bytes += item.size();
    channel.items.push_back(std::move(item));
    // Oldest first; the newest always stays, however long it is.
    while (channel.items.size() > 1 &&
           (channel.items.size() > channel.max_items || channel.bytes > channel.max_bytes)) {
        channel.bytes -= channel.items.front().size();
        channel.items.pop_front();
        ++channel.skipped;
    }
}

// Each queue is in rising seq, so comparing the fronts is enough: 7, 3 and 5 give 3. An iterator
// left at end() tells take() that the event comes from m_fixed.
EventBacklog::Queued* EventBacklog::oldest(Channels::iterator* from) {
    Queued* best = m_fixed.empty() ? nullptr : &m_fixed.front();
    *from = m_channels.end();
    for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
        if (it->second.items.empty()) continue;
        if (!best || it->second.items.front().seq < best->seq) {
            best = &it->second.items.front();
            *from = it;
        }
    }
    return best;
}

std::vector<TakenEvent> EventBacklog::take(std::size_t max_bytes) {
    std::vector<TakenEvent> batch;
    std::size_t bytes = 0;
    for (;;) {
        Channels::iterator from;
        Queued* next = oldest(&from);
        // The first event goes out whatever its size, or it would block the queue for good. Later
        // the batch ends here instead of seeking a smaller event, which would break the order.
        if (!next || (!batch.empty() && bytes + next->size() > max_bytes)) break;
        const bool in_channel = from != m_channels.end();
        if (in_channel) {
            Channel& channel = from->second;
            const std::string& id = from->first.second;
            if (channel.skipped > 0 && channel.note_skipped) {
                // The note stands where the dropped lines stood: before the oldest one kept.
                TakenEvent note{.name = std::string(kLineEvent), .raw = true, .session_id = id, .kind = "system",
                                .line = skipped_line_text(channel.skipped)};
                note.encode();
                bytes += note.entry.size();
                batch.push_back(std::move(note));
            }
            channel.skipped = 0;
            // size() reads the texts moved out below, so both byte counts must be settled before
            // the moves.
            channel.bytes -= next->size();
        }
        bytes += next->size();
        TakenEvent taken{.name = std::move(next->name), .entry = std::move(next->entry), .raw = next->raw};
        if (taken.raw) {
            // Raw items come only from push_line(), which puts them in a channel, so the iterator
            // is not end() here.
            taken.session_id = from->first.second;
            taken.kind = next->kind;
            taken.line = std::move(next->line);
        }
        batch.push_back(std::move(taken));
        if (in_channel)
            from->second.items.pop_front();
        else
            m_fixed.pop_front();
    }
    std::erase_if(m_channels, [](const auto& entry) { return entry.second.items.empty(); });
    return batch;
}

void EventBacklog::clear() {
    // m_next_seq runs on, while skipped counts go with their channels, so no later note mentions
    // them.
    m_fixed.clear();
    m_channels.clear();
}

}  // namespace tw::shell
