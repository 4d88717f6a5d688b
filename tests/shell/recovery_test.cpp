// The rules of bringing the window back after its web process ends: the page is told why in
// its address, and reloading stops once the process has ended three times within a minute.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell/recovery.h"

namespace tw::shell {
namespace {

using namespace std::chrono_literals;

// restore_url gives each end its own word in the "restored" query. The last row starts from an
// address that already carries ?restored=memory#x and must come out with crashed alone, so
// repeated restores do not pile up parameters.
TEST(WebProcessRecovery, the_restore_address_names_the_reason_on_the_plain_entry_page) {
    struct Case {
        const char* page;
        WebProcessEnd end;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {"tarnwick://localhost/index.html", WebProcessEnd::Crashed, "tarnwick://localhost/index.html?restored=crashed",
         "a crash, or a kill from outside"},
        {"tarnwick://localhost/index.html", WebProcessEnd::ExceededMemoryLimit,
         "tarnwick://localhost/index.html?restored=memory", "the engine's memory kill"},
        {"tarnwick://localhost/index.html", WebProcessEnd::EndedOnRequest,
         "tarnwick://localhost/index.html?restored=ended", "ended on request"},
        {"tarnwick://localhost/index.html?restored=memory#x", WebProcessEnd::Crashed,
         "tarnwick://localhost/index.html?restored=crashed", "an older reason or fragment is not carried on"},
    };
    for (const auto& c : cases) EXPECT_EQ(restore_url(c.page, c.end), c.want) << c.why;
}

// The texts are verb phrases with no subject and no full stop, so a caller can set them into a
// sentence of its own.
TEST(WebProcessRecovery, each_reason_reads_as_plain_words) {
    EXPECT_EQ(end_in_words(WebProcessEnd::Crashed), "stopped unexpectedly");
    EXPECT_EQ(end_in_words(WebProcessEnd::ExceededMemoryLimit), "was stopped for using too much memory");
    EXPECT_EQ(end_in_words(WebProcessEnd::EndedOnRequest), "was shut down on request");
}

// An end exactly 60 seconds old no longer counts: with ends at 0, 10 and 60 only two remain. With
// 0, 50, 100 and 105 the last call still sees 50, 100 and 105, which makes three.
TEST(WebProcessRecovery, the_third_end_within_a_minute_stops_the_reloads) {
    // Times are built by hand instead of read from the clock, so no row has to wait. The hour
    // keeps the minute before t0 clear of the clock's zero.
    const auto t0 = EndHistory::Clock::time_point{} + 1h;
    struct Case {
        std::vector<std::chrono::seconds> ends;  // after t0
        bool gives_up;
        const char* why;
    };
    const Case cases[] = {
        {{0s}, false, "one end: reload"},
        {{0s, 10s}, false, "two ends: reload again"},
        {{0s, 10s, 20s}, true, "three within a minute: the native page"},
        {{0s, 10s, 60s}, false, "the first has left the minute when the third comes"},
        {{0s, 50s, 100s, 105s}, true, "the last three fall within a minute"},
        {{0s, 30s, 70s, 140s, 150s}, false, "never three within any minute"},
    };
    for (const auto& c : cases) {
        EndHistory history;
        bool gave_up = false;
        // Each call overwrites the answer, so a row states the verdict after its last end only.
        for (auto at : c.ends) gave_up = history.note_end(t0 + at);
        EXPECT_EQ(gave_up, c.gives_up) << c.why;
        EXPECT_LE(history.recent(), kEndsBeforeGivingUp) << "the history is bounded: " << c.why;
    }
}

// Without clear(), the end at 3 seconds would be at least the third within the minute and would
// give up at once. Afterwards three new ends are needed again, as the last line shows.
TEST(WebProcessRecovery, trying_again_starts_the_count_afresh) {
    const auto t0 = EndHistory::Clock::time_point{} + 1h;
    EndHistory history;
    EXPECT_FALSE(history.note_end(t0));
    EXPECT_FALSE(history.note_end(t0 + 1s));
    EXPECT_TRUE(history.note_end(t0 + 2s));
    history.clear();
    EXPECT_FALSE(history.note_end(t0 + 3s)) << "after Try again one end reloads again";
    EXPECT_FALSE(history.note_end(t0 + 4s));
    EXPECT_TRUE(history.note_end(t0 + 5s));
}

}  // namespace
}  // namespace tw::shell
