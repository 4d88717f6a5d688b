/*
 * Checks that emit_progress turns its arguments into one "launch:install" event, with fixed key
 * order, full-range counters and valid UTF-8 text.
 */
#include "mc_install/progress.h"

#include <gtest/gtest.h>

namespace tw::mc_install {
namespace {

TEST(Progress, the_payload_carries_five_keys_in_order_under_launch_install) {
    RecordingEventSink sink;
    // The total is the largest unsigned 64-bit value; a signed or floating-point step on the way
    // would change the printed digits.
    emit_progress(sink, "pack.1", "libraries", 3, 18446744073709551615ull, "org/lwjgl/lwjgl.jar");
    auto events = sink.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "launch:install");
    EXPECT_EQ(events[0].payload.dump(),
              R"({"sessionId":"pack.1","phase":"libraries","current":3,"total":18446744073709551615,)"
              R"("detail":"org/lwjgl/lwjgl.jar"})")
        << "counters are unsigned 64-bit and keys keep their declared order";
}

TEST(Progress, names_from_documents_that_are_not_utf8_are_sent_with_replacement_characters) {
    RecordingEventSink sink;
    // The byte 0xFF never occurs in UTF-8, so U+FFFD replaces it.
    emit_progress(sink, "s", "assets", 25, 50, "sounds/\xff.ogg");
    auto events = sink.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["detail"], "sounds/\xEF\xBF\xBD.ogg");
    EXPECT_NO_THROW((void)events[0].payload.dump()) << "the shell can always serialise it";
}

}  // namespace
}  // namespace tw::mc_install
