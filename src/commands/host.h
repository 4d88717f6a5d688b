// The host-service commands: what the machine is (system_info) and where the instances live
// (instance_dir, ensure_instance_dir). They run inside the dispatcher's call and never block
// for long.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/dirs/dirs.h"
#include "platform/sysinfo/sysinfo.h"

namespace tw::commands {

// Reply of system_info; JSON keys in this order, snake case.
struct SystemInfo {
    std::string os;        // always "linux"
    std::string arch;      // always "x86_64"
    std::string hostname;  // "unknown" when the system reports none
    std::uint64_t total_memory_mb = 0;      // bytes >> 20
    std::uint64_t available_memory_mb = 0;  // bytes >> 20, the kernel's available memory
};

// Reply of instance_dir and ensure_instance_dir; JSON keys in this order.
struct InstanceDirInfo {
    std::string path;  // the instances root, its bytes decoded lossily
    bool exists = false;
};

nlohmann::ordered_json to_json(const SystemInfo& info);
nlohmann::ordered_json to_json(const InstanceDirInfo& info);

// The instances root ("<data home>/Tarnwick Launcher/instances"); see tw::dirs.
inline std::filesystem::path default_instance_dir_path() { return dirs::default_instance_dir_path(); }

// Never fails: a missing host name becomes "unknown".
SystemInfo system_info();
// The record from given figures (memory in bytes; the host name as raw bytes).
SystemInfo make_system_info(const std::optional<std::string>& host_name, const sysinfo::Memory& memory);

// Never fails and creates nothing: `exists` is whether anything (a plain file too) can be
// found at the root, following symbolic links.
InstanceDirInfo instance_dir();
InstanceDirInfo instance_dir(const dirs::Environment& env);

// Creates the root with every missing parent (mode 0777 narrowed by the umask); an existing
// folder is success. Fails with the failed operation's error text alone, such as
// "File exists (os error 17)" when a plain file stands at the root. Nothing created before a
// failure is removed.
Result<InstanceDirInfo> ensure_instance_dir();
Result<InstanceDirInfo> ensure_instance_dir(const dirs::Environment& env);

}  // namespace tw::commands
