// The account cache mc-auth.json in the launcher's data folder: the one place the linked
// account lives between runs. It holds the game token and the Microsoft refresh token, so it
// is its owner's alone (mode 0600, also when it existed before) and is only ever replaced
// whole: written to a temporary file beside it and renamed into place, one save at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "auth/profile.h"
#include "platform/core/result.h"

namespace tw::auth {

// The cache's size limit: a larger file reads as no account.
inline constexpr std::uintmax_t kMaxCacheBytes = 1 << 20;

// "<launcher data dir>/mc-auth.json", looked up anew on every call. Touches nothing on disk.
std::filesystem::path cache_path();

// The cached account, or none when the file is missing, unreadable, too large or not a
// valid record. Never fails.
std::optional<McProfile> load_cache(const std::filesystem::path& path);

// Replaces the file with `profile` in the pretty layout, mode 0600, creating the folder when
// missing. Errors: "mkdir auth cache: {os error}", "write auth cache: {what failed}"; after a
// failure the file is as it was.
Status save_cache(const McProfile& profile, const std::filesystem::path& path);

// Deletes the file; every failure (no such file included) is ignored.
void clear_cache(const std::filesystem::path& path);

}  // namespace tw::auth
