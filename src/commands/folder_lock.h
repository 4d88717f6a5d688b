// One holder per instance folder, across launcher processes and launcher restarts: a lock
// on "<instance>/.tarnwick/game.lock" that a launch takes before it prepares the game and
// hands to the game process itself, so that a game that outlives its launcher still holds
// its folder. The file also records who holds it, so that the next launcher can show such a
// game as running and stop it. The lock belongs to the open file, not to a process: it ends
// when the last process holding the file open ends, and nothing stale is ever left behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/result.h"

namespace tw::commands {

// The game that holds a folder: its session id and its process, named by id and start time.
struct RecordedGame {
    std::string session_id;
    pid_t pid = 0;
    std::uint64_t start_time = 0;

    bool operator==(const RecordedGame&) const = default;
};

// Who holds a folder's lock, as its record says.
struct FolderHolder {
    enum class Kind {
        Preparing,  // a launch that has not started its game yet (or a record not readable)
        Game,       // a started game; `game` is set
    };
    Kind kind = Kind::Preparing;
    std::optional<RecordedGame> game;
};

// A held lock of one instance folder. Move-only; dropping it releases this holder's share
// (a game started with its descriptor keeps the lock until it ends).
class FolderLock {
public:
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

    // The open lock file, close-on-exec; a game started with it inherited shares the lock.
    int descriptor() const { return m_fd; }

    // Records the started game that now shares the lock. Fails with the write's error
    // text; the lock stays held either way.
    Status record_game(const RecordedGame& game);

private:
    friend Result<std::optional<FolderLock>> try_lock_folder(const std::filesystem::path& instance);
    explicit FolderLock(int fd) : m_fd(fd) {}
    Status write_record(const std::string& text);

    int m_fd = -1;
};

// The lock file under the instance folder.
std::filesystem::path folder_lock_path(const std::filesystem::path& instance);

// Takes the folder's lock without waiting, creating ".tarnwick/" and the lock file when
// absent; the record starts empty (Preparing). None when another holder has it (here or in
// another launcher). Errors: "lock instance folder: {os error}" (also when ".tarnwick" or
// the lock file is a symbolic link or not of the expected type).
Result<std::optional<FolderLock>> try_lock_folder(const std::filesystem::path& instance);

// Who holds the folder now; none when nobody does (no lock file, or one left by a holder
// that has ended). Changes nothing and takes no lock.
std::optional<FolderHolder> folder_holder(const std::filesystem::path& instance);

// The refusal text of an install or update into a folder that is held.
std::string folder_in_use_for_install_text(const std::filesystem::path& instance);

// Fails with that text when a game holds the folder or a launch in it is preparing its game
// (in this launcher or another); a folder without a lock file is free. Changes nothing.
Status check_no_game_runs(const std::filesystem::path& instance);

}  // namespace tw::commands
