#include "commands/edit_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "commands/folder_lock.h"
#include "platform/core/os_error.h"
#include "platform/text/utf8.h"

namespace tw::commands {

namespace fs = std::filesystem;

namespace {

// How often a waiting edit or install looks again, and how long an edit waits for another
// launcher's edit before it gives up.
constexpr std::chrono::milliseconds kWaitStep{20};
constexpr std::chrono::seconds kEditWaitLimit{5};

bool install_holds(const fs::path& instance) {
    const auto holder = folder_holder(instance);
    return holder && holder->kind == FolderHolder::Kind::Install;
}

}  // namespace

EditLock::EditLock(EditLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

EditLock::~EditLock() {
    if (m_fd >= 0) ::close(m_fd);
}

Result<std::optional<EditLock>> try_lock_edits(const fs::path& instance) {
    // The folder itself, read-only and close-on-exec: no game or installer inherits it.
    const int fd = ::open(instance.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail("lock instance folder: " + os_error_text(errno));
    EditLock lock(fd);
    int rc = 0;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return std::optional<EditLock>(std::move(lock));
    if (errno == EWOULDBLOCK) return std::optional<EditLock>{};
    // NB: a network file system may refuse locks on a folder (EBADF, ENOLCK, EOPNOTSUPP).
    // Edits there go on as they did before this lock existed, still refused by the record
    // of an install.
    return std::optional<EditLock>(EditLock(-1));
}

std::string edit_during_install_text(const fs::path& instance) {
    return "Instance \"" + text::lossy_path_text(instance.filename()) +
           "\" is being installed or updated — add or remove mods once that has finished.";
}

Status check_no_install_runs(const fs::path& instance) {
    if (install_holds(instance)) return fail(edit_during_install_text(instance));
    return ok_status();
}

Result<EditLock> hold_folder_for_edit(const fs::path& instance) {
    const auto give_up = std::chrono::steady_clock::now() + kEditWaitLimit;
    for (;;) {
        TW_TRY(lock, try_lock_edits(instance));
        if (lock) {
            // Without a lock (see try_lock_edits) the record is all there is to go by.
            if (install_holds(instance)) return fail(edit_during_install_text(instance));
            return std::move(*lock);
        }
        // An install records itself before it takes this lock; anything else holding it is
        // another launcher's edit, or an install between its two locks.
        if (install_holds(instance) || std::chrono::steady_clock::now() >= give_up)
            return fail(edit_during_install_text(instance));
        std::this_thread::sleep_for(kWaitStep);
    }
}

Result<EditLock> hold_folder_against_edits(const fs::path& instance, const std::function<bool()>& cancelled) {
    for (;;) {
        TW_TRY(lock, try_lock_edits(instance));
        if (lock) return std::move(*lock);
        if (cancelled && cancelled()) return fail("cancelled");
        // NB: polled rather than waited on, so that a cancel reaches a job that waits.
        std::this_thread::sleep_for(kWaitStep);
    }
}

}  // namespace tw::commands
