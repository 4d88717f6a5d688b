// The one check of an instance path handed in from the interface, shared by the launch and
// the instance editor: the folder must exist and lie under the instances root.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/core/result.h"

namespace tw::commands {

// Resolves `instance_path` (symbolic links, "." and "..") and accepts it only when it lies
// under the resolved instances root, compared component by component (the root itself is
// accepted; a root that cannot be resolved is compared as it is). Errors: "instance_path
// must be absolute", "instance path unreachable: {os error}", "instance path must live
// under the launcher instance dir". Reads the file system, changes nothing.
Result<std::filesystem::path> safe_instance_path(std::string_view instance_path);

}  // namespace tw::commands
