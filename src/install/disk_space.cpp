#include "install/disk_space.h"

#include <sys/statvfs.h>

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
        if (::statvfs(probe.c_str(), &st) == 0)
            return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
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

Status SpaceWatch::check_now(bool before) const {
    auto free = free_bytes(m_probe);
    // A file system that cannot say is not in the way: the writes themselves still report
    // a full disk.
    if (!free.ok()) return ok_status();
    const std::uint64_t above = *free > m_reserve ? *free - m_reserve : 0;
    const bool fits = before ? m_needed <= above : *free >= m_reserve;
    if (fits) return ok_status();
    return fail(not_enough_space_text(m_what, m_needed, above));
}

Status SpaceWatch::check_before() const { return check_now(true); }

Status SpaceWatch::written(std::uint64_t bytes) {
    m_since_check += bytes;
    if (m_since_check < kCheckEvery) return ok_status();
    m_since_check = 0;
    return check_now(false);
}

}  // namespace tw::install
