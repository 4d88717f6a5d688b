// How the window comes back when the web engine's web process ends under it (a crash, the
// engine's own memory kill, the system's out-of-memory killer): the page is loaded again once,
// told why, and restores what it can from the back end; when the process keeps ending, a
// native page with the reason and a way to try again takes the page's place instead of an
// endless round of reloads. Nothing here touches the back end: games and installs run on.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tw::shell {

// Why the web process ended, as the engine reports it. A process killed by a signal from
// outside (the out-of-memory killer, a user's kill) is reported as a crash.
enum class WebProcessEnd {
    Crashed,
    ExceededMemoryLimit,
    EndedOnRequest,
};

// The value of the restore address's "restored" parameter: "crashed", "memory" or "ended".
std::string_view restore_key(WebProcessEnd end);

// What happened, in plain words that follow "its web process" ("stopped unexpectedly").
std::string_view end_in_words(WebProcessEnd end);

// The entry page's address with the reason the page was brought back: the page reads it once
// and shows it, and restores the user's tab.
std::string restore_url(std::string_view page_url, WebProcessEnd end);

// How many ends within `kEndWindow` make the shell stop reloading and show its native page.
inline constexpr std::size_t kEndsBeforeGivingUp = 3;
inline constexpr std::chrono::seconds kEndWindow{60};

// The recent ends of the web process, at most kEndsBeforeGivingUp of them.
class EndHistory {
public:
    using Clock = std::chrono::steady_clock;

    // Notes an end at `now`; true when it is the kEndsBeforeGivingUp-th within kEndWindow, so
    // reloading again would only go round.
    bool note_end(Clock::time_point now);
    // Forgets every end (the user asked to try again).
    void clear() { m_ends.clear(); }
    std::size_t recent() const { return m_ends.size(); }

private:
    std::deque<Clock::time_point> m_ends;
};

}  // namespace tw::shell
