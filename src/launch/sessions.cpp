#include "launch/sessions.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "commands/host.h"
#include "launch/display.h"
#include "platform/process/identity.h"
#include "platform/text/utf8.h"

namespace tw::launch {

namespace fs = std::filesystem;

namespace {

// The one-shot kill channel of a session. The sending end lives in SESSIONS; the waiter
// looks at the channel whenever the game's end wakes it. A request sends SIGKILL at once,
// so the waiter's blocking wait ends; once the waiter has settled the outcome a request
// changes nothing.
struct KillSwitch {
    explicit KillSwitch(std::function<void()> stop) : stop(std::move(stop)) {}

    // Settles the channel without a request: a sender dropped later changes nothing.
    void disarm() {
        std::lock_guard lock(mutex);
        settled = true;
    }

    std::mutex mutex;
    bool requested = false;
    bool settled = false;
    // Sends SIGKILL to the game and the process group it leads.
    std::function<void()> stop;
};

class KillSender {
public:
    explicit KillSender(std::shared_ptr<KillSwitch> channel) : m_channel(std::move(channel)) {}
    KillSender(KillSender&& other) noexcept : m_channel(std::move(other.m_channel)) {}
    KillSender& operator=(KillSender&&) = delete;
    KillSender(const KillSender&) = delete;
    // A dropped sender counts as a request, like a closed channel.
    ~KillSender() { send(); }

    void send() {
        if (!m_channel) return;
        std::shared_ptr<KillSwitch> channel = std::move(m_channel);
        std::lock_guard lock(channel->mutex);
        if (channel->settled || channel->requested) return;
        channel->requested = true;
        channel->stop();
    }

private:
    std::shared_ptr<KillSwitch> m_channel;
};

struct SessionHandle {
    std::uint32_t pid = 0;
    // Present from registration until a kill is requested.
    std::optional<KillSender> kill;
    // Tells this launch's entry from a later one under the same id.
    std::uint64_t generation = 0;
    // False while the id is only reserved by a launch that has not started its game.
    bool started = false;
    // The instance folder the launch runs in (resolved); empty when the launch named none.
    std::filesystem::path folder;
    // Set once the game has ended while processes it started still hold the folder.
    std::optional<std::string> left_behind;
};

struct SessionTable {
    std::mutex mutex;
    std::unordered_map<std::string, SessionHandle> entries;
    std::uint64_t next_generation = 1;
};

// Created on first use and never destroyed: waiters of games that outlive main() may
// still reach it while the process exits.
SessionTable& SESSIONS() {
    static SessionTable* table = new SessionTable();
    return *table;
}

std::atomic<std::size_t> g_open_output{0};

// Folders scanned for games of earlier launchers; a library holds far fewer.
constexpr std::size_t kMaxScannedFolders = 10000;

// Whether SESSIONS holds an entry for this folder or session id. Called with its lock held.
bool is_known(const fs::path& folder, const std::string& session_id) {
    if (SESSIONS().entries.contains(session_id)) return true;
    for (const auto& [id, handle] : SESSIONS().entries)
        if (handle.folder == folder) return true;
    return false;
}

// Removes the entry only when it is still this launch's own.
void remove_session(const std::string& session_id, std::uint64_t generation) {
    std::optional<SessionHandle> dropped;
    {
        std::lock_guard lock(SESSIONS().mutex);
        auto it = SESSIONS().entries.find(session_id);
        if (it == SESSIONS().entries.end() || it->second.generation != generation) return;
        dropped.emplace(std::move(it->second));
        SESSIONS().entries.erase(it);
    }
    // The handle (and any sender left in it) goes outside the table's lock.
}

// The line as the game wrote it, the secret masked. It stays raw bytes: the sink replaces
// invalid UTF-8 only for the lines it delivers, so a flood's dropped lines cost a copy.
std::string shown_text(std::string_view bytes, std::string_view secret) {
    if (secret.empty() || bytes.find(secret) == std::string_view::npos) return std::string(bytes);
    return mask_secret(bytes, secret);
}

struct WaiterJob {
    std::string session_id;
    std::uint64_t generation = 0;
    std::shared_ptr<KillSwitch> channel;
    process::Child child;
    EventSink* events = nullptr;
    // The launcher's share of the folder's lock, given up once the game has ended.
    std::optional<commands::FolderLock> folder_lock;
    std::filesystem::path folder;
    // The game as the folder's lock records it; none when it could not be recorded.
    std::optional<commands::RecordedGame> record;
};

// Whether a kill request came before this; none comes after it.
bool settle(KillSwitch& channel) {
    // The kill side first: a request pending when the end is noticed wins.
    std::lock_guard lock(channel.mutex);
    channel.settled = true;
    return channel.requested;
}

bool kill_requested(KillSwitch& channel) {
    std::lock_guard lock(channel.mutex);
    return channel.requested;
}

// A process that holds a game's folder after the game itself has ended.
struct LeftBehind {
    process::WatchedProcess process;
    pid_t group = 0;
    commands::HoldingProcess seen;
};

// The processes that hold `folder` for `game` while its record still names it: what the game
// started and left running with its descriptor of the lock (the game too, while it runs).
// A launcher holding its share, this one or another, is never among them.
std::vector<LeftBehind> left_behind(const fs::path& folder, const commands::RecordedGame& game) {
    std::vector<LeftBehind> out;
    const auto holder = commands::folder_holder(folder);
    if (!holder || !holder->game || *holder->game != game) return out;
    for (const commands::HoldingProcess& p : commands::game_lock_holders(folder, game))
        if (auto watched = process::WatchedProcess::open(p.pid, p.start_time))
            out.push_back({std::move(*watched), p.group, p});
    // Looked at again: a holder seen after the lock changed hands is not the game's.
    const auto after = commands::folder_holder(folder);
    if (!after || !after->game || *after->game != game) out.clear();
    return out;
}

// Stops what holds the folder for `game`: each holder with the group it leads, and the
// game's own group. Each is held by its process descriptor, so a reused id is never signalled.
void kill_left_behind(const fs::path& folder, const commands::RecordedGame& game) {
    if (folder.empty()) return;
    const std::vector<LeftBehind> left = left_behind(folder, game);
    // The game's group first, while a holder still in it shows that the id names that group.
    for (const LeftBehind& l : left)
        if (l.group == game.pid && !l.process.ended()) {
            ::kill(-game.pid, SIGKILL);
            break;
        }
    for (const LeftBehind& l : left) l.process.kill_with_group();
}

std::vector<commands::HoldingProcess> seen_of(const std::vector<LeftBehind>& left) {
    std::vector<commands::HoldingProcess> out;
    for (const LeftBehind& l : left) out.push_back(l.seen);
    return out;
}

// Shows the session as held by what its game left behind: listed with that process and
// named in the refusal of a second launch.
void mark_left_behind(const std::string& session_id, std::uint64_t generation,
                      const std::vector<LeftBehind>& left) {
    std::lock_guard lock(SESSIONS().mutex);
    auto it = SESSIONS().entries.find(session_id);
    if (it == SESSIONS().entries.end() || it->second.generation != generation) return;
    it->second.pid = static_cast<std::uint32_t>(left.front().process.pid());
    it->second.left_behind = commands::describe_holders(seen_of(left));
}

// How often a wait for what a game left behind looks whether the folder was let go without
// an end to wake it: a descriptor closed, or a launcher's share given up late.
constexpr std::chrono::milliseconds kLeftBehindLook{500};

// The console line of a game that has ended while what it started holds its folder.
std::string left_behind_line(const std::vector<LeftBehind>& left) {
    const bool one = left.size() == 1;
    return "The game has ended, but " + commands::describe_holders(seen_of(left)) + " that it started " +
           (one ? "still holds the instance folder. Stop ends it." : "still hold the instance folder. Stop ends them.");
}

// Returns once one of `left` has ended or let go of the folder, or the folder is free.
void wait_for_a_change(const fs::path& folder, const std::vector<LeftBehind>& left) {
    for (;;) {
        if (left.front().process.wait_end_for(kLeftBehindLook)) return;
        if (!commands::folder_holder(folder)) return;
        for (const LeftBehind& l : left)
            if (l.process.ended() || !commands::still_holds_folder(folder, l.seen)) return;
    }
}

// After the game of a session has ended: while processes it started still hold its folder,
// the session stays listed (with the first of them) and Stop ends them; returns whether any
// did. A kill request that came before, or comes meanwhile, ends them at once. The wait ends
// as soon as none of them holds the folder: a launcher's share (this one's or another's) is
// not waited for, nor a process that let go of the folder but still runs.
bool outwait_left_behind(const fs::path& folder, const std::optional<commands::RecordedGame>& game,
                         KillSwitch& channel, const std::string& session_id, std::uint64_t generation,
                         EventSink& events) {
    if (folder.empty() || !game) return false;
    bool seen = false;
    // The game's descendants may hand the descriptor on, so each round looks at the folder
    // again.
    for (;;) {
        std::vector<LeftBehind> left = left_behind(folder, *game);
        if (left.empty()) return seen;
        mark_left_behind(session_id, generation, left);
        if (!seen) {
            seen = true;
            emit_log(events, session_id, LogKind::System, left_behind_line(left));
        }
        if (kill_requested(channel)) kill_left_behind(folder, *game);
        wait_for_a_change(folder, left);
    }
}

void run_waiter(WaiterJob job) noexcept {
    try {
        Result<process::ExitStatus> waited = job.child.wait();
        // The kill side first: a request pending when the end is noticed wins.
        const bool killed_game = kill_requested(*job.channel);
        // The game's last lines (a crash report above all) come before its end. Only what
        // the game itself wrote is waited for: a grandchild may keep the pipes open long
        // after the game has gone, and its lines may follow the final event.
        job.child.drain_readers();
        job.folder_lock.reset();
        const bool left = outwait_left_behind(job.folder, job.record, *job.channel, job.session_id,
                                              job.generation, *job.events);
        // A request after the game's end counts only while something it left still ran.
        const bool killed = settle(*job.channel) && (killed_game || left);
        Lifecycle status = Killed{};
        if (!killed) {
            if (waited.ok())
                status = Exited{waited->code};
            else
                status = Errored{waited.error()};
        }
        remove_session(job.session_id, job.generation);
        emit_lifecycle(*job.events, job.session_id, status);
        job.child.wait_for_readers();
    } catch (...) {
    }
    g_open_output.fetch_sub(1);
}

struct WatcherJob {
    std::string session_id;
    std::uint64_t generation = 0;
    std::shared_ptr<KillSwitch> channel;
    // None when only processes the game left behind still held its folder when it was found.
    std::shared_ptr<const process::WatchedProcess> game;
    fs::path folder;
    commands::RecordedGame record;
    EventSink* events = nullptr;
};

// Waits for a game that an earlier launcher started, and for what it left holding its
// folder. Its exit status went to that launcher (or to whoever adopted it when that launcher
// ended), so an end by itself is reported as "exited" without a code.
void run_watcher(WatcherJob job) noexcept {
    try {
        if (job.game) job.game->wait_end();
        (void)outwait_left_behind(job.folder, job.record, *job.channel, job.session_id, job.generation,
                                  *job.events);
        Lifecycle status = Exited{};
        if (settle(*job.channel)) status = Killed{};
        remove_session(job.session_id, job.generation);
        emit_lifecycle(*job.events, job.session_id, status);
    } catch (...) {
    }
}

// A game recorded in the lock of `folder` that is not known here yet: still running, or
// ended with processes it started still holding the folder.
struct FoundGame {
    commands::RecordedGame record;
    std::optional<process::WatchedProcess> game;
    std::vector<LeftBehind> left;
};

std::optional<FoundGame> outliving_game(const fs::path& folder) {
    const auto holder = commands::folder_holder(folder);
    if (!holder || !holder->game) return std::nullopt;
    {
        std::lock_guard lock(SESSIONS().mutex);
        if (is_known(folder, holder->game->session_id)) return std::nullopt;
    }
    FoundGame found{.record = *holder->game, .game = std::nullopt, .left = {}};
    found.game = process::WatchedProcess::open(holder->game->pid, holder->game->start_time);
    if (found.game) return found;
    found.left = left_behind(folder, found.record);
    if (found.left.empty()) return std::nullopt;
    return found;
}

// The instance folders a game may run in: the instances root and the folders right in it.
std::vector<fs::path> instance_folders() {
    std::vector<fs::path> out;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(commands::default_instance_dir_path(), ec);
    if (ec) return out;
    out.push_back(root);
    fs::directory_iterator it(root, ec);
    for (; !ec && it != fs::directory_iterator() && out.size() < kMaxScannedFolders; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_directory(kind)) continue;
        fs::path folder = fs::canonical(it->path(), kind);
        if (!kind) out.push_back(std::move(folder));
    }
    return out;
}

}  // namespace

nlohmann::ordered_json to_json(const RunningSessionInfo& info) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["sessionId"] = info.session_id;
    out["pid"] = info.pid;
    return out;
}

std::string_view kind_name(LogKind kind) {
    switch (kind) {
        case LogKind::Stdout: return "stdout";
        case LogKind::Stderr: return "stderr";
        case LogKind::System: return "system";
    }
    return "system";
}

void emit_log(EventSink& events, std::string_view session_id, LogKind kind, std::string_view line) noexcept {
    try {
        events.emit_line(kLineEvent, session_id, kind_name(kind), std::string(line));
    } catch (...) {
    }
}

void emit_lifecycle(EventSink& events, std::string_view session_id, const Lifecycle& status) noexcept {
    try {
        nlohmann::ordered_json payload = nlohmann::ordered_json::object();
        payload["sessionId"] = text::lossy_utf8(session_id);
        if (const auto* started = std::get_if<Started>(&status)) {
            payload["status"] = "started";
            payload["pid"] = started->pid;
        } else if (const auto* exited = std::get_if<Exited>(&status)) {
            payload["status"] = "exited";
            payload["code"] = exited->code ? nlohmann::ordered_json(*exited->code) : nlohmann::ordered_json(nullptr);
        } else if (const auto* error = std::get_if<Errored>(&status)) {
            payload["status"] = "error";
            payload["message"] = text::lossy_utf8(error->message);
        } else {
            payload["status"] = "killed";
        }
        events.emit(kLifecycleEvent, payload);
    } catch (...) {
    }
}

std::vector<RunningSessionInfo> running_sessions() {
    std::vector<RunningSessionInfo> out;
    std::lock_guard lock(SESSIONS().mutex);
    for (const auto& [id, handle] : SESSIONS().entries)
        if (handle.started) out.push_back({id, handle.pid});
    return out;
}

Status kill_instance(const std::string& session_id) {
    std::optional<KillSender> sender;
    {
        std::lock_guard lock(SESSIONS().mutex);
        auto it = SESSIONS().entries.find(session_id);
        if (it == SESSIONS().entries.end() || !it->second.started) return fail("session not running");
        if (!it->second.kill) return fail("kill already requested");
        sender.emplace(std::move(*it->second.kill));
        it->second.kill.reset();
    }
    // Sent outside the table's lock: stopping what a game left behind looks through /proc.
    sender->send();
    return ok_status();
}

SessionReservation::SessionReservation(SessionReservation&& other) noexcept
    : m_session_id(std::move(other.m_session_id)),
      m_generation(other.m_generation),
      m_folder(std::move(other.m_folder)),
      m_folder_lock(std::move(other.m_folder_lock)),
      m_active(other.m_active) {
    other.m_active = false;
}

SessionReservation::~SessionReservation() {
    m_folder_lock.reset();
    if (m_active) remove_session(m_session_id, m_generation);
}

int SessionReservation::lock_descriptor() const { return m_folder_lock ? m_folder_lock->descriptor() : -1; }

std::string instance_running_text(const std::filesystem::path& instance_folder) {
    return "Instance \"" + text::lossy_path_text(instance_folder.filename()) +
           "\" is already running";
}

std::string instance_installing_text(const std::filesystem::path& instance_folder) {
    return "Instance \"" + text::lossy_path_text(instance_folder.filename()) +
           "\" is being installed or updated — press Play again once that has finished.";
}

std::string instance_left_behind_text(const std::filesystem::path& instance_folder, std::string_view holders) {
    return "Instance \"" + text::lossy_path_text(instance_folder.filename()) + "\" is still held by " +
           std::string(holders) + ", left running by its game — press Stop to end it, then Play again.";
}

namespace {

// Why the folder's lock is taken, as its record and the processes holding it tell.
std::string folder_busy_text(const fs::path& folder) {
    const auto holder = commands::folder_holder(folder);
    if (holder && holder->kind == commands::FolderHolder::Kind::Install) return instance_installing_text(folder);
    if (const auto note = commands::left_behind_note(folder)) return instance_left_behind_text(folder, *note);
    return instance_running_text(folder);
}

}  // namespace

Result<SessionReservation> reserve_session(std::string session_id, std::filesystem::path instance_folder) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(SESSIONS().mutex);
        if (SESSIONS().entries.contains(session_id)) return fail("session " + session_id + " already running");
        if (!instance_folder.empty())
            for (const auto& [id, handle] : SESSIONS().entries)
                if (handle.folder == instance_folder)
                    return fail(handle.left_behind ? instance_left_behind_text(instance_folder, *handle.left_behind)
                                                   : instance_running_text(instance_folder));
        generation = SESSIONS().next_generation++;
        SessionHandle placeholder;
        placeholder.generation = generation;
        placeholder.folder = instance_folder;
        SESSIONS().entries.emplace(session_id, std::move(placeholder));
    }
    SessionReservation reservation(std::move(session_id), generation);
    if (instance_folder.empty()) return reservation;
    reservation.m_folder = instance_folder;
    // The folder's lock also holds against games that outlived an earlier launcher, what a
    // game left running, installs and updates, and launches in another launcher. Taken
    // outside the table's lock: it touches the disk.
    TW_TRY(folder_lock, commands::try_lock_folder(instance_folder));
    if (!folder_lock) return fail(folder_busy_text(instance_folder));
    reservation.m_folder_lock.emplace(std::move(*folder_lock));
    return reservation;
}

std::uint32_t hand_over(SessionReservation reservation, process::Child child, EventSink& events,
                        std::string secret) {
    const std::string session_id = reservation.session_id();
    const pid_t raw_pid = child.pid();
    const std::uint32_t pid = raw_pid > 0 ? static_cast<std::uint32_t>(raw_pid) : 0;

    emit_lifecycle(events, session_id, Started{pid});

    // Readers start after "started", so no game line can come before it.
    g_open_output.fetch_add(1);
    const auto reader = [&events, session_id, secret](LogKind kind) {
        return [&events, session_id, secret, kind](std::string_view line) {
            // As emit_log, without a second copy of the line.
            try {
                events.emit_line(kLineEvent, session_id, kind_name(kind), shown_text(line, secret));
            } catch (...) {
            }
        };
    };
    if (Status readers = child.start_line_readers(reader(LogKind::Stdout), reader(LogKind::Stderr)); !readers)
        emit_log(events, session_id, LogKind::System, "game output cannot be read: " + readers.error());

    std::optional<commands::RecordedGame> record;
    if (reservation.m_folder_lock && pid > 0)
        if (const auto facts = process::child_facts(raw_pid)) {
            commands::RecordedGame game{.session_id = session_id, .pid = raw_pid, .start_time = facts->start_time};
            if (reservation.m_folder_lock->record_game(game).ok()) record = std::move(game);
        }

    // Stop ends the game with its group, and whatever else holds its folder for it.
    auto channel = std::make_shared<KillSwitch>(
        [handle = child.kill_handle(), folder = reservation.m_folder, record] {
            handle.kill(SIGKILL);
            if (record) kill_left_behind(folder, *record);
        });
    {
        std::lock_guard lock(SESSIONS().mutex);
        SessionHandle& handle = SESSIONS().entries[session_id];
        handle.pid = pid;
        handle.kill.emplace(channel);
        handle.generation = reservation.m_generation;
        handle.started = true;
    }
    reservation.m_active = false;

    WaiterJob job{session_id, reservation.m_generation, channel, std::move(child), &events,
                  std::move(reservation.m_folder_lock), reservation.m_folder, std::move(record)};
    try {
        std::thread(run_waiter, std::move(job)).detach();
    } catch (...) {
        // No thread for the waiter: the runner reaps the dropped child in the background;
        // the session must not stay listed as running.
        remove_session(session_id, reservation.m_generation);
        g_open_output.fetch_sub(1);
        emit_lifecycle(events, session_id, Errored{"could not start the session waiter"});
    }
    return pid;
}

bool start_detached(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (...) {
        return false;
    }
}

void adopt_outliving_games(EventSink& events, const ThreadStart& start) {
    for (const fs::path& folder : instance_folders()) {
        auto found = outliving_game(folder);
        if (!found) continue;
        std::shared_ptr<const process::WatchedProcess> game;
        if (found->game) game = std::make_shared<const process::WatchedProcess>(std::move(*found->game));
        const commands::RecordedGame record = found->record;
        auto channel = std::make_shared<KillSwitch>([game, folder, record] {
            if (game) game->kill_with_group();
            kill_left_behind(folder, record);
        });
        // The record is the folder's, not ours: its id goes to the page as text.
        const std::string session_id = text::lossy_utf8(record.session_id);
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(SESSIONS().mutex);
            // Another call may have taken it over meanwhile.
            if (is_known(folder, session_id)) continue;
            generation = SESSIONS().next_generation++;
            SessionHandle& handle = SESSIONS().entries[session_id];
            handle.pid = static_cast<std::uint32_t>(game ? game->pid() : found->left.front().process.pid());
            handle.kill.emplace(channel);
            handle.generation = generation;
            handle.started = true;
            handle.folder = folder;
            if (!game) handle.left_behind = commands::describe_holders(seen_of(found->left));
        }
        WatcherJob job{.session_id = session_id,
                       .generation = generation,
                       .channel = channel,
                       .game = game,
                       .folder = folder,
                       .record = record,
                       .events = &events};
        if (!start([job = std::move(job)]() mutable { run_watcher(std::move(job)); })) {
            // Unwatched, its end would never be noticed: leave it to the next call. Dropping
            // its entry must not stop it: it is the user's game, not ours to end.
            channel->disarm();
            remove_session(session_id, generation);
        }
    }
}

std::size_t sessions_with_open_output() { return g_open_output.load(); }

}  // namespace tw::launch
