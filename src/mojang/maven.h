// Maven coordinates ("group:artifact:version[:classifier]") to repository-relative paths.
#pragma once

#include <string>
#include <string_view>

namespace tw::mojang {

// "com.example:util:2.0:natives" -> "com/example/util/2.0/util-2.0-natives.jar"; fewer
// than three pieces only turn ":" into "/". Never fails and does not judge the result:
// it may be absolute or hold "..", so callers join it only through tw::fs::safe_join.
std::string maven_path_from_name(std::string_view name);

}  // namespace tw::mojang
