// Reads a whole file into memory.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/result.h"

namespace tw::fs {

// The file's bytes. Fails with the system's text alone, e.g. "Is a directory (os error 21)";
// callers put their own step and path in front.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace tw::fs
