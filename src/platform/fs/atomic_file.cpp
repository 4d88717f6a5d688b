/*
 * Stages a file under a temporary name beside its destination and puts it in place with one
 * rename. create() opens the temporary file, write() may then run any number of times, and
 * commit() closes and renames it; write_file_atomic() does the three in one call. The state is the
 * pair m_fd and m_temp: -1 and an empty path mean nothing is left to clean up, and abandon(), the
 * destructor and the moves rely on that. The sweep recognises leftover files by the pattern
 * temporary_name() produces, so writer and recogniser must change together.
 */
#include "platform/fs/atomic_file.h"
#include "platform/core/os_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "platform/text/utf8.h"

namespace tw::fs {
namespace {

std::string os_error(int code) { return os_error_text(code); }

Error failure(const char* step, const std::filesystem::path& path, const std::string& why) {
    return Error{std::string(step) + " " + text::lossy_path_text(path) + ": " + why};
}

bool is_decimal(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_lower_hex(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// A name no other writer (another thread, another launcher process) will pick: the process
// id, a per-process counter and random bits. O_EXCL settles any remaining collision.
std::string temporary_name(const std::filesystem::path& dest) {
    static std::atomic<unsigned long> counter{0};
    thread_local std::mt19937_64 bits{std::random_device{}()};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tw-%ld-%lu-%08llx.part", static_cast<long>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned long long>(bits() & 0xffffffffULL));
    // A destination name near the 255-byte limit of a file name would not fit with the
    // suffix: its head stands for it (cut before a UTF-8 continuation byte, never inside a
    // character). The name only has to be ours and unique; the rename gives the real one.
    constexpr std::size_t kNameMax = 255;
    std::string head = dest.filename().native();
    // One byte is for the leading dot. With the 24-byte suffix ".tw-1234-0-0000beef.part" the room
    // is 255 - 1 - 24 = 230 bytes.
    const std::size_t room = kNameMax - 1 - std::strlen(suffix);
    if (head.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
        head.resize(cut);
    }
    return "." + head + suffix;
}

bool is_atomic_temporary_name(std::string_view name) {
    // ".{name}.tw-{pid}-{counter}-{8 hex}.part", as temporary_name() writes it.
    constexpr std::string_view kSuffix = ".part";
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(kSuffix)) return false;
    name.remove_suffix(kSuffix.size());
    // rfind, because the destination's own name may contain ".tw-" too; the marker added last is
    // the real one. A marker below 2 would leave no name between the leading dot and itself.
    const size_t marker = name.rfind(".tw-");
    if (marker == std::string_view::npos || marker < 2) return false;
    // For ".a.tw-12-0-0000beef.part" the fields are "12-0-0000beef", split at the first two dashes
    // into pid, counter and hex. A third dash would land in hex and fail its check.
    std::string_view fields = name.substr(marker + 4);
    const size_t first = fields.find('-');
    const size_t second = first == std::string_view::npos ? first : fields.find('-', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view hex = fields.substr(second + 1);
    return is_decimal(fields.substr(0, first)) && is_decimal(fields.substr(first + 1, second - first - 1)) &&
           hex.size() == 8 && is_lower_hex(hex);
}

std::size_t sweep_stale_temporaries(const std::filesystem::path& root, std::chrono::seconds older_than) {
    static std::mutex swept_mutex;
    static std::set<std::filesystem::path> swept;
    {
        std::lock_guard lock(swept_mutex);
        // The root is marked before the walk, so a second thread returns 0 at once instead of
        // waiting, and a failed walk is not repeated.
        if (!swept.insert(root.lexically_normal()).second) return 0;
    }
    const auto cutoff = std::filesystem::file_time_type::clock::now() - older_than;
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, ec);
    for (const std::filesystem::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        if (!is_atomic_temporary_name(entry.path().filename().native())) continue;
        std::error_code entry_ec;
        // NB: symlink_status, so a link named like ours is judged as the link, never its target.
        if (!std::filesystem::is_regular_file(entry.symlink_status(entry_ec)) || entry_ec) continue;
        const auto changed = std::filesystem::last_write_time(entry.path(), entry_ec);
        if (entry_ec || changed > cutoff) continue;
        if (::unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

AtomicFile::AtomicFile(std::filesystem::path dest, std::filesystem::path temp, int fd)
    : m_dest(std::move(dest)), m_temp(std::move(temp)), m_fd(fd) {}

// The moved-from object gets -1 and an empty path, so its destructor neither closes the descriptor
// nor removes the file that now belong here.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_dest(std::move(other.m_dest)),
      m_temp(std::exchange(other.m_temp, {})),
      m_fd(std::exchange(other.m_fd, -1)),
      m_written(other.m_written) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        abandon();
        m_dest = std::move(other.m_dest);
        m_temp = std::exchange(other.m_temp, {});
        m_fd = std::exchange(other.m_fd, -1);
        m_written = other.m_written;
    }
    return *this;
}

AtomicFile::~AtomicFile() { abandon(); }

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& dest, mode_t mode) {
    if (!dest.has_filename()) return failure("create", dest, "not a file name");
    const auto folder = dest.parent_path();
    // O_EXCL makes a taken name fail with EEXIST, the one error worth another try with a new name;
    // others, such as a missing folder, would fail again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto temp = folder / temporary_name(dest);
        int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) return AtomicFile(dest, std::move(temp), fd);
        if (errno != EEXIST) return failure("create", dest, os_error(errno));
    }
    return failure("create", dest, "no free temporary name");
}

Status AtomicFile::write(std::string_view bytes) {
    if (m_fd < 0) return failure("write", m_dest, "file is closed");
    // write() may take fewer bytes than offered, so the loop goes on with the rest; EINTR means
    // nothing was written and the call is repeated.
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure("write", m_dest, os_error(errno));
        }
        if (n == 0) return failure("write", m_dest, "failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
        m_written += static_cast<std::uint64_t>(n);
    }
    return ok_status();
}

Status AtomicFile::commit(AfterCommit after) {
    if (m_fd < 0 || m_temp.empty()) return failure("flush", m_dest, "file is closed");
    // close() is where a network or quota file system reports a write that did not land.
    if (after == AfterCommit::close && ::close(std::exchange(m_fd, -1)) != 0) {
        // Saved before abandon(), whose own system calls may overwrite errno. m_fd is already -1,
        // so the descriptor is not closed twice.
        int code = errno;
        abandon();
        return failure("flush", m_dest, os_error(code));
    }
    if (::rename(m_temp.c_str(), m_dest.c_str()) != 0) {
        int code = errno;
        abandon();
        return failure("rename", m_dest, os_error(code));
    }
    // The file now has its final name; an empty m_temp tells abandon() there is nothing to unlink
    // and makes a second commit() fail.
    m_temp.clear();
    return ok_status();
}

Result<std::string> AtomicFile::read_back(std::uint64_t limit) const {
    if (m_fd < 0) return failure("read", m_dest, "file is closed");
    const std::string too_large = "file is larger than " + std::to_string(limit) + " bytes";
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return failure("read", m_dest, os_error(errno));
    if (static_cast<std::uint64_t>(st.st_size) > limit) return failure("read", m_dest, too_large);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    // pread leaves the descriptor's write position alone, so write() can go on afterwards. The
    // limit is checked again for each piece because fstat gave only the size at the start.
    for (off_t offset = 0;;) {
        ssize_t got = ::pread(m_fd, buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure("read", m_dest, os_error(errno));
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > limit) return failure("read", m_dest, too_large);
        bytes.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return bytes;
}

// May be called again: the first call leaves -1 and an empty path, so later ones do nothing. After
// it, write() and commit() answer "file is closed".
void AtomicFile::abandon() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

Status write_file_atomic(const std::filesystem::path& dest, std::string_view contents,
                         mode_t mode) {
    TW_TRY(file, AtomicFile::create(dest, mode));
    TW_CHECK(file.write(contents));
    return file.commit();
}

}  // namespace tw::fs
