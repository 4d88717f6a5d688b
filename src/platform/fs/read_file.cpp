/*
 * Reads a file in 64 KiB pieces until a read returns zero, checking the limit at each piece
 * instead of asking for the size first.
 */
#include "platform/fs/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/os_error.h"

namespace tw::fs {

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(os_error_text(errno));
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int code = errno;
            ::close(fd);
            return fail(os_error_text(code));
        }
        if (got == 0)
            break;
        // bytes.size() never passes limit, so the subtraction cannot wrap. With a limit of 10 and
        // 8 bytes held, 2 more pass and 3 fail.
        if (static_cast<std::uint64_t>(got) > limit - bytes.size()) {
            ::close(fd);
            return fail(os_error_text(EFBIG));
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

}  // namespace tw::fs
