/*
 * Answers what the machine is and where the instances live. The work sits in functions that take
 * their inputs as arguments, and overloads without arguments feed them the live system figures or
 * process environment. Both folder replies take the root from the same lookup; one only looks at
 * it, the other first creates it.
 */
#include "commands/host.h"
#include "platform/core/os_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/text/utf8.h"

namespace tw::commands {
namespace {


bool is_directory_at(const std::filesystem::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p that reports the errno of the step that failed. A folder that appears meanwhile
// (another caller creating the same root) counts as success.
Status create_folder_with_parents(const std::filesystem::path& path) {
    if (path.empty()) return ok_status();
    if (::mkdir(path.c_str(), 0777) == 0) return ok_status();
    int error = errno;
    // ENOENT means a parent is missing; the last test ends the recursion at "/", its own parent.
    // With only /a present, /a/b/c fails, /a/b is made, then /a/b/c is retried.
    if (error == ENOENT && path.has_parent_path() && path.parent_path() != path) {
        TW_CHECK(create_folder_with_parents(path.parent_path()));
        if (::mkdir(path.c_str(), 0777) == 0) return ok_status();
        error = errno;
    }
    // Asked after whatever error mkdir gave, so a folder already there passes, while a plain file
    // keeps its EEXIST.
    if (is_directory_at(path)) return ok_status();
    return fail(os_error_text(error));
}

}  // namespace

nlohmann::ordered_json to_json(const SystemInfo& info) {
    nlohmann::ordered_json j;
    j["os"] = info.os;
    j["arch"] = info.arch;
    j["hostname"] = info.hostname;
    j["total_memory_mb"] = info.total_memory_mb;
    j["available_memory_mb"] = info.available_memory_mb;
    return j;
}

nlohmann::ordered_json to_json(const InstanceDirInfo& info) {
    nlohmann::ordered_json j;
    j["path"] = info.path;
    j["exists"] = info.exists;
    return j;
}

SystemInfo make_system_info(const std::optional<std::string>& host_name, const sysinfo::Memory& memory) {
    // The shifts round down to whole MiB: 1,048,575 bytes gives 0.
    return SystemInfo{
        .os = "linux",
        .arch = "x86_64",
        .hostname = host_name && !host_name->empty() ? text::lossy_utf8(*host_name) : "unknown",
        .total_memory_mb = memory.total_bytes >> 20,
        .available_memory_mb = memory.available_bytes >> 20,
    };
}

SystemInfo system_info() { return make_system_info(sysinfo::host_name(), sysinfo::memory()); }

InstanceDirInfo instance_dir(const dirs::Environment& env) {
    auto root = dirs::default_instance_dir_path(env);
    struct stat st{};
    // A stat that fails for another reason, such as an unsearchable parent, also reads as not
    // existing.
    return InstanceDirInfo{.path = text::lossy_path_text(root), .exists = ::stat(root.c_str(), &st) == 0};
}

InstanceDirInfo instance_dir() { return instance_dir(dirs::process_environment()); }

Result<InstanceDirInfo> ensure_instance_dir(const dirs::Environment& env) {
    auto root = dirs::default_instance_dir_path(env);
    TW_CHECK(create_folder_with_parents(root));
    return InstanceDirInfo{.path = text::lossy_path_text(root), .exists = true};
}

Result<InstanceDirInfo> ensure_instance_dir() { return ensure_instance_dir(dirs::process_environment()); }

}  // namespace tw::commands
