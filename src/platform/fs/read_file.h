// Reads a whole file into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/core/result.h"

namespace tw::fs {

// Far above any metadata file the launcher keeps (version JSONs, asset indexes, profiles).
inline constexpr std::uint64_t kMaxWholeFileBytes = 64ull << 20;

// The file's bytes. Fails with the system's text alone, e.g. "Is a directory (os error 21)",
// or "File too large (os error 27)" for a file past `limit` (checked as it is read, so a file
// that grows meanwhile is caught too); callers put their own step and path in front.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t limit = kMaxWholeFileBytes);

}  // namespace tw::fs
