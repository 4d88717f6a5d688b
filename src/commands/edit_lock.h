// Edits of an instance folder (the editor's additions and removals) and an install or update
// of the same folder never overlap, here or in another launcher: both take an exclusive lock
// of the instance folder itself (flock), apart from the folder lock of ".tarnwick/game.lock",
// which a running game holds and an edit must not wait for. An install or update holds it for
// its whole job, an edit only while it writes, so an edit is refused while an install runs and
// an install waits for an edit to end. Like the folder lock, it belongs to the open folder and
// ends with the last process holding it, so nothing stale is left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/result.h"

namespace tw::commands {

// A held edit lock of one instance folder. Move-only; dropping it lets the next holder in.
class EditLock {
public:
    EditLock(EditLock&& other) noexcept;
    EditLock& operator=(EditLock&&) = delete;
    EditLock(const EditLock&) = delete;
    ~EditLock();

private:
    friend Result<std::optional<EditLock>> try_lock_edits(const std::filesystem::path& instance);
    explicit EditLock(int fd) : m_fd(fd) {}

    int m_fd = -1;
};

// Takes the folder's edit lock without waiting. None while another holder has it. A file
// system without such locks gives a lock that holds nothing, so edits still work there.
// Error: "lock instance folder: {os error}" (the folder cannot be opened).
Result<std::optional<EditLock>> try_lock_edits(const std::filesystem::path& instance);

// The refusal of an edit while an install or update holds the folder, naming the instance as
// Play's refusal does.
std::string edit_during_install_text(const std::filesystem::path& instance);

// Fails with edit_during_install_text when the folder's record names an install or update as
// its holder. Changes nothing and takes no lock: a cheap look before an edit's download.
Status check_no_install_runs(const std::filesystem::path& instance);

// For an edit: holds the folder against installs and updates while the edit writes. Refused
// with edit_during_install_text while one holds the folder; while another launcher's edit holds
// it, waits a little for its end (an edit writes for milliseconds), then is refused the same way.
Result<EditLock> hold_folder_for_edit(const std::filesystem::path& instance);

// For an install or update that holds the folder already: waits for an edit that is writing to
// end, then holds the folder against edits until the lock is dropped. Fails with "cancelled"
// when `cancelled` answers true meanwhile.
Result<EditLock> hold_folder_against_edits(const std::filesystem::path& instance,
                                           const std::function<bool()>& cancelled = {});

}  // namespace tw::commands
