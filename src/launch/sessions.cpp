#include "launch/sessions.h"

#include <atomic>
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
};

// Whether a kill request came before the game's end was noticed; none comes after this.
bool settle(KillSwitch& channel) {
    // The kill side first: a request pending when the end is noticed wins.
    std::lock_guard lock(channel.mutex);
    channel.settled = true;
    return channel.requested;
}

void run_waiter(WaiterJob job) noexcept {
    try {
        Result<process::ExitStatus> waited = job.child.wait();
        const bool killed = settle(*job.channel);
        Lifecycle status = Killed{};
        if (!killed) {
            if (waited.ok())
                status = Exited{waited->code};
            else
                status = Errored{waited.error()};
        }
        // The game's last lines (a crash report above all) come before its end. Only what
        // the game itself wrote is waited for: a grandchild may keep the pipes open long
        // after the game has gone, and its lines may follow the final event.
        job.child.drain_readers();
        job.folder_lock.reset();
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
    std::shared_ptr<const process::WatchedProcess> game;
    EventSink* events = nullptr;
};

// Waits for a game that an earlier launcher started. Its exit status went to that launcher
// (or to whoever adopted it when that launcher ended), so an end by itself is reported as
// "exited" without a code.
void run_watcher(WatcherJob job) noexcept {
    try {
        job.game->wait_end();
        Lifecycle status = Exited{};
        if (settle(*job.channel)) status = Killed{};
        remove_session(job.session_id, job.generation);
        emit_lifecycle(*job.events, job.session_id, status);
    } catch (...) {
    }
}

// A game recorded in the lock of `folder` that still runs and is not known here yet.
std::optional<std::pair<commands::RecordedGame, process::WatchedProcess>> outliving_game(const fs::path& folder) {
    const auto holder = commands::folder_holder(folder);
    if (!holder || !holder->game) return std::nullopt;
    {
        std::lock_guard lock(SESSIONS().mutex);
        if (is_known(folder, holder->game->session_id)) return std::nullopt;
    }
    auto watched = process::WatchedProcess::open(holder->game->pid, holder->game->start_time);
    if (!watched) return std::nullopt;
    return std::make_pair(*holder->game, std::move(*watched));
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
    std::lock_guard lock(SESSIONS().mutex);
    auto it = SESSIONS().entries.find(session_id);
    if (it == SESSIONS().entries.end() || !it->second.started) return fail("session not running");
    if (!it->second.kill) return fail("kill already requested");
    KillSender sender = std::move(*it->second.kill);
    it->second.kill.reset();
    sender.send();
    return ok_status();
}

SessionReservation::SessionReservation(SessionReservation&& other) noexcept
    : m_session_id(std::move(other.m_session_id)),
      m_generation(other.m_generation),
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

Result<SessionReservation> reserve_session(std::string session_id, std::filesystem::path instance_folder) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(SESSIONS().mutex);
        if (SESSIONS().entries.contains(session_id)) return fail("session " + session_id + " already running");
        if (!instance_folder.empty())
            for (const auto& [id, handle] : SESSIONS().entries)
                if (handle.folder == instance_folder) return fail(instance_running_text(instance_folder));
        generation = SESSIONS().next_generation++;
        SessionHandle placeholder;
        placeholder.generation = generation;
        placeholder.folder = instance_folder;
        SESSIONS().entries.emplace(session_id, std::move(placeholder));
    }
    SessionReservation reservation(std::move(session_id), generation);
    if (instance_folder.empty()) return reservation;
    // The folder's lock also holds against games that outlived an earlier launcher and
    // launches in another launcher. Taken outside the table's lock: it touches the disk.
    TW_TRY(folder_lock, commands::try_lock_folder(instance_folder));
    if (!folder_lock) return fail(instance_running_text(instance_folder));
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

    if (reservation.m_folder_lock && pid > 0)
        if (const auto facts = process::process_facts(raw_pid))
            (void)reservation.m_folder_lock->record_game(
                {.session_id = session_id, .pid = raw_pid, .start_time = facts->start_time});

    auto channel = std::make_shared<KillSwitch>([handle = child.kill_handle()] { handle.kill(SIGKILL); });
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
                  std::move(reservation.m_folder_lock)};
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

void adopt_outliving_games(EventSink& events) {
    for (const fs::path& folder : instance_folders()) {
        auto found = outliving_game(folder);
        if (!found) continue;
        auto game = std::make_shared<const process::WatchedProcess>(std::move(found->second));
        auto channel = std::make_shared<KillSwitch>([game] { game->kill_with_group(); });
        // The record is the folder's, not ours: its id goes to the page as text.
        const std::string session_id = text::lossy_utf8(found->first.session_id);
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(SESSIONS().mutex);
            // Another call may have taken it over meanwhile.
            if (is_known(folder, session_id)) continue;
            generation = SESSIONS().next_generation++;
            SessionHandle& handle = SESSIONS().entries[session_id];
            handle.pid = static_cast<std::uint32_t>(game->pid());
            handle.kill.emplace(channel);
            handle.generation = generation;
            handle.started = true;
            handle.folder = folder;
        }
        try {
            std::thread(run_watcher, WatcherJob{session_id, generation, channel, game, &events}).detach();
        } catch (...) {
            // Unwatched, its end would never be noticed: leave it to the next call.
            remove_session(session_id, generation);
        }
    }
}

std::size_t sessions_with_open_output() { return g_open_output.load(); }

}  // namespace tw::launch
