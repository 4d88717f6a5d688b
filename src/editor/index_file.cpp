#include "editor/index_file.h"

#include <cerrno>
#include <system_error>

#include "manifest/manifest.h"
#include "manifest/text_file.h"
#include "platform/core/os_error.h"
#include "platform/fs/atomic_file.h"
#include "platform/json/generic.h"
#include "platform/runtime/runtime.h"

namespace tw::editor {

namespace fs = std::filesystem;

fs::path editor_index_path(const fs::path& root) {
    return root / manifest::kEditorFolder / manifest::kIndexFile;
}

IndexLoad load_index(const fs::path& root) {
    struct Read {
        std::string bytes;
        int error_number = 0;
    };
    auto read = runtime::run_blocking([path = editor_index_path(root)] {
        manifest::TextRead text = manifest::read_text_file(path, manifest::kMaxIndexBytes);
        return Read{std::move(text.bytes), text.error_number};
    });
    IndexLoad out;
    if (!read.ok()) {
        out.error = "read manifest: " + read.error();
        return out;
    }
    if (read->error_number != 0) {
        out.state = read->error_number == ENOENT ? IndexLoad::State::missing : IndexLoad::State::failed;
        out.error = "read manifest: " + os_error_text(read->error_number);
        return out;
    }
    auto parsed = json::parse_generic(read->bytes);
    if (!parsed.ok()) {
        out.error = "parse manifest: " + parsed.error();
        return out;
    }
    out.state = IndexLoad::State::loaded;
    out.document = std::move(*parsed);
    return out;
}

Result<nlohmann::json> load_manifest(const fs::path& root) {
    IndexLoad load = load_index(root);
    if (load.state != IndexLoad::State::loaded) return fail(std::move(load.error));
    return std::move(load.document);
}

std::string encode_index(const nlohmann::json& document) { return json::write_pretty(document); }

Status save_manifest(const fs::path& root, const nlohmann::json& document) {
    return runtime::run_blocking([&]() -> Status {
        std::error_code ec;
        fs::create_directories(root / manifest::kEditorFolder, ec);
        if (ec) return fail("mkdir manifest: " + os_error_text(ec));
        const Status written = tw::fs::write_file_atomic(editor_index_path(root), encode_index(document));
        if (!written.ok()) return fail("write manifest: " + written.error());
        return ok_status();
    });
}

void remove_index_entries(nlohmann::json& files, std::string_view path) {
    if (!files.is_array()) return;
    nlohmann::json kept = nlohmann::json::array();
    for (nlohmann::json& entry : files) {
        const bool matches = entry.is_object() && entry.contains("path") && entry["path"].is_string() &&
                             entry["path"].get_ref<const std::string&>() == path;
        if (!matches) kept.push_back(std::move(entry));
    }
    files = std::move(kept);
}

}  // namespace tw::editor
