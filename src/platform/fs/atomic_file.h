// Writes a file that readers trust by its presence: the bytes go to a fresh temporary name
// in the destination's own folder and are renamed over the destination only on commit().
// A crash, a full disk or an abandoned download never leaves a partial file under the final
// name, and a process that has the old file mapped keeps its old inode intact.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/core/result.h"

namespace tw::fs {

class AtomicFile {
public:
    // Opens a new temporary file next to `dest` (close-on-exec, never an existing file).
    // `mode` is the final file's permission bits before the process's umask; pass 0600 for
    // files that hold secrets (the rename replaces any older, wider file). The folder must
    // exist. Error: "create {dest}: {os error}".
    static Result<AtomicFile> create(const std::filesystem::path& dest, mode_t mode = 0666);

    // Appends bytes. Error: "write {dest}: {os error}"; a write that accepts zero bytes fails.
    Status write(std::string_view bytes);

    // Closes the temporary file and renames it to `dest`, replacing what was there. Errors:
    // "flush {dest}: {os error}" (close), "rename {dest}: {os error}". After a failure the
    // temporary file is removed and `dest` is as it was.
    Status commit();

    // Removes the temporary file; `dest` is untouched. Also done by the destructor when
    // commit() was not reached.
    void abandon();

    const std::filesystem::path& dest() const { return m_dest; }
    const std::filesystem::path& temp_path() const { return m_temp; }
    std::uint64_t bytes_written() const { return m_written; }

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

private:
    AtomicFile(std::filesystem::path dest, std::filesystem::path temp, int fd);

    std::filesystem::path m_dest;
    std::filesystem::path m_temp;
    int m_fd = -1;
    std::uint64_t m_written = 0;
};

// create + write + commit in one call, with the same error texts.
Status write_file_atomic(const std::filesystem::path& dest, std::string_view contents,
                         mode_t mode = 0666);

}  // namespace tw::fs
