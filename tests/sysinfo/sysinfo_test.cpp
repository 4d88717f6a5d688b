/*
 * Checks the meminfo parser against fixed texts, then compares the live memory and host name
 * readings with what sysconf and gethostname report.
 */
#include "platform/sysinfo/sysinfo.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(Meminfo, reads_total_and_available_in_bytes) {
    // Both optionals are empty together when no answer is expected. The third text has neither
    // MemAvailable nor MemFree, so available is 0 while total is 42 * 1024 = 43008.
    struct Case {
        std::string text;
        std::optional<std::uint64_t> total;
        std::optional<std::uint64_t> available;
        const char* reason;
    } cases[] = {
        {"MemTotal:       16777216 kB\nMemFree:          100 kB\nMemAvailable:    2048 kB\n",
         16777216ull * 1024, 2048ull * 1024, "available is MemAvailable, not MemFree"},
        {"MemTotal: 1000 kB\nMemFree: 7 kB\n", 1024000, 7 * 1024,
         "an old kernel without MemAvailable falls back to MemFree"},
        {"MemTotalX: 5 kB\nMemTotal:\t42 kB", 42 * 1024, 0,
         "keys match whole; tabs and a missing final line feed are fine"},
        {"MemFree: 7 kB\n", std::nullopt, std::nullopt, "no MemTotal is no answer"},
        {"", std::nullopt, std::nullopt, "empty text"},
    };
    for (const auto& c : cases) {
        auto m = tw::sysinfo::parse_meminfo(c.text);
        ASSERT_EQ(m.has_value(), c.total.has_value()) << c.reason;
        // Reached with no value only when none was expected; the dereferences below need one.
        if (!m) continue;
        EXPECT_EQ(m->total_bytes, *c.total) << c.reason;
        EXPECT_EQ(m->available_bytes, *c.available) << c.reason;
    }
}

TEST(Sysinfo, reports_this_machine) {
    auto m = tw::sysinfo::memory();
    EXPECT_GT(m.total_bytes, 0u);
    EXPECT_LE(m.available_bytes, m.total_bytes);
    long pages = ::sysconf(_SC_PHYS_PAGES);
    // Both sides are cut down to whole MiB before comparing.
    EXPECT_EQ(m.total_bytes / 1024 / 1024, static_cast<std::uint64_t>(pages) * ::sysconf(_SC_PAGESIZE) / 1024 / 1024);

    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name), 0);
    EXPECT_EQ(tw::sysinfo::host_name(), std::string(name));
}

}  // namespace
