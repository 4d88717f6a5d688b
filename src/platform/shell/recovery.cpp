#include "platform/shell/recovery.h"

namespace tw::shell {

std::string_view restore_key(WebProcessEnd end) {
    switch (end) {
        case WebProcessEnd::Crashed: return "crashed";
        case WebProcessEnd::ExceededMemoryLimit: return "memory";
        case WebProcessEnd::EndedOnRequest: return "ended";
    }
    return "crashed";
}

std::string_view end_in_words(WebProcessEnd end) {
    switch (end) {
        case WebProcessEnd::Crashed: return "stopped unexpectedly";
        case WebProcessEnd::ExceededMemoryLimit: return "was stopped for using too much memory";
        case WebProcessEnd::EndedOnRequest: return "was shut down on request";
    }
    return "stopped unexpectedly";
}

std::string restore_url(std::string_view page_url, WebProcessEnd end) {
    // The page is always loaded from its plain address; a query or fragment it carried is
    // the old page's, not something to bring back.
    std::string base(page_url.substr(0, page_url.find_first_of("?#")));
    return base + "?restored=" + std::string(restore_key(end));
}

bool EndHistory::note_end(Clock::time_point now) {
    while (!m_ends.empty() && now - m_ends.front() >= kEndWindow) m_ends.pop_front();
    m_ends.push_back(now);
    if (m_ends.size() < kEndsBeforeGivingUp) return false;
    // Bounded: only the latest ends can still count.
    while (m_ends.size() > kEndsBeforeGivingUp) m_ends.pop_front();
    return true;
}

}  // namespace tw::shell
