// One holder per instance folder, across launcher processes and launcher restarts: a lock
// on "<instance>/.tarnwick/game.lock" that a launch takes before it prepares the game and
// hands to the game process itself, so that a game that outlives its launcher still holds
// its folder. An install or update takes the same lock for its whole run, so that a game and
// an update never share a folder. The file also records who holds it (a game, an install),
// so that the next launcher can show such a game as running and stop it, and a refusal can
// say why. The lock belongs to the open file, not to a process: it ends when the last process
// holding the file open ends (a game's descendants that kept its descriptor included), and
// nothing stale is ever left behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
        Install,    // an install or update of the pack; `install_job` is set
    };
    Kind kind = Kind::Preparing;
    std::optional<RecordedGame> game;
    std::string install_job;
};

// A process other than this one that holds a folder's lock through a descriptor it
// inherited (a game, or something the game started that kept the descriptor).
struct HoldingProcess {
    pid_t pid = 0;
    std::uint64_t start_time = 0;
    pid_t group = 0;
    std::string name;  // its command name as /proc gives it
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
    friend Result<std::optional<FolderLock>> try_lock_folder_for_install(const std::filesystem::path& instance,
                                                                         std::string_view job_id);
    explicit FolderLock(int fd) : m_fd(fd) {}
    Status write_record(const std::string& text);

    int m_fd = -1;
};

// The lock file under the instance folder.
std::filesystem::path folder_lock_path(const std::filesystem::path& instance);

// Takes the folder's lock without waiting, creating ".tarnwick/" and the lock file when
// absent; the record starts empty (Preparing). None when another holder has it (here or in
// another launcher). Errors start with "lock instance folder: ": the system's error, or,
// when ".tarnwick" or the lock file is a symbolic link or not a folder / regular file, a text
// naming that path and what to do about it (nothing is followed or changed there).
Result<std::optional<FolderLock>> try_lock_folder(const std::filesystem::path& instance);
// The same, for an install or update: the lock is taken with the job's record already in
// place, so nobody who finds the folder taken ever reads it as a launch preparing. The record
// stays after the release, when nobody reads it.
Result<std::optional<FolderLock>> try_lock_folder_for_install(const std::filesystem::path& instance,
                                                              std::string_view job_id);

// Who holds the folder now; none when nobody does (no lock file, or one left by a holder
// that has ended). Changes nothing and takes no lock.
std::optional<FolderHolder> folder_holder(const std::filesystem::path& instance);

// The processes other than this one that hold the folder's lock (found through /proc: a
// descriptor of the lock file that carries the lock). Empty when the folder is free, held
// only here, or /proc does not show the holder.
std::vector<HoldingProcess> folder_lock_holders(const std::filesystem::path& instance);

// The processes that hold the folder's lock for what `game` started: those of
// folder_lock_holders that began no earlier than the game itself. A launcher that holds its
// share (this one or another, of any version) began before the game it started, and so did
// anything else the game did not start: none of them is ever among these. Empty when the
// folder is free.
std::vector<HoldingProcess> game_lock_holders(const std::filesystem::path& instance, const RecordedGame& game);

// Whether `process` (the same process id and start time) still holds the folder's lock.
// Looks only at that process's descriptors.
bool still_holds_folder(const std::filesystem::path& instance, const HoldingProcess& process);

// When the folder's record names a game that has ended but processes it started still hold
// the folder (as game_lock_holders finds them): "process {pid} ({name})", or "processes "
// and each of them so, joined with ", ". None otherwise.
std::optional<std::string> left_behind_note(const std::filesystem::path& instance);

// "process {pid} ({name})", or "processes " and each of them so, joined with ", ".
std::string describe_holders(const std::vector<HoldingProcess>& holders);

// The refusal text of an install or update into a folder that a game holds.
std::string folder_in_use_for_install_text(const std::filesystem::path& instance);

// The refusal text of an install or update into a folder held as the folder's record says:
// by a game (the text above), by a process a game left behind (naming it), or by another
// install or update.
std::string folder_busy_for_install_text(const std::filesystem::path& instance);

// Fails with folder_busy_for_install_text when anything holds the folder (a game, a launch
// preparing its game, an install; in this launcher or another); a folder without a lock
// file is free. Changes nothing.
Status check_no_game_runs(const std::filesystem::path& instance);

// Holds the folder for an install or update of job `job_id` until the lock is dropped: no
// game starts in it meanwhile (here or in another launcher). While another install or
// update holds it (here or in another launcher), waits for that one's end, so two jobs of
// one pack run one after the other; fails with "cancelled" when `cancelled` answers true
// meanwhile. Refused with folder_busy_for_install_text while anything else holds it (a game,
// what a game left behind, a launch preparing its game). The folder must exist.
Result<FolderLock> hold_folder_for_install(const std::filesystem::path& instance, std::string_view job_id,
                                           const std::function<bool()>& cancelled = {});

}  // namespace tw::commands
