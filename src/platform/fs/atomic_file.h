// Writes a file that readers trust by its presence: the bytes go to a fresh temporary name
// in the destination's own folder and are renamed over the destination only on commit().
// A crash, a full disk or an abandoned download never leaves a partial file under the final
// name, and a process that has the old file mapped keeps its old inode intact.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/core/result.h"

namespace tw::fs {

class AtomicFile {
public:
    // Opens a new temporary file next to `dest` (close-on-exec, never an existing file, never
    // through a link; readable too, for read_back).
    // `mode` is the final file's permission bits before the process's umask; pass 0600 for
    // files that hold secrets (the rename replaces any older, wider file). The folder must
    // exist. Error: "create {dest}: {os error}".
    static Result<AtomicFile> create(const std::filesystem::path& dest, mode_t mode = 0666);

    // Appends bytes. Error: "write {dest}: {os error}"; a write that accepts zero bytes fails.
    Status write(std::string_view bytes);

    enum class AfterCommit { close, keep_open };

    // Closes the temporary file and renames it to `dest`, replacing what was there (a link
    // there is replaced, never written through). Errors: "flush {dest}: {os error}" (close),
    // "rename {dest}: {os error}". After a failure the temporary file is removed and `dest`
    // is as it was. With keep_open the descriptor stays open for read_back (and no late
    // write error of close() is seen); the destructor closes it.
    Status commit(AfterCommit after = AfterCommit::close);

    // The whole content read back through the same descriptor (before commit, or after a
    // commit with keep_open), so nobody can swap the file in between. Errors: "read {dest}:
    // {os error}", also when it holds more than `limit` bytes.
    Result<std::string> read_back(std::uint64_t limit) const;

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

// A fresh temporary name for `dest` in its folder (".{name}.tw-{pid}-{n}-{hex}.part"); other
// writers that stage beside their destination use it too, so one sweep finds every leftover.
std::string temporary_name(const std::filesystem::path& dest);

// Whether a file name is one of AtomicFile's temporary names (".{name}.tw-{pid}-{n}-{hex}.part").
bool is_atomic_temporary_name(std::string_view file_name);

// Removes, in `root` and every folder below it (symbolic links are not followed), the
// temporary files of AtomicFile whose last change lies more than `older_than` back: what a
// launcher killed in the middle of a write left behind. Nothing else is touched, and a
// writer still at work changes its file far more often. Errors are skipped; answers how many
// files were removed. Runs at most once per process for each `root` (later calls answer 0).
std::size_t sweep_stale_temporaries(const std::filesystem::path& root,
                                    std::chrono::seconds older_than = std::chrono::hours(24));

// create + write + commit in one call, with the same error texts.
Status write_file_atomic(const std::filesystem::path& dest, std::string_view contents,
                         mode_t mode = 0666);

}  // namespace tw::fs
