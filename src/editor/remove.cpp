#include "editor/remove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/edit_lock.h"
#include "editor/index_file.h"
#include "install/index_text.h"
#include "install/instance_paths.h"
#include "manifest/manifest.h"
#include "platform/core/os_error.h"
#include "platform/runtime/runtime.h"
#include "platform/text/utf8.h"

namespace tw::editor {

namespace fs = std::filesystem;

namespace {

// The mod path's components, empty and "." parts dropped; ".." or a NUL refused.
Result<fs::path> join_mod_path(const fs::path& root, std::string_view mod_path) {
    if (mod_path.starts_with('/')) return fail("mod_path must be relative to the instance");
    // NB: a NUL would end the path early for the system, naming another file than the text.
    if (mod_path.find('\0') != std::string_view::npos) return fail("mod_path contains unsafe component");
    fs::path target = root;
    std::size_t start = 0;
    while (start <= mod_path.size()) {
        std::size_t end = mod_path.find('/', start);
        if (end == std::string_view::npos) end = mod_path.size();
        const std::string_view part = mod_path.substr(start, end - start);
        if (part == "..") return fail("mod_path contains unsafe component");
        if (!part.empty() && part != ".") target /= std::string(part);
        start = end + 1;
    }
    return target;
}

}  // namespace

Result<ModEditReport> remove_mod_from_instance(const RemoveModOptions& options) {
    TW_TRY(root, manifest::safe_instance_path(options.instance_path));
    TW_TRY(target, join_mod_path(root, options.mod_path));
    // The page lists only what the index lists, but a pack's overrides can place an index
    // that lists anything: the launcher's own records are never a mod to remove.
    if (install::names_launcher_records(options.mod_path))
        return fail("Refusing to remove " + text::lossy_utf8(options.mod_path) +
                    ": it is one of the launcher's own records, not a mod.");
    ModEditReport report{.instance_path = root.string(), .action = "removed", .mod_path = options.mod_path};
    report.file_name = target.has_filename() ? text::lossy_path_text(target.filename()) : options.mod_path;

    // From the deletion to the save, no other edit of this instance runs, and no install
    // or update of it (which is refused rather than waited for: it may run for minutes).
    InstanceLock lock(root);
    TW_TRY(edit, commands::hold_folder_for_edit(root));
    // A link on the way would make the deletion land outside the instance. A link as the
    // target itself is followed for its size and removed as the link it is; a dangling one
    // counts as no file and stays.
    TW_CHECK(refuse_links_on_the_way(root, target));
    TW_CHECK(refuse_links_on_the_way(root, editor_index_path(root)));
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        report.size_bytes = static_cast<std::uint64_t>(info.st_size);
        // NB: unlink, not std::filesystem::remove, which would also delete an empty folder.
        auto removed = runtime::run_blocking([&]() -> Status {
            if (::unlink(target.c_str()) != 0) return fail(os_error_text(errno));
            return ok_status();
        });
        if (!removed.ok()) return fail("remove jar " + text::lossy_path_text(target) + ": " + removed.error());
    }

    IndexLoad index = load_index(root);
    if (index.state == IndexLoad::State::loaded) {
        json::Value& document = index.document;
        if (json::Value* files = install::last_member(document, "files"); files != nullptr && files->is_array())
            remove_index_entries(*files, options.mod_path);
        // The index is rewritten even when nothing matched; a failed save leaves the deletion standing.
        (void)save_manifest(root, document);
    }
    return report;
}

}  // namespace tw::editor
