// The events waiting for the page, in the order they were emitted. Events that may be thinned
// under a flood (a session's console lines, a modpack install's progress) wait in bounded
// channels of their own and lose their oldest first; every other event always stays. A
// console line waits as the raw bytes the game wrote and is encoded only when it is taken
// for delivery, so the lines a flood drops cost no more than their copy. Not thread-safe:
// the owner holds a lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::shell {

// ["name",payload] as script text, safe to place in a script as an array element.
std::string script_entry(std::string_view event, const nlohmann::ordered_json& payload);

// The text of the console line that stands for `skipped` dropped lines.
std::string skipped_line_text(std::uint64_t skipped);

struct BacklogLimits {
    // The console keeps its last 500 lines, so more than that per session is never seen: it
    // would only cost the page work, and hold up an event that comes after it (the game's
    // end after Stop) by that much. The byte bound holds when the lines are long (a line
    // reader hands out up to 1 MiB at a time).
    std::size_t max_lines = 500;
    std::size_t max_line_bytes = 8u << 20;
    // Progress of one modpack install: only the newest matters to the page.
    std::size_t max_progress = 64;
};

// One event taken for delivery.
struct TakenEvent {
    std::string name;
    std::string entry;  // script text; see encode()
    // A console line still raw: `entry` is empty until encode() builds it.
    bool raw = false;
    std::string session_id;
    std::string_view kind;
    std::string line;

    // Builds `entry` of a raw line (bytes that are not valid UTF-8 become U+FFFD); answers it.
    const std::string& encode();
};

class EventBacklog {
public:
    explicit EventBacklog(BacklogLimits limits = {}) : m_limits(limits) {}

    // An event with its payload, encoded by the caller with script_entry(). Console lines and
    // a modpack install's progress steps go to their channel, everything else is kept.
    void push(std::string_view event, const nlohmann::ordered_json& payload, std::string entry);

    // A console line of a session as raw bytes; `kind` names a static text.
    void push_line(std::string_view event, std::string_view session_id, std::string_view kind, std::string line);

    // Takes the oldest events, in order, within about `max_bytes` (at least one when any
    // waits). Where a channel dropped lines, one system line saying how many stands before
    // the oldest line kept.
    std::vector<TakenEvent> take(std::size_t max_bytes);

    bool empty() const { return m_fixed.empty() && m_channels.empty(); }
    // True when nothing waits but events that may be thinned (or nothing at all).
    bool only_thinnable() const { return m_fixed.empty(); }
    void clear();

private:
    struct Queued {
        std::uint64_t seq = 0;
        std::string name;
        std::string entry;
        bool raw = false;
        std::string_view kind;
        std::string line;
        std::size_t size() const;
    };
    struct Channel {
        std::deque<Queued> items;
        std::size_t bytes = 0;
        std::uint64_t skipped = 0;
        std::size_t max_items = 0;
        std::size_t max_bytes = 0;
        bool note_skipped = false;  // tell the page how many were dropped
    };
    using ChannelKey = std::pair<std::string, std::string>;
    using KeyView = std::pair<std::string_view, std::string_view>;
    // Looks a channel up by views, so a line needs no key of its own.
    struct KeyLess {
        using is_transparent = void;
        static KeyView view(const ChannelKey& key) { return {key.first, key.second}; }
        static KeyView view(const KeyView& key) { return key; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return view(a) < view(b);
        }
    };
    using Channels = std::map<ChannelKey, Channel, KeyLess>;

    Channel& channel(std::string_view event, std::string_view id);
    void add(Channel& channel, Queued item);
    Queued* oldest(Channels::iterator* from);

    BacklogLimits m_limits;
    std::deque<Queued> m_fixed;
    Channels m_channels;
    std::uint64_t m_next_seq = 0;
};

}  // namespace tw::shell
