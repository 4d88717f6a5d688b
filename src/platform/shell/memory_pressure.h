// How much memory the web process may take before WebKit starts to give memory back, and
// where the engine gives up on it and kills it, scaled to the machine: the engine's default
// (the machine's memory, at most 3 GiB) lets the web process of a small machine grow to a
// third of all its memory before it releases anything.
#pragma once

#include <cstdint>

namespace tw::shell {

struct WebMemoryPressure {
    unsigned limit_mib = 0;
    // Fractions of the limit: above the first the engine drops what it can rebuild (caches,
    // unused code), above the second it also collects and trims at once.
    double conservative = 0;
    double strict = 0;
    // Where the engine kills the web process, as a fraction of the limit (above 1).
    double kill = 0;
};

// A quarter of the machine's memory, kept between 1 GiB and 2 GiB: the web process of an idle
// window (about half a GiB under software rendering) stays below the first threshold, so the
// engine never purges on each of its polls in normal use; from 8 GiB up the thresholds are the
// engine's own (1 and 1.5 GiB), below that they come down with the machine.
//
// The kill is set, never left to the engine: unset, the engine kills by its own rule, from
// 4 GiB (90 % of a smaller machine) once it counts the window as in the background, as while
// the user plays. Three quarters of the machine's memory (at least twice the limit) is far
// above what a long session of ordinary use takes (well under 2 GiB), so only a page that
// runs away gets there. It stays within the machine rather than out of reach: past it the
// system's out-of-memory killer would choose, and it takes the largest process, which is often
// the game. Either way the window comes back after the web process ends.
inline WebMemoryPressure web_memory_pressure(std::uint64_t total_bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    std::uint64_t limit = total_bytes / 4 / kMiB;
    if (limit < 1024) limit = 1024;
    if (limit > 2048) limit = 2048;
    std::uint64_t kill = total_bytes / 4 * 3 / kMiB;
    if (kill < 2 * limit) kill = 2 * limit;
    return {static_cast<unsigned>(limit), 0.5, 0.75, static_cast<double>(kill) / static_cast<double>(limit)};
}

// glibc's malloc in the web process and its other helpers. Without a GPU the engine draws
// through Mesa's software rasteriser, which takes every buffer of a layer's tiles from
// malloc; each large buffer freed raises glibc's threshold for mapping such buffers on their
// own, so the next ones come from the heaps, and what a busy page (a console flood) freed
// there stays with the process: over a hundred MiB after a few floods, back to the system
// only by a trim. Fixed thresholds (glibc's defaults, no longer raised) map every large buffer
// on its own and give it back when it is freed, and trim a heap's free top at once.
inline constexpr const char* kHelperMallocVariable = "GLIBC_TUNABLES";
inline constexpr const char* kHelperMallocTunables =
    "glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=131072";

}  // namespace tw::shell
