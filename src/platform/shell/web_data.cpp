// The web view's data folder: local storage (with the hosting panel's token), cookies and
// caches, readable by the user alone.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "platform/dirs/dirs.h"
#include "platform/shell/shell_internal.h"

namespace tw::shell::detail {

namespace fs = std::filesystem;

namespace {

Status make_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("create web view data folder " + dir.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("web view data folder " + dir.string() + " is not a folder");
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return fail("restrict web view data folder " + dir.string() + ": " + std::strerror(errno));
    return ok_status();
}

}  // namespace

void make_private(const fs::path& root) {
    std::error_code ec;
    // Links are neither followed nor changed: only what lies in the folder itself.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700) ::chmod(it->path().c_str(), 0700);
        if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600) ::chmod(it->path().c_str(), 0600);
    }
}

Result<fs::path> prepare_web_data_dir() {
    fs::path base = dirs::launcher_data_dir();
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return fail("create launcher data folder " + base.string() + ": " + ec.message());
    fs::path root = base / "webview";
    TW_CHECK(make_private_dir(root));
    TW_CHECK(make_private_dir(root / "data"));
    TW_CHECK(make_private_dir(root / "cache"));
    // Files written before the folder was made private (or by an older build) are fixed too.
    make_private(root);
    return root;
}

}  // namespace tw::shell::detail
