#include "auth/cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/core/os_error.h"
#include "platform/dirs/dirs.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/read_file.h"

namespace tw::auth {
namespace {

constexpr mode_t kOwnerOnly = 0600;

// Saves and deletes take turns: two sign-ins finishing together each replace the file whole,
// one after the other, and never race on the temporary file or the rename.
std::mutex& cache_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::filesystem::path cache_path() { return dirs::launcher_data_dir() / "mc-auth.json"; }

std::optional<McProfile> load_cache(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxCacheBytes) return std::nullopt;
    auto bytes = fs::read_whole_file(path);
    if (!bytes.ok() || bytes->size() > kMaxCacheBytes) return std::nullopt;
    auto profile = read_profile(*bytes);
    if (!profile.ok()) return std::nullopt;
    return std::move(profile).value();
}

Status save_cache(const McProfile& profile, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail("mkdir auth cache: " + os_error_text(ec));

    const std::string text = cache_text(profile);
    std::lock_guard guard(cache_lock());
    auto file = fs::AtomicFile::create(path, kOwnerOnly);
    if (!file.ok()) return fail("write auth cache: " + file.error());
    // The creation mode passes through the umask; set the bits outright so the file is
    // exactly the owner's, whatever the umask and whatever mode an older file had.
    if (::chmod(file->temp_path().c_str(), kOwnerOnly) != 0)
        return fail("write auth cache: chmod " + file->temp_path().string() + ": " + os_error_text(errno));
    auto written = file->write(text);
    if (!written.ok()) return fail("write auth cache: " + written.error());
    auto committed = file->commit();
    if (!committed.ok()) return fail("write auth cache: " + committed.error());
    return ok_status();
}

void clear_cache(const std::filesystem::path& path) {
    std::lock_guard guard(cache_lock());
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace tw::auth
