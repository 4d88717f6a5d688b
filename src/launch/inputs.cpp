/*
 * Works out what a launch needs from its options, the environment and the instance folder. The
 * steps are independent of one another; only the folder depth check reports an error, while the
 * others fall back to a default or an empty result.
 */
#include "launch/inputs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "commands/host.h"
#include "platform/text/utf8.h"

namespace tw::launch {

namespace fs = std::filesystem;

std::string resolve_java(const std::optional<std::string>& java_path) {
    if (java_path && !java_path->empty()) return *java_path;
    const char* home = std::getenv("JAVA_HOME");
    // The variable may hold any bytes, so it is checked before it becomes part of a path that is
    // later shown as text.
    if (home == nullptr || !text::is_valid_utf8(home)) return "java";
    std::string candidate = home;
    while (candidate.ends_with('/')) candidate.pop_back();
    candidate += "/bin/java";
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0) return "java";
    return candidate;
}

Status check_instance_depth(const fs::path& folder) {
    fs::path root = commands::default_instance_dir_path();
    std::error_code ec;
    // `folder` arrives resolved, so the root must be resolved too or a symlink in it would make
    // equal folders differ. If that fails, the unresolved root is compared.
    if (fs::path resolved = fs::canonical(root, ec); !ec) root = std::move(resolved);
    if (folder == root || folder.parent_path() == root) return ok_status();
    return fail(std::string(kNestedInstanceText));
}

std::uint32_t heap_mb(std::uint32_t ram_mb) { return ram_mb < 512 ? 512 : ram_mb; }

mojang::PackMeta read_pack_meta(const fs::path& instance_dir) {
    const fs::path file = instance_dir / kPackMetaFile;
    // Only a regular file: opening a FIFO planted under the name would block the launch.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // Read one byte past the bound rather than trust the size: the file may grow meanwhile.
    std::string bytes(kMaxPackMetaBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the end and fail flags, which is normal here; only a
    // real read error sets bad.
    if (in.bad()) return {};
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxPackMetaBytes || !text::is_valid_utf8(bytes)) return {};
    return mojang::parse_pack_meta(bytes);
}

std::optional<std::string> pick_loader(const mojang::PackMeta& meta) {
    if (meta.forge) return "forge " + *meta.forge;
    if (meta.neoforge) return "neoforge " + *meta.neoforge;
    if (meta.fabric) return "fabric " + *meta.fabric;
    if (meta.quilt) return "quilt " + *meta.quilt;
    return std::nullopt;
}

}  // namespace tw::launch
