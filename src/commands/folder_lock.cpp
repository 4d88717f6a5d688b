#include "commands/folder_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <string_view>
#include <utility>

#include "platform/core/os_error.h"
#include "platform/core/whole_number.h"
#include "platform/process/identity.h"
#include "platform/text/utf8.h"

namespace tw::commands {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFolder = ".tarnwick";
constexpr const char* kLockFile = "game.lock";
constexpr std::string_view kGameTag = "tarnwick-game ";
constexpr std::string_view kInstallTag = "tarnwick-install ";
// Bounds of the search for a lock's holders through /proc.
constexpr std::size_t kMaxProcesses = 1u << 20;
constexpr std::size_t kMaxDescriptors = 1u << 16;
constexpr std::size_t kMaxFdInfoBytes = 64u << 10;
// How often a job waiting for another install of the folder looks again.
constexpr std::chrono::milliseconds kInstallWaitStep{100};
// A record is one short line; anything longer was not written by a launcher.
constexpr std::size_t kMaxRecordBytes = 4096;

Error lock_error(int error_number) { return fail("lock instance folder: " + os_error_text(error_number)); }

// A whole-file write lock of the open file (not of the process): it is shared by every
// process that inherits the descriptor and conflicts with every other open of the file,
// in this process too.
flock whole_file(short type) {
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

std::string shown(const fs::path& path) { return text::lossy_path_text(path); }

// What stands at `name` in `dir` instead of the expected folder or regular file: the text
// of the refusal, naming the path and what the user can do about it.
std::string in_the_way_text(int dir, const char* name, const fs::path& path, bool want_folder, int error_number) {
    struct stat info {};
    if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            return shown(path) + " is a symbolic link — the launcher keeps its own records there and follows no "
                                 "link: remove the link, then try again.";
        if (want_folder && !S_ISDIR(info.st_mode))
            return shown(path) + " is not a folder — the launcher keeps its own records there: move it out of the "
                                 "instance, then try again.";
        if (!want_folder && !S_ISREG(info.st_mode))
            return shown(path) + " is not a regular file — remove it, then try again.";
    }
    return shown(path) + ": " + os_error_text(error_number);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Opens the lock file without following a link planted at ".tarnwick" or at the file itself
// (a pack's overrides land in the instance folder).
Result<int> open_lock_file(const fs::path& instance, bool create) {
    const Descriptor dir(::open(instance.c_str(), O_DIRECTORY | O_CLOEXEC | O_PATH));
    if (dir.get() < 0) return lock_error(errno);
    if (create && ::mkdirat(dir.get(), kStateFolder, 0755) != 0 && errno != EEXIST) return lock_error(errno);
    const Descriptor state(::openat(dir.get(), kStateFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (state.get() < 0) {
        const int saved = errno;
        if (saved == ENOENT) return lock_error(saved);
        return fail("lock instance folder: " +
                    in_the_way_text(dir.get(), kStateFolder, instance / kStateFolder, true, saved));
    }
    // Non-blocking open: a FIFO planted under the name must not hang the caller.
    Descriptor fd(::openat(state.get(), kLockFile,
                           O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0600));
    const fs::path lock_path = instance / kStateFolder / kLockFile;
    if (fd.get() < 0) {
        const int saved = errno;
        if (saved == ENOENT) return lock_error(saved);
        return fail("lock instance folder: " + in_the_way_text(state.get(), kLockFile, lock_path, false, saved));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return lock_error(errno);
    if (!S_ISREG(info.st_mode))
        return fail("lock instance folder: " + in_the_way_text(state.get(), kLockFile, lock_path, false, EINVAL));
    return fd.release();
}

std::string read_record(int fd) {
    std::array<char, kMaxRecordBytes> buffer{};
    ssize_t n = 0;
    do n = ::pread(fd, buffer.data(), buffer.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// "tarnwick-game <pid> <start time> <session id>" (the id is the rest, blanks included);
// anything else (an empty file above all) is a launch preparing.
FolderHolder parse_record(std::string_view text) {
    if (text.starts_with(kInstallTag))
        return {.kind = FolderHolder::Kind::Install, .game = std::nullopt,
                .install_job = std::string(text.substr(kInstallTag.size()))};
    if (!text.starts_with(kGameTag)) return {};
    text.remove_prefix(kGameTag.size());
    const auto first = text.find(' ');
    if (first == std::string_view::npos) return {};
    const auto second = text.find(' ', first + 1);
    if (second == std::string_view::npos) return {};
    const auto pid = whole_number<pid_t>(text.substr(0, first));
    const auto start = whole_number<std::uint64_t>(text.substr(first + 1, second - first - 1));
    if (!pid || *pid <= 0 || !start) return {};
    return {.kind = FolderHolder::Kind::Game,
            .game = RecordedGame{.session_id = std::string(text.substr(second + 1)), .pid = *pid, .start_time = *start},
            .install_job = {}};
}

std::string read_small(const std::string& path, std::size_t limit) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return {};
    std::string out;
    std::array<char, 4096> buffer{};
    while (out.size() < limit) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
}

// Whether process `pid` has a descriptor of the file (dev, ino) that carries a lock.
bool holds_lock_of(const std::string& pid, dev_t dev, ino_t ino) {
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (dir == nullptr) return false;
    bool holds = false;
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (++seen > kMaxDescriptors) break;
        if (!whole_number<int>(entry->d_name)) continue;
        // The descriptor's own lock lines first: they never touch the file, which may lie on
        // a mount that hangs; another open of the file (a launcher reading the record)
        // carries none.
        const std::string fdinfo = read_small("/proc/" + pid + "/fdinfo/" + entry->d_name, kMaxFdInfoBytes);
        if (!fdinfo.starts_with("lock:") && fdinfo.find("\nlock:") == std::string::npos) continue;
        struct stat info {};
        // Follows the descriptor's link to the open file itself.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0) continue;
        if (info.st_dev == dev && info.st_ino == ino) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

std::string command_name(pid_t pid) {
    std::string name = read_small("/proc/" + std::to_string(pid) + "/comm", 64);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    return text::lossy_utf8(name);
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FolderLock::~FolderLock() {
    // NB: an install's record is left in place. Cut to nothing while still held, it would read
    // as a launch preparing, and a job waiting for this one would refuse as if a game ran.
    // Readers parse a record only while its lock is held, and the next holder writes its own.
    if (m_fd >= 0) ::close(m_fd);
}

Status FolderLock::write_record(const std::string& text) {
    // Written over the old record and then cut to length: a reader in between sees a record
    // it cannot read (a launch preparing), never one that names another game.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::pwrite(m_fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return lock_error(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(m_fd, static_cast<off_t>(text.size())) != 0) return lock_error(errno);
    return ok_status();
}

Status FolderLock::record_game(const RecordedGame& game) {
    return write_record(std::string(kGameTag) + std::to_string(game.pid) + " " + std::to_string(game.start_time) + " " +
                        game.session_id);
}

fs::path folder_lock_path(const fs::path& instance) { return instance / kStateFolder / kLockFile; }

namespace {

// The lock file's descriptor, locked; -1 when another holder has the lock.
Result<int> take_lock(const fs::path& instance) {
    TW_TRY(opened, open_lock_file(instance, true));
    Descriptor fd(opened);
    flock wanted = whole_file(F_WRLCK);
    int rc = 0;
    do rc = ::fcntl(fd.get(), F_OFD_SETLK, &wanted);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EAGAIN || errno == EACCES) return -1;
        return lock_error(errno);
    }
    return fd.release();
}

}  // namespace

Result<std::optional<FolderLock>> try_lock_folder(const fs::path& instance) {
    TW_TRY(fd, take_lock(instance));
    if (fd < 0) return std::optional<FolderLock>{};
    FolderLock lock(fd);
    // The previous holder's record says nothing about this one.
    if (::ftruncate(fd, 0) != 0) return lock_error(errno);
    return std::optional<FolderLock>(std::move(lock));
}

Result<std::optional<FolderLock>> try_lock_folder_for_install(const fs::path& instance, std::string_view job_id) {
    TW_TRY(fd, take_lock(instance));
    if (fd < 0) return std::optional<FolderLock>{};
    FolderLock lock(fd);
    // Written over the previous record, never cut to nothing first: an empty record reads as
    // a launch preparing, and a job waiting for the folder would refuse instead of waiting.
    // Should the write fail, the record is cut after all, so that it never names an old game.
    if (!lock.write_record(std::string(kInstallTag) + std::string(job_id)).ok()) (void)::ftruncate(fd, 0);
    return std::optional<FolderLock>(std::move(lock));
}

std::optional<FolderHolder> folder_holder(const fs::path& instance) {
    auto opened = open_lock_file(instance, false);
    if (!opened.ok()) return std::nullopt;
    const int fd = *opened;
    flock probe = whole_file(F_WRLCK);
    int rc = 0;
    do rc = ::fcntl(fd, F_OFD_GETLK, &probe);
    while (rc != 0 && errno == EINTR);
    std::optional<FolderHolder> holder;
    if (rc == 0 && probe.l_type != F_UNLCK) holder = parse_record(read_record(fd));
    ::close(fd);
    return holder;
}

std::vector<HoldingProcess> folder_lock_holders(const fs::path& instance) {
    auto opened = open_lock_file(instance, false);
    if (!opened.ok()) return {};
    const Descriptor fd(*opened);
    struct stat file {};
    if (::fstat(fd.get(), &file) != 0) return {};
    flock probe = whole_file(F_WRLCK);
    if (::fcntl(fd.get(), F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return {};

    std::vector<HoldingProcess> out;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return out;
    const pid_t self = ::getpid();
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (++seen > kMaxProcesses) break;
        const auto pid = whole_number<pid_t>(entry->d_name);
        if (!pid || *pid <= 0 || *pid == self) continue;
        if (!holds_lock_of(entry->d_name, file.st_dev, file.st_ino)) continue;
        const auto facts = process::process_facts(*pid);
        if (!facts) continue;
        out.push_back({.pid = *pid, .start_time = facts->start_time, .group = facts->group, .name = command_name(*pid)});
    }
    ::closedir(proc);
    return out;
}

std::vector<HoldingProcess> game_lock_holders(const fs::path& instance, const RecordedGame& game) {
    std::vector<HoldingProcess> out = folder_lock_holders(instance);
    // Start times count clock ticks, so what the game started within its own first tick
    // counts too; a launcher spends far longer than that before it starts a game.
    std::erase_if(out, [&](const HoldingProcess& p) { return p.start_time < game.start_time; });
    return out;
}

bool still_holds_folder(const fs::path& instance, const HoldingProcess& process) {
    auto opened = open_lock_file(instance, false);
    if (!opened.ok()) return false;
    const Descriptor fd(*opened);
    struct stat file {};
    if (::fstat(fd.get(), &file) != 0) return false;
    const auto facts = process::process_facts(process.pid);
    if (!facts || facts->start_time != process.start_time) return false;
    if (!holds_lock_of(std::to_string(process.pid), file.st_dev, file.st_ino)) return false;
    // Looked at again: the id may have passed to another process during the look.
    const auto after = process::process_facts(process.pid);
    return after && after->start_time == process.start_time;
}

std::optional<std::string> left_behind_note(const fs::path& instance) {
    const auto holder = folder_holder(instance);
    if (!holder || !holder->game) return std::nullopt;
    const auto facts = process::process_facts(holder->game->pid);
    if (facts && facts->start_time == holder->game->start_time) return std::nullopt;  // the game itself runs
    const auto holders = game_lock_holders(instance, *holder->game);
    if (holders.empty()) return std::nullopt;
    return describe_holders(holders);
}

std::string describe_holders(const std::vector<HoldingProcess>& holders) {
    std::string note;
    for (const HoldingProcess& p : holders) {
        if (!note.empty()) note += ", ";
        note += std::to_string(p.pid) + " (" + p.name + ")";
    }
    return (holders.size() == 1 ? "process " : "processes ") + note;
}

std::string folder_in_use_for_install_text(const fs::path& instance) {
    return "Instance \"" + text::lossy_path_text(instance.filename()) +
           "\" is in use by a running game — stop the game first, then install or update the pack again.";
}

std::string folder_busy_for_install_text(const fs::path& instance) {
    const std::string name = text::lossy_path_text(instance.filename());
    const auto holder = folder_holder(instance);
    if (holder && holder->kind == FolderHolder::Kind::Install)
        return "Instance \"" + name + "\" is being installed or updated already — wait until that has finished, "
                                       "then try again.";
    if (const auto note = left_behind_note(instance))
        return "Instance \"" + name + "\" is still held by " + *note +
               ", left running by its game — stop it, then install or update the pack again.";
    return folder_in_use_for_install_text(instance);
}

Status check_no_game_runs(const fs::path& instance) {
    const auto holder = folder_holder(instance);
    if (!holder) return ok_status();
    return fail(folder_busy_for_install_text(instance));
}

Result<FolderLock> hold_folder_for_install(const fs::path& instance, std::string_view job_id,
                                           const std::function<bool()>& cancelled) {
    for (;;) {
        // A launch that finds the folder taken tells the user why from the install's record.
        TW_TRY(lock, try_lock_folder_for_install(instance, job_id));
        if (lock) return std::move(*lock);
        const auto holder = folder_holder(instance);
        if (!holder) continue;  // let go meanwhile
        if (holder->kind != FolderHolder::Kind::Install) return fail(folder_busy_for_install_text(instance));
        if (cancelled && cancelled()) return fail("cancelled");
        // NB: polled rather than waited on, so that a cancel reaches a job that waits.
        std::this_thread::sleep_for(kInstallWaitStep);
    }
}

}  // namespace tw::commands
