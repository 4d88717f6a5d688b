// Free space on the file system that receives an instance's files, measured before a job
// writes anything and watched while it writes, so that a full disk stops the job with a
// clear text rather than a half-written instance.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/core/result.h"

namespace tw::install {

// What a job leaves free for the rest of the system unless told otherwise.
inline constexpr std::uint64_t kDefaultDiskReserve = 256ull << 20;

// Bytes available to this user on the file system holding `path` (statvfs); the nearest
// existing folder above `path` stands for a path that does not exist yet.
Result<std::uint64_t> free_bytes(const std::filesystem::path& path);

// "Not enough disk space: {what} needs {N} MB, {M} MB free": N the needed bytes in MiB
// rounded up, M the bytes above the reserve in MiB rounded down.
std::string not_enough_space_text(const std::string& what, std::uint64_t needed, std::uint64_t free_above_reserve);

class SpaceWatch {
public:
    // `probe`: a path on the file system written to; `what`: the name in the text;
    // `needed`: the bytes the job has left to write (files already in place not counted).
    SpaceWatch(std::filesystem::path probe, std::string what, std::uint64_t needed, std::uint64_t reserve);

    // Before writing: the needed bytes and the reserve must fit in the free space.
    Status check_before() const;

    // While writing a file: called with each written piece's size; looks at the file system
    // once per MiB written and fails with the text above once the free space falls under
    // the reserve (another program filled the disk, or a declared size lied). The text then
    // gives what is left to write (at least what this file has already shown) and the space
    // that is free once the job's own partial file is gone.
    Status written(std::uint64_t bytes);

    // The file being written is complete and in place.
    void finished();

private:
    std::filesystem::path m_probe;
    std::string m_what;
    std::uint64_t m_needed;
    std::uint64_t m_reserve;
    std::uint64_t m_since_check = 0;
    std::uint64_t m_done = 0;     // bytes of files complete
    std::uint64_t m_partial = 0;  // bytes of the file being written
};

}  // namespace tw::install
