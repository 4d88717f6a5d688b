// The queue of events on their way to the page, without a window: console lines wait raw
// within their bounds, are encoded when taken, and keep their order with the other events.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell/event_backlog.h"

namespace tw::shell {
namespace {

using Json = nlohmann::ordered_json;

// The page's view of a taken event: its name and payload, read back from the script text.
struct Seen {
    std::string name;
    Json payload;
};

// Drains the backlog batch by batch and decodes each item the way the page would, so the tests
// compare what arrives and not what was pushed. The default budget is 1 MiB a batch.
std::vector<Seen> take_all(EventBacklog& backlog, std::size_t batch_bytes = 1u << 20) {
    std::vector<Seen> out;
    while (!backlog.empty()) {
        auto batch = backlog.take(batch_bytes);
        EXPECT_FALSE(batch.empty()) << "a waiting event is always taken";
        // EXPECT_FALSE only records the failure, so without this break an empty batch from a
        // backlog that still holds events would loop forever.
        if (batch.empty()) break;
        for (auto& item : batch) {
            // The encoded text must parse as a JSON array of name and payload. The parse throws on
            // malformed UTF-8, so a raw byte that slipped through unreplaced would fail the test
            // here.
            auto parsed = Json::parse(item.encode());
            out.push_back({parsed[0].get<std::string>(), parsed[1]});
        }
    }
    return out;
}

// Must match the backlog's own note word for word, including the singular: 1 gives "1 line", 9901
// gives "9901 lines".
std::string note(std::uint64_t skipped) {
    return std::to_string(skipped) + (skipped == 1 ? " line" : " lines") +
           " of output skipped: the game wrote faster than the console can show";
}

// Queues an event whose script text is made up front, unlike push_line, which hands over raw
// bytes.
void push_encoded(EventBacklog& backlog, const std::string& event, const Json& payload) {
    backlog.push(event, payload, script_entry(event, payload));
}

TEST(EventBacklog, raw_lines_are_encoded_on_delivery_with_invalid_bytes_replaced) {
    struct Case {
        std::string bytes;
        std::string shown;
        const char* why;
    };
    // The cut case holds the first two bytes of a three-byte sequence and yields one replacement,
    // while \xFF\xFE yields two. The NUL case passes its length, 3 + 1 + 6 = 10, because a plain
    // literal would end at the NUL.
    const std::vector<Case> cases = {
        {"plain", "plain", "valid text passes unchanged"},
        {"bad \xFF\xFE bytes \xC3", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \xEF\xBF\xBD", "each ill-formed piece is one U+FFFD"},
        {"\xE2\x82 cut", "\xEF\xBF\xBD cut", "a cut sequence is one replacement"},
        {"</script> \xE2\x80\xA8", "</script> \xE2\x80\xA8", "script-breaking text arrives as it was"},
        {"", "", "an empty line is a line"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10), "a NUL byte survives"},
    };
    EventBacklog backlog;
    // The session id carries a bad byte as well, so its replacement is checked along with that of
    // the line.
    for (const auto& c : cases) backlog.push_line("launch:line", "s\xFF", "stderr", c.bytes);
    auto seen = take_all(backlog);
    // Has to stop the test on a mismatch, since the loop below indexes seen by the position in
    // cases.
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(seen[i].name, "launch:line") << cases[i].why;
        // Comparing the dumped text pins the order of the keys as well as their values.
        EXPECT_EQ(seen[i].payload.dump(), (Json{{"sessionId", "s\xEF\xBF\xBD"}, {"kind", "stderr"}, {"line", cases[i].shown}}).dump())
            << cases[i].why;
    }
}

TEST(EventBacklog, a_flood_keeps_the_newest_lines_in_order_behind_one_note) {
    EventBacklog backlog(BacklogLimits{.max_lines = 100});
    push_encoded(backlog, "launch:lifecycle", Json{{"sessionId", "s"}, {"status", "started"}, {"pid", 1}});
    // The launcher's own line, emitted encoded, shares the channel with the raw game lines.
    push_encoded(backlog, "launch:line", Json{{"sessionId", "s"}, {"kind", "system"}, {"line", "Launching"}});
    // With "Launching" the session has 10001 lines for 100 places, so 9901 are dropped and the
    // first survivor is number 9900.
    for (int i = 0; i < 10000; ++i) backlog.push_line("launch:line", "s", i % 2 ? "stderr" : "stdout", std::to_string(i));
    push_encoded(backlog, "launch:lifecycle", Json{{"sessionId", "s"}, {"status", "exited"}, {"code", 0}});
    // A smaller budget than the default, as the order must also hold where one batch ends and the
    // next begins.
    auto seen = take_all(backlog, 4096);

    // The start event, the note, 100 lines and the exit event; "Launching" went with the dropped
    // lines although it was pushed encoded.
    ASSERT_EQ(seen.size(), 1u + 1u + 100u + 1u);
    EXPECT_EQ(seen.front().payload["status"], "started");
    EXPECT_EQ(seen[1].payload, (Json{{"sessionId", "s"}, {"kind", "system"}, {"line", note(9901)}}))
        << "one note stands where the dropped lines stood";
    for (int k = 0; k < 100; ++k) {
        const int n = 9900 + k;
        EXPECT_EQ(seen[2 + k].payload, (Json{{"sessionId", "s"}, {"kind", n % 2 ? "stderr" : "stdout"}, {"line", std::to_string(n)}}))
            << "the newest lines, in the order written, each with its kind";
    }
    EXPECT_EQ(seen.back().payload["status"], "exited") << "lifecycle events are never dropped or overtaken";
}

TEST(EventBacklog, the_end_of_a_flooding_game_waits_behind_no_more_lines_than_the_console_shows) {
    // Default limits on purpose: the 500 expected below comes from them.
    EventBacklog backlog;
    for (int i = 0; i < 100000; ++i) backlog.push_line("launch:line", "s", "stdout", std::string(100, 'y'));
    push_encoded(backlog, "launch:lifecycle", Json{{"sessionId", "s"}, {"status", "killed"}});
    auto seen = take_all(backlog);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().payload["status"], "killed");
    // 100000 - 500 = 99500 lines are reported as skipped.
    EXPECT_EQ(seen.front().payload["line"], note(100000 - 500));
    EXPECT_EQ(seen.size(), 1u + 500u + 1u) << "the note, the 500 lines the console keeps, then the end";
}

TEST(EventBacklog, long_lines_are_bounded_by_bytes_and_the_newest_always_stays) {
    // The line limit of 4000 is out of reach for 20 lines, so only the byte limit can cause drops.
    // Three lines of 300 KiB take 900 KiB of the 1024; a fourth would need 1200.
    EventBacklog backlog(BacklogLimits{.max_lines = 4000, .max_line_bytes = 1u << 20});
    const std::string long_line(300u << 10, 'x');
    for (int i = 0; i < 20; ++i) backlog.push_line("launch:line", "s", "stdout", long_line + std::to_string(i));
    const std::string huge(2u << 20, 'y');
    // At 2 MiB this line alone is twice the byte limit. It goes to another session, so the lines
    // of "s" are still counted by themselves.
    backlog.push_line("launch:line", "t", "stdout", huge);
    auto seen = take_all(backlog);

    std::vector<std::string> s_lines;
    for (const auto& e : seen)
        if (e.payload["sessionId"] == "s") s_lines.push_back(e.payload["line"]);
    // Needs the note and at least one line, so that the subtraction below counts the kept lines.
    ASSERT_GE(s_lines.size(), 2u);
    EXPECT_LE(s_lines.size(), 1u + 4u) << "at most 1 MiB of lines waits, plus the note";
    // The skipped count follows from what was kept: with three lines left there are four entries,
    // and the note must say 20 - 3 = 17.
    EXPECT_EQ(s_lines.front(), note(20 - (s_lines.size() - 1)));
    EXPECT_EQ(s_lines.back(), long_line + "19");
    EXPECT_EQ(seen.back().payload["line"], huge) << "a line over the bound still arrives when it is the newest";
}

TEST(EventBacklog, sessions_are_thinned_apart_and_a_note_comes_again_after_a_later_drop) {
    // The limit holds for each session: five lines each against three places drops numbers 0 and 1
    // of both.
    EventBacklog backlog(BacklogLimits{.max_lines = 3});
    for (int i = 0; i < 5; ++i) {
        backlog.push_line("launch:line", "a", "stdout", "a" + std::to_string(i));
        backlog.push_line("launch:line", "b", "stdout", "b" + std::to_string(i));
    }
    std::vector<std::string> lines;
    for (const auto& e : take_all(backlog)) lines.push_back(e.payload["sessionId"].get<std::string>() + ":" + e.payload["line"].get<std::string>());
    // Each note stands directly before the first surviving line of its own session, which is why
    // a2 comes ahead of the note for b.
    EXPECT_EQ(lines, (std::vector<std::string>{"a:" + note(2), "a:a2", "b:" + note(2), "b:b2", "a:a3", "b:b3", "a:a4", "b:b4"}));

    // Four lines for three places drop one. The note must say 1 and not 3, as the two drops told
    // earlier are not counted again.
    for (int i = 0; i < 4; ++i) backlog.push_line("launch:line", "a", "stdout", std::to_string(i));
    lines.clear();
    for (const auto& e : take_all(backlog)) lines.push_back(e.payload["line"]);
    EXPECT_EQ(lines, (std::vector<std::string>{note(1), "1", "2", "3"})) << "each drop is told once";
}

TEST(EventBacklog, a_batch_stops_at_its_byte_budget_but_always_carries_one_event) {
    EventBacklog backlog;
    for (int i = 0; i < 10; ++i) backlog.push_line("launch:line", "s", "stdout", std::string(1000, 'z'));
    // The first event is far over a budget of one byte and is taken all the same; otherwise a long
    // line could never leave the queue.
    EXPECT_EQ(backlog.take(1).size(), 1u);
    // An upper bound only, because names, keys and quotes around each 1000 bytes may leave room
    // for fewer than three.
    EXPECT_LE(backlog.take(3000).size(), 3u);
    backlog.clear();
    EXPECT_TRUE(backlog.empty());
    EXPECT_TRUE(backlog.take(1u << 20).empty());
}

}  // namespace
}  // namespace tw::shell
