// Native library extraction: copies the shared libraries out of a natives jar, flat, into a
// version's natives folder, where the game's native library path points.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace tw::mc_install {

// True for entry names the game loads as native libraries: ending in ".dylib", ".so",
// ".dll" or ".jnilib", letter case ignored.
bool is_native_library_name(std::string_view name);

// Extracts every native library entry of `jar` into `natives_dir` (which must exist) under
// its bare file name, keeping the stored letter case; entries under "META-INF/" (exact
// case) and folders are skipped, and a later entry with the same file name wins. Each file
// is written beside its final name and renamed over it, so a game that has the old file
// mapped keeps running. Errors: "open native {jar}: {}", "zip native {jar}: {}",
// "zip entry {index}: {}" (an encrypted entry fails here), "bad native name {name}",
// "read native {name}: {}", "write native {target}: {}".
Status extract_natives_jar(const std::filesystem::path& jar,
                           const std::filesystem::path& natives_dir);

// extract_natives_jar for each jar in order on the blocking pool, stopping at the first
// failure (whose text is returned unchanged). A failure of the pool itself gives
// "natives task join: {}".
Status extract_natives(const std::vector<std::filesystem::path>& jars,
                       const std::filesystem::path& natives_dir);

}  // namespace tw::mc_install
