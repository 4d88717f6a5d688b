// The one checked join for paths built from outside text (downloaded documents, modpacks,
// an instance's metadata, bridge arguments). `root / rel` with std::filesystem would let an
// absolute `rel` silently replace the root; this never leaves the root lexically.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace tw::fs {

// `root` joined with the relative path `rel`. Refused, with an error text that names `rel`:
// an absolute `rel`, any ".." component, a NUL byte, and a `rel` that names the root itself
// ("", ".", "./", "//" ...). Empty and "." components inside `rel` are dropped. Symbolic
// links are not followed or checked; callers that need it resolve the result themselves.
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view rel);

// The same for a path object (its native bytes are checked).
Result<std::filesystem::path> safe_join(const std::filesystem::path& root,
                                        const std::filesystem::path& rel);

// Text arguments pick the text overload (a string converts to both a path and a view).
inline Result<std::filesystem::path> safe_join(const std::filesystem::path& root,
                                               const std::string& rel) {
    return safe_join(root, std::string_view(rel));
}
inline Result<std::filesystem::path> safe_join(const std::filesystem::path& root, const char* rel) {
    return safe_join(root, std::string_view(rel));
}

// True when `rel` passes safe_join's checks.
bool is_safe_relative(std::string_view rel);

}  // namespace tw::fs
