#include "commands/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/core/os_error.h"
#include "platform/core/whole_number.h"
#include "platform/text/utf8.h"

namespace tw::commands {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFolder = ".tarnwick";
constexpr const char* kLockFile = "game.lock";
constexpr std::string_view kGameTag = "tarnwick-game ";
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

// Opens the lock file without following a link planted at ".tarnwick" or at the file itself
// (a pack's overrides land in the instance folder).
int open_lock_file(const fs::path& instance, bool create) {
    const int dir = ::open(instance.c_str(), O_DIRECTORY | O_CLOEXEC | O_PATH);
    if (dir < 0) return -1;
    if (create && ::mkdirat(dir, kStateFolder, 0755) != 0 && errno != EEXIST) {
        const int saved = errno;
        ::close(dir);
        errno = saved;
        return -1;
    }
    const int state = ::openat(dir, kStateFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(dir);
    if (state < 0) {
        errno = saved;
        return -1;
    }
    // Non-blocking open: a FIFO planted under the name must not hang the caller.
    const int fd = ::openat(state, kLockFile,
                            O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    const int opened_errno = errno;
    ::close(state);
    if (fd < 0) {
        errno = opened_errno;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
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
            .game = RecordedGame{.session_id = std::string(text.substr(second + 1)), .pid = *pid, .start_time = *start}};
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FolderLock::~FolderLock() {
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

Result<std::optional<FolderLock>> try_lock_folder(const fs::path& instance) {
    const int fd = open_lock_file(instance, true);
    if (fd < 0) return lock_error(errno);
    FolderLock lock(fd);
    flock wanted = whole_file(F_WRLCK);
    int rc = 0;
    do rc = ::fcntl(fd, F_OFD_SETLK, &wanted);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EAGAIN || errno == EACCES) return std::optional<FolderLock>{};
        return lock_error(errno);
    }
    // The previous holder's record says nothing about this one.
    if (::ftruncate(fd, 0) != 0) return lock_error(errno);
    return std::optional<FolderLock>(std::move(lock));
}

std::optional<FolderHolder> folder_holder(const fs::path& instance) {
    const int fd = open_lock_file(instance, false);
    if (fd < 0) return std::nullopt;
    flock probe = whole_file(F_WRLCK);
    int rc = 0;
    do rc = ::fcntl(fd, F_OFD_GETLK, &probe);
    while (rc != 0 && errno == EINTR);
    std::optional<FolderHolder> holder;
    if (rc == 0 && probe.l_type != F_UNLCK) holder = parse_record(read_record(fd));
    ::close(fd);
    return holder;
}

std::string folder_in_use_for_install_text(const fs::path& instance) {
    return "Instance \"" + text::lossy_path_text(instance.filename()) +
           "\" is in use by a running game — stop the game first, then install or update the pack again.";
}

Status check_no_game_runs(const fs::path& instance) {
    const auto holder = folder_holder(instance);
    if (!holder) return ok_status();
    return fail(folder_in_use_for_install_text(instance));
}

}  // namespace tw::commands
