// Small text helpers shared by the installation steps (internal to the module).
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/text/utf8.h"
#include "platform/core/os_error.h"

namespace tw::mc_install::detail {

// "No such file or directory (os error 2)": the system's text and its number.
using tw::os_error_text;

// A path as the user sees it: its bytes with invalid UTF-8 replaced.
inline std::string shown(const std::filesystem::path& path) { return text::lossy_path_text(path); }

// The cause part of a fs::AtomicFile error ("<step> <dest>: <cause>"), so a caller can put
// its own step name in front.
inline std::string cause_after_path(const std::string& error, const std::filesystem::path& dest) {
    const std::string marker = shown(dest) + ": ";
    auto at = error.find(marker);
    return at == std::string::npos ? error : error.substr(at + marker.size());
}

// Creates a folder with its parents; the error is the system's text.
inline std::error_code make_dirs(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return ec;
}

// True when the file system has an entry at `path` (following links), as a plain stat.
bool has_metadata(const std::filesystem::path& path);

}  // namespace tw::mc_install::detail
