// Running games: the registry SESSIONS (session id -> process id and kill request), the
// console line and lifecycle events of a session, the output readers and exit waiter of a
// started game, and the commands running_sessions and kill_instance.
//
// A session id is reserved in SESSIONS when a launch checks it, so two launches of one id
// never both start a game; the reservation becomes the running session once the game has
// started, and the session's waiter removes only its own entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/folder_lock.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"
#include "platform/process/process.h"

namespace tw::launch {

inline constexpr std::string_view kLineEvent = "launch:line";
inline constexpr std::string_view kLifecycleEvent = "launch:lifecycle";

// One element of the running_sessions reply: {"sessionId","pid"}.
struct RunningSessionInfo {
    std::string session_id;
    std::uint32_t pid = 0;

    bool operator==(const RunningSessionInfo&) const = default;
};
nlohmann::ordered_json to_json(const RunningSessionInfo& info);

enum class LogKind { Stdout, Stderr, System };
std::string_view kind_name(LogKind kind);  // "stdout", "stderr", "system"

// Emits launch:line {"sessionId","kind","line"}. Invalid UTF-8 in the line is replaced
// (when the line is delivered); a failed emission is dropped.
void emit_log(EventSink& events, std::string_view session_id, LogKind kind, std::string_view line) noexcept;

// The statuses of launch:lifecycle.
struct Started {
    std::uint32_t pid = 0;
};
struct Exited {
    std::optional<int> code;  // none when a signal ended the game
};
struct Errored {
    std::string message;
};
struct Killed {};
using Lifecycle = std::variant<Started, Exited, Errored, Killed>;

// Emits launch:lifecycle {"sessionId","status", then "pid" | "code" | "message" | nothing}.
void emit_lifecycle(EventSink& events, std::string_view session_id, const Lifecycle& status) noexcept;

// The running sessions (a launch that has not started its game yet is not listed); the
// order is not defined. A session whose game has ended stays listed, with the process id of
// one of them, while processes the game started still hold its folder (the console says so
// once); it ends when none of them holds it any more ("exited" with the game's status) or on
// Stop ("killed"). A launcher holding its share of the folder (this one or another) is never
// taken for such a process. Never fails.
std::vector<RunningSessionInfo> running_sessions();

// Asks the session's game to stop (SIGKILL to it and to the process group it leads, and to
// every other process that holds its folder for it: what the game started and left running
// with its descriptor of the lock, also after the game itself has ended; never a launcher or
// anything else that began before the game); the waiter then
// reports "killed". Errors:
// "session not running", "kill already requested" (neither changes anything).
Status kill_instance(const std::string& session_id);

// A session id held for one launch from its duplicate check until its game has been handed
// over. Dropping it without a hand-over (every failure path of a launch) frees the id.
class SessionReservation {
public:
    SessionReservation(SessionReservation&& other) noexcept;
    SessionReservation& operator=(SessionReservation&&) = delete;
    SessionReservation(const SessionReservation&) = delete;
    ~SessionReservation();

    const std::string& session_id() const { return m_session_id; }
    // The open lock file of the instance folder, for the game to inherit; -1 when the
    // reservation names no folder.
    int lock_descriptor() const;

private:
    friend Result<SessionReservation> reserve_session(std::string session_id, std::filesystem::path instance_folder);
    friend std::uint32_t hand_over(SessionReservation, process::Child, EventSink&, std::string);
    SessionReservation(std::string session_id, std::uint64_t generation)
        : m_session_id(std::move(session_id)), m_generation(generation) {}

    std::string m_session_id;
    std::uint64_t m_generation = 0;
    std::filesystem::path m_folder;
    std::optional<commands::FolderLock> m_folder_lock;
    bool m_active = true;
};

// Fails with "session {} already running" when the id is registered or reserved, and, when
// `instance_folder` is given (its resolved path), when anything holds that folder: with
// instance_running_text for a launch or game (an entry here, or the folder's lock held by a
// game that outlived an earlier launcher or by another launcher's launch),
// instance_installing_text for an install or update, instance_left_behind_text for
// processes a game that has ended left holding it. Two games must never share one instance
// folder (its saves, options and mods), nor a game and an update. The reservation then holds
// the folder's lock ("lock instance folder: {}" when it cannot be opened).
Result<SessionReservation> reserve_session(std::string session_id, std::filesystem::path instance_folder = {});

// The refusal texts of a launch in `instance_folder`: "Instance \"{folder name}\" is already
// running", "... is being installed or updated — ...", and "... is still held by {holders},
// left running by its game — ..." (holders as commands::describe_holders gives them).
std::string instance_running_text(const std::filesystem::path& instance_folder);
std::string instance_installing_text(const std::filesystem::path& instance_folder);
std::string instance_left_behind_text(const std::filesystem::path& instance_folder, std::string_view holders);

// Takes over a started game: emits "started", starts the output readers (each line decoded
// lossily and with `secret` masked), records the game in the folder's lock, registers the
// session and starts its exit waiter. The final lifecycle event follows every line the game
// itself wrote.
// Returns the process id (0 when the system reported none). Never fails. `events` must
// outlive the game's output (the shell's sink lives as long as the process).
std::uint32_t hand_over(SessionReservation reservation, process::Child child, EventSink& events,
                        std::string secret);

// Starts `work` on a thread of its own; false when no thread could be made.
using ThreadStart = std::function<bool(std::function<void()> work)>;
bool start_detached(std::function<void()> work);

// Registers the games that an earlier launcher started and that still run (found through the
// locks of the instances root and of the folders right in it), and those that have ended
// while processes they started still hold their folder, so that they are listed, can be
// killed (with the process group they lead, and whatever holds their folder) and end with
// "exited" (code null: the status went to their parent) or "killed". Games known already are
// left alone. A game whose watcher cannot be started (`start` fails) is left running and
// unlisted until the next call. Never fails.
void adopt_outliving_games(EventSink& events, const ThreadStart& start = start_detached);

// Sessions whose game output has not reached its end yet (the game, or something it
// started, still holds a pipe). For diagnostics and tests.
std::size_t sessions_with_open_output();

}  // namespace tw::launch
