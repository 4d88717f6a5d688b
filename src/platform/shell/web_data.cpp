// The web view's data folder: local storage (with the hosting panel's token), cookies and
// caches, readable by the user alone.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/core/os_error.h"
#include "platform/dirs/dirs.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/web_store.h"

namespace tw::shell::detail {

namespace fs = std::filesystem;

namespace {

// Where the engine puts the application's local storage below its data folder, with the
// longest of its journal names. A data folder whose path leaves no room for this is not usable.
constexpr std::size_t kEngineStoreTail =
    std::char_traits<char>::length("/localstorage/tarnwick_localhost_0.localstorage-journal");

// A folder of the user's: created 0700 when missing; a link the user made is followed when it
// leads to a folder they own, and the mode goes on that folder.
Status make_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail(os_error_text(errno));
    if (S_ISLNK(st.st_mode)) {
        if (::stat(dir.c_str(), &st) != 0) return fail("it is a link that leads nowhere: " + os_error_text(errno));
        if (!S_ISDIR(st.st_mode)) return fail("it is a link to something that is not a folder");
        if (st.st_uid != ::getuid()) return fail("it is a link to a folder of another user");
    } else if (!S_ISDIR(st.st_mode)) {
        return fail("it is not a folder");
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return fail(os_error_text(errno));
    return ok_status();
}

WebData not_kept(const fs::path& folder, std::string cause) {
    std::fprintf(stderr, "web view storage is not kept in this run: %s: %s\n", folder.c_str(), cause.c_str());
    return WebData{.root = std::nullopt,
                   .notice = {.kind = StoreNotice::Kind::NotKept, .path = folder, .cause = std::move(cause)}};
}

std::size_t longest_database_path() {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    return vfs ? static_cast<std::size_t>(vfs->mxPathname) : 512;
}

}  // namespace

void make_private(const fs::path& root) {
    std::error_code ec;
    // Links inside are neither followed nor changed: only what lies in the folder itself.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700) ::chmod(it->path().c_str(), 0700);
        if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600) ::chmod(it->path().c_str(), 0600);
    }
}

WebData prepare_web_data() {
    const fs::path base = dirs::launcher_data_dir();
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return not_kept(base, os_error_text(ec));
    if (!fs::is_directory(base, ec)) return not_kept(base, "it is not a folder");
    const fs::path root = base / "webview";
    if (Status made = make_private_dir(root); !made.ok()) return not_kept(root, made.error());
    for (const char* sub : {"data", "cache", kLastGoodFolder}) {
        if (Status made = make_private_dir(root / sub); !made.ok()) return not_kept(root / sub, made.error());
    }
    if ((root / "data").string().size() + kEngineStoreTail > longest_database_path())
        return not_kept(root / "data", "its path is too long for the stored settings");
    // A probe that the engine will be able to write there: a read-only data home passes the
    // folder checks above when the folders already exist.
    if (::access((root / "data").c_str(), W_OK | X_OK) != 0) return not_kept(root / "data", os_error_text(errno));

    // Files written before the folder was made private (or by an older build) are fixed too;
    // a linked folder inside is walked on its own, since the walk does not follow links.
    make_private(root);
    for (const char* sub : {"data", "cache", kLastGoodFolder}) {
        if (fs::is_symlink(root / sub, ec)) make_private(root / sub);
    }

    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    StoreKeeping kept = keep_local_storage(root, now);
    for (const auto& note : kept.notes) std::fprintf(stderr, "web view storage: %s\n", note.c_str());
    if (kept.keep_engine_away) return WebData{.root = std::nullopt, .notice = kept.notice};
    return WebData{.root = root, .notice = kept.notice};
}

}  // namespace tw::shell::detail
