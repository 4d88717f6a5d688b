/*
 * Measures free space and decides whether a job's remaining bytes fit above a reserve. SpaceWatch
 * expects check_before ahead of the first write, written after each piece and finished after each
 * complete file, which moves the partial count into the done count.
 */
#include "install/disk_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/os_error.h"

namespace tw::install {
namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kCheckEvery = kMiB;

}  // namespace

Result<std::uint64_t> free_bytes(const std::filesystem::path& path) {
    std::filesystem::path probe = path;
    for (;;) {
        struct statvfs st {};
        // f_bavail counts blocks of f_frsize bytes, and both are widened before multiplying so
        // that the product is not cut to a narrower type.
        if (::statvfs(probe.c_str(), &st) == 0)
            return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
        // Only a missing path climbs: "/a/b" tries "/a", then "/". Any other error, or no parent
        // left, ends the search.
        if (errno != ENOENT || !probe.has_relative_path() || probe.parent_path() == probe)
            return fail("statvfs " + probe.string() + ": " + os_error_text(errno));
        probe = probe.parent_path();
    }
}

std::string not_enough_space_text(const std::string& what, std::uint64_t needed, std::uint64_t free_above_reserve) {
    const std::uint64_t needed_mb = needed / kMiB + (needed % kMiB != 0 ? 1 : 0);
    return "Not enough disk space: " + what + " needs " + std::to_string(needed_mb) + " MB, " +
           std::to_string(free_above_reserve / kMiB) + " MB free";
}

SpaceWatch::SpaceWatch(std::filesystem::path probe, std::string what, std::uint64_t needed, std::uint64_t reserve)
    : m_probe(std::move(probe)), m_what(std::move(what)), m_needed(needed), m_reserve(reserve) {}

Status SpaceWatch::check_before() const {
    auto free = free_bytes(m_probe);
    // A file system that cannot say is not in the way: the writes themselves still report
    // a full disk.
    if (!free.ok()) return ok_status();
    // Clamped at 0, since an unsigned difference would wrap to a huge value.
    const std::uint64_t above = *free > m_reserve ? *free - m_reserve : 0;
    if (m_needed <= above) return ok_status();
    return fail(not_enough_space_text(m_what, m_needed, above));
}

Status SpaceWatch::written(std::uint64_t bytes) {
    m_partial += bytes;
    m_since_check += bytes;
    if (m_since_check < kCheckEvery) return ok_status();
    // Reset to zero, so a single 5 MiB piece causes one check, not five.
    m_since_check = 0;
    auto free = free_bytes(m_probe);
    if (!free.ok() || *free >= m_reserve) return ok_status();
    // The partial file is removed when the job stops: its space is free again then.
    const std::uint64_t free_after = *free + m_partial;
    const std::uint64_t above = free_after > m_reserve ? free_after - m_reserve : 0;
    // With 100 MiB needed, 60 done and 10 partial, 40 are left; a partial file already at 50
    // raises that to 50.
    const std::uint64_t left = std::max(m_needed > m_done ? m_needed - m_done : 0, m_partial);
    return fail(not_enough_space_text(m_what, left, above));
}

void SpaceWatch::finished() {
    m_done += m_partial;
    m_partial = 0;
}

}  // namespace tw::install
