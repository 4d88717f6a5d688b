#include "install/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/core/os_error.h"
#include "platform/fs/atomic_file.h"

namespace tw::install {

StagedFile::StagedFile(std::filesystem::path dest, std::filesystem::path temp, int fd)
    : m_dest(std::move(dest)), m_temp(std::move(temp)), m_fd(fd) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_dest(std::move(other.m_dest)),
      m_temp(std::exchange(other.m_temp, {})),
      m_fd(std::exchange(other.m_fd, -1)),
      m_written(other.m_written) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        abandon();
        m_dest = std::move(other.m_dest);
        m_temp = std::exchange(other.m_temp, {});
        m_fd = std::exchange(other.m_fd, -1);
        m_written = other.m_written;
    }
    return *this;
}

StagedFile::~StagedFile() { abandon(); }

Result<StagedFile> StagedFile::create(const std::filesystem::path& dest, mode_t mode) {
    if (!dest.has_filename()) return fail("not a file name");
    const auto folder = dest.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto temp = folder / fs::temporary_name(dest);
        int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) return StagedFile(dest, std::move(temp), fd);
        if (errno != EEXIST) return fail(os_error_text(errno));
    }
    return fail("no free temporary name");
}

Status StagedFile::write(std::string_view bytes) {
    if (m_fd < 0) return fail("file is closed");
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) return fail("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
        m_written += static_cast<std::uint64_t>(n);
    }
    return ok_status();
}

Status StagedFile::publish(Descriptor descriptor) {
    if (m_temp.empty()) return fail("flush: file is closed");
    if (descriptor == Descriptor::close) {
        // close() is where a network or quota file system reports a write that did not land.
        const int fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0) {
            const int code = errno;
            abandon();
            return fail("flush: " + os_error_text(code));
        }
    }
    if (::rename(m_temp.c_str(), m_dest.c_str()) != 0) {
        const int code = errno;
        abandon();
        return fail("rename: " + os_error_text(code));
    }
    m_temp.clear();
    return ok_status();
}

Result<std::string> StagedFile::read_back(std::uint64_t limit) const {
    if (m_fd < 0) return fail("file is closed");
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return fail(os_error_text(errno));
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return fail("file is larger than " + std::to_string(limit) + " bytes");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        ssize_t got = ::pread(m_fd, buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > limit)
            return fail("file is larger than " + std::to_string(limit) + " bytes");
        bytes.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return bytes;
}

void StagedFile::close_descriptor() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

void StagedFile::abandon() {
    close_descriptor();
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

}  // namespace tw::install
