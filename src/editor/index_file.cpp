/*
 * Loads, edits and saves the editor's pack index. Loading and saving both check for links on the
 * way before they touch the index, and do their disk work inside run_blocking. An edit loads the
 * document, changes its list through files_list and remove_index_entries, then saves the whole
 * document again. Nothing here takes the instance lock, so the caller must hold it from load to
 * save, or a concurrent edit's entries are overwritten.
 */
#include "editor/index_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "install/index_text.h"
#include "manifest/manifest.h"
#include "manifest/text_file.h"
#include "platform/core/os_error.h"
#include "platform/fs/atomic_file.h"
#include "platform/json/generic.h"
#include "platform/json/reader.h"
#include "platform/runtime/runtime.h"
#include "platform/text/utf8.h"

namespace tw::editor {

namespace fs = std::filesystem;

namespace {

Status refused_link(const fs::path& path) {
    return fail("Refusing to follow a link inside the instance: " + text::lossy_path_text(path));
}

}  // namespace

fs::path editor_index_path(const fs::path& root) {
    return root / manifest::kEditorFolder / manifest::kIndexFile;
}

// For root/mods/a.jar only root/mods is looked at: the target's own name is dropped, and the root
// itself is not tested. A caller that must not follow a link at the target has to check that
// separately, as load_index does.
Status refuse_links_on_the_way(const fs::path& root, const fs::path& target) {
    // The relative path is worked out from the text alone, so no link is resolved before the loop
    // can see it.
    const fs::path below = target.parent_path().lexically_relative(root);
    // The instance itself (or a path not below it) has no folder on the way.
    if (below.empty() || *below.begin() == "..") return ok_status();
    fs::path current = root;
    for (const auto& part : below) {
        // A target directly in the root gives "." here, which names no folder to check.
        if (part == "." || part.empty()) continue;
        current /= part;
        struct stat st {};
        // Missing or not a folder: the step that follows reports it in its own words.
        if (::lstat(current.c_str(), &st) != 0) return ok_status();
        // lstat describes the link itself; stat would report the folder behind it and the link
        // would pass.
        if (S_ISLNK(st.st_mode)) return refused_link(current);
        if (!S_ISDIR(st.st_mode)) return ok_status();
    }
    return ok_status();
}

// The state starts as failed and changes only for ENOENT or a successful parse, so an unreadable
// or malformed index is not mistaken for a missing one.
IndexLoad load_index(const fs::path& root) {
    struct Read {
        std::string bytes;
        int error_number = 0;
        std::string refused;
    };
    auto read = runtime::run_blocking([root, path = editor_index_path(root)] {
        Read out;
        if (Status way = refuse_links_on_the_way(root, path); !way.ok()) {
            out.refused = way.error();
            return out;
        }
        struct stat st {};
        // The walk above leaves out the index file itself, so it gets its own test. When lstat
        // fails, the read below supplies the error number.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            out.refused = refused_link(path).error();
            return out;
        }
        manifest::TextRead text = manifest::read_text_file(path, manifest::kMaxIndexBytes);
        out.bytes = std::move(text.bytes);
        out.error_number = text.error_number;
        return out;
    });
    IndexLoad out;
    // Here the blocking call itself failed; errors of the file read arrive in error_number
    // instead.
    if (!read.ok()) {
        out.error = "read manifest: " + read.error();
        return out;
    }
    if (!read->refused.empty()) {
        out.error = std::move(read->refused);
        return out;
    }
    if (read->error_number != 0) {
        out.state = read->error_number == ENOENT ? IndexLoad::State::missing : IndexLoad::State::failed;
        out.error = "read manifest: " + os_error_text(read->error_number);
        return out;
    }
    auto parsed = json::parse(read->bytes);
    if (!parsed.ok()) {
        out.error = "parse manifest: " + parsed.error();
        return out;
    }
    out.state = IndexLoad::State::loaded;
    out.document = std::move(*parsed);
    return out;
}

// Unlike load_index, this gives a missing index no special treatment: it is an error like the
// others.
Result<nlohmann::json> load_manifest(const fs::path& root) {
    IndexLoad load = load_index(root);
    if (load.state != IndexLoad::State::loaded) return fail(std::move(load.error));
    return json::to_generic(load.document);
}

std::string encode_index(const nlohmann::json& document) { return json::write_pretty(document); }

namespace {

Status save_text(const fs::path& root, const std::string& text) {
    return runtime::run_blocking([&]() -> Status {
        const fs::path folder = root / manifest::kEditorFolder;
        // Checked before create_directories, which would otherwise accept a link to a folder as
        // the existing folder.
        TW_CHECK(refuse_links_on_the_way(root, editor_index_path(root)));
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail("mkdir manifest: " + os_error_text(ec));
        // Made meanwhile by someone else: it must still be a folder of its own.
        TW_CHECK(refuse_links_on_the_way(root, editor_index_path(root)));
        const Status written = tw::fs::write_file_atomic(editor_index_path(root), text);
        if (!written.ok()) return fail("write manifest: " + written.error());
        return ok_status();
    });
}

}  // namespace

// This overload writes the reader's own document type; the other takes a generic nlohmann
// document. Both end in save_text, so the link checks and the atomic write are the same.
Status save_manifest(const fs::path& root, const json::Value& document) {
    return save_text(root, install::write_index_document(document));
}

Status save_manifest(const fs::path& root, const nlohmann::json& document) {
    return save_text(root, encode_index(document));
}

void remove_index_entries(nlohmann::json& files, std::string_view path) {
    if (!files.is_array()) return;
    nlohmann::json kept = nlohmann::json::array();
    for (nlohmann::json& entry : files) {
        // The order of the tests matters: operator[] with a key throws on a non-object and would
        // insert a null member where "path" is absent.
        const bool matches = entry.is_object() && entry.contains("path") && entry["path"].is_string() &&
                             entry["path"].get_ref<const std::string&>() == path;
        // Kept entries are moved out, leaving husks in the old list until it is replaced after the
        // loop.
        if (!matches) kept.push_back(std::move(entry));
    }
    files = std::move(kept);
}

void remove_index_entries(json::Value& files, std::string_view path) {
    if (!files.is_array()) return;
    std::erase_if(files.items, [&](const json::Value& entry) {
        const std::string* entry_path = install::entry_path(entry);
        return entry_path != nullptr && *entry_path == path;
    });
}

// The result points into the document, so adding members to the document afterwards can leave it
// dangling.
json::Value* files_list(json::Value& document) {
    if (!document.is_object()) return nullptr;
    json::Value* files = install::last_member(document, "files");
    if (files == nullptr) {
        document.members.push_back(json::Member{"files", {}, json::Value{}});
        // Taken after push_back, since growing the vector can move the members.
        files = &document.members.back().value;
    }
    // Serves both the member just added and one of another kind, whose old value is discarded.
    if (!files->is_array()) {
        *files = json::Value{};
        files->kind = json::Kind::Array;
    }
    return files;
}

}  // namespace tw::editor
