#include "commands/instance_path.h"

#include <cerrno>
#include <system_error>

#include "platform/core/os_error.h"
#include "platform/dirs/dirs.h"

namespace tw::commands {

namespace fs = std::filesystem;

namespace {

// True when every component of `root` begins `path`: "instances-old/pack" is not under
// "instances", while the root itself is.
bool lies_under(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

Result<fs::path> safe_instance_path(std::string_view instance_path) {
    if (!instance_path.starts_with('/')) return fail("instance_path must be absolute");
    // NB: the file system stops reading a path at a NUL byte, so a path holding one would
    // name a different folder than the text says.
    if (instance_path.find('\0') != std::string_view::npos)
        return fail("instance path unreachable: " + os_error_text(EINVAL));

    fs::path root = dirs::default_instance_dir_path();
    std::error_code ec;
    if (fs::path resolved_root = fs::canonical(root, ec); !ec) root = std::move(resolved_root);

    ec.clear();
    fs::path resolved = fs::canonical(fs::path(instance_path), ec);
    if (ec) return fail("instance path unreachable: " + os_error_text(ec.value()));

    if (!lies_under(resolved, root)) return fail("instance path must live under the launcher instance dir");
    return resolved;
}

}  // namespace tw::commands
