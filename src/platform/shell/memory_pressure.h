// How much memory the web process may take before WebKit starts to give memory back, scaled
// to the machine: the engine's default (the machine's memory, at most 3 GiB) lets the web
// process of a small machine grow to a third of all its memory before it releases anything.
#pragma once

#include <cstdint>

namespace tw::shell {

struct WebMemoryPressure {
    unsigned limit_mib = 0;
    // Fractions of the limit: above the first the engine drops what it can rebuild (caches,
    // unused code), above the second it also collects and trims at once.
    double conservative = 0;
    double strict = 0;
};

// A quarter of the machine's memory, kept between 1 GiB and 2 GiB: the web process of an idle
// window (about half a GiB under software rendering) stays below the first threshold, so the
// engine never purges on each of its polls in normal use; from 8 GiB up the thresholds are the
// engine's own (1 and 1.5 GiB), below that they come down with the machine.
inline WebMemoryPressure web_memory_pressure(std::uint64_t total_bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    std::uint64_t limit = total_bytes / 4 / kMiB;
    if (limit < 1024) limit = 1024;
    if (limit > 2048) limit = 2048;
    return {static_cast<unsigned>(limit), 0.5, 0.75};
}

}  // namespace tw::shell
