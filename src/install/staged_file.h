// A file written under a temporary name beside its destination and moved into place only
// when its content is known to be good: the game cache's AtomicFile (same temporary names,
// so one sweep of stale temporary files finds both), with the system's text alone as its
// errors so that each step of an install can put its own words in front.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/fs/atomic_file.h"

namespace tw::install {

class StagedFile {
public:
    // Creates the temporary file exclusively (never an existing file, never through a link),
    // close-on-exec, readable and writable, with `mode` before the process's umask. The
    // folder must exist. Error: the system's text alone ("Permission denied (os error 13)").
    static Result<StagedFile> create(const std::filesystem::path& dest, mode_t mode = 0666);

    // Appends bytes. Error: the system's text; a write that accepts no bytes fails too.
    Status write(std::string_view bytes);

    enum class Descriptor { close, keep_open };

    // Renames the temporary file over `dest` (replacing a file or a link there, never
    // writing through it). With Descriptor::close the file is closed first, where a late
    // write error shows ("flush: {}"); with keep_open the descriptor stays usable for
    // read_back. Errors: "flush: {os error}", "rename: {os error}"; the temporary file is
    // removed after a failure and `dest` is as it was.
    Status publish(Descriptor descriptor = Descriptor::close);

    // The whole content read back through the same descriptor (after publish with
    // keep_open, or before it), so nobody can swap the file in between. Fails with the
    // system's text, or when it holds more than `limit` bytes.
    Result<std::string> read_back(std::uint64_t limit) const;

    // Closes and removes the temporary file; `dest` is untouched. The destructor does the
    // same when publish was not reached (and only closes after it).
    void abandon();

    const std::filesystem::path& dest() const { return m_file.dest(); }
    const std::filesystem::path& temp_path() const { return m_file.temp_path(); }
    std::uint64_t bytes_written() const { return m_file.bytes_written(); }

private:
    explicit StagedFile(fs::AtomicFile file) : m_file(std::move(file)) {}

    fs::AtomicFile m_file;
};

}  // namespace tw::install
