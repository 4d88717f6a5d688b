// The web process's memory bound follows the machine: a quarter of its memory, never so low
// that an idle window sits above the engine's first threshold, and on large machines no looser
// than the engine's own thresholds. The engine's kill is set, far above ordinary use and
// within the machine.
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/shell/memory_pressure.h"

namespace tw::shell {
namespace {

TEST(WebMemoryPressure, the_limit_is_a_quarter_of_the_machine_within_its_bounds) {
    constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
    struct Case {
        std::uint64_t total;
        unsigned limit_mib;
        const char* why;
    };
    const Case cases[] = {
        {0, 1024, "memory that could not be read keeps the smallest bound"},
        {2 * GiB, 1024, "a small machine: the floor, above an idle window"},
        {6 * GiB, 1536, "a quarter"},
        {8 * GiB, 2048, "exactly the ceiling"},
        {64 * GiB, 2048, "a large machine: thresholds no looser than the engine's own"},
    };
    for (const auto& c : cases) {
        const auto bound = web_memory_pressure(c.total);
        EXPECT_EQ(bound.limit_mib, c.limit_mib) << c.why;
        // What the engine accepts: 0 < conservative < strict < 1.
        EXPECT_GT(bound.conservative, 0) << c.why;
        EXPECT_LT(bound.conservative, bound.strict) << c.why;
        EXPECT_LT(bound.strict, 1) << c.why;
        // An idle window's web process under software rendering (about half a GiB) is below
        // the first threshold, so nothing is purged on every poll.
        EXPECT_GE(bound.limit_mib * bound.conservative, 512) << c.why;
        // The engine's default on a large machine starts at a third of 3 GiB.
        EXPECT_LE(bound.limit_mib * bound.conservative, 1024) << c.why;
    }
}

TEST(WebMemoryPressure, the_engine_kills_the_web_process_only_far_above_ordinary_use) {
    constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
    struct Case {
        std::uint64_t total;
        double kill_gib;
        const char* why;
    };
    const Case cases[] = {
        {0, 2, "memory that could not be read: twice the smallest limit"},
        {2 * GiB, 2, "a small machine: twice its limit, above what a session takes"},
        {4 * GiB, 3, "three quarters of the machine"},
        {8 * GiB, 6, "above the engine's own 4 GiB for a window in the background"},
        {64 * GiB, 48, "a large machine: three quarters"},
    };
    for (const auto& c : cases) {
        const auto bound = web_memory_pressure(c.total);
        // Left at 0 the engine falls back to its own kill rule: it is always set here.
        EXPECT_GT(bound.kill, bound.strict) << "the engine refuses a kill at or below the strict threshold: " << c.why;
        EXPECT_DOUBLE_EQ(bound.limit_mib * bound.kill / 1024.0, c.kill_gib) << c.why;
        // A long session of ordinary use stays under 2 GiB.
        EXPECT_GE(bound.limit_mib * bound.kill, 2048) << c.why;
    }
}

}  // namespace
}  // namespace tw::shell
