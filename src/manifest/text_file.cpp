/*
 * Gathers a file through one descriptor in pieces of up to 64 KiB, judging its size by the bytes
 * that arrive.
 */
#include "manifest/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tw::manifest {

TextRead read_text_file(const std::filesystem::path& path, std::uint64_t limit) {
    TextRead out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO never blocks the task
    if (fd < 0) {
        out.error_number = errno;
        return out;
    }
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            out.error_number = errno;
            break;
        }
        if (got == 0) break;
        // Tested before appending, so the string stays within the limit: at limit 100000, 65536
        // bytes fit and another 34465 give EFBIG.
        if (out.bytes.size() + static_cast<std::size_t>(got) > limit) {
            out.error_number = EFBIG;
            break;
        }
        out.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!out.ok()) out.bytes.clear();
    return out;
}

}  // namespace tw::manifest
