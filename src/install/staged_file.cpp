/*
 * Passes each step of a staged write to an AtomicFile and cuts its errors down to the system's
 * text. A file goes through create, its writes, then publish or abandon. The destination is part
 * of each error prefix, so every step after create asks the AtomicFile for it again.
 */
#include "install/staged_file.h"

#include <utility>

#include "platform/text/utf8.h"

namespace tw::install {
namespace {

// The system's text of an AtomicFile error ("{step} {dest}: {text}").
std::string system_text(const std::string& text, std::string_view step, const std::filesystem::path& dest) {
    // With step "write" and destination /a/b, "write /a/b: No space left" becomes "No space left";
    // a text that starts otherwise comes back whole.
    const std::string prefix = std::string(step) + " " + text::lossy_path_text(dest) + ": ";
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::filesystem::path& dest, mode_t mode) {
    auto file = fs::AtomicFile::create(dest, mode);
    if (!file.ok()) return fail(system_text(file.error(), "create", dest));
    return StagedFile(std::move(file).value());
}

Status StagedFile::write(std::string_view bytes) {
    if (Status written = m_file.write(bytes); !written.ok())
        return fail(system_text(written.error(), "write", dest()));
    return ok_status();
}

Status StagedFile::publish(Descriptor descriptor) {
    const auto after = descriptor == Descriptor::keep_open ? fs::AtomicFile::AfterCommit::keep_open
                                                           : fs::AtomicFile::AfterCommit::close;
    const Status committed = m_file.commit(after);
    if (committed.ok()) return ok_status();
    // The error's first word tells which step failed: "rename /a/b: X" becomes "rename: X".
    for (std::string_view step : {"flush", "rename"})
        if (committed.error().starts_with(std::string(step) + " "))
            return fail(std::string(step) + ": " + system_text(committed.error(), step, dest()));
    // An error that names neither step counts as a flush failure, with its text whole.
    return fail("flush: " + committed.error());
}

Result<std::string> StagedFile::read_back(std::uint64_t limit) const {
    auto bytes = m_file.read_back(limit);
    if (!bytes.ok()) return fail(system_text(bytes.error(), "read", dest()));
    return bytes;
}

void StagedFile::abandon() { m_file.abandon(); }

}  // namespace tw::install
