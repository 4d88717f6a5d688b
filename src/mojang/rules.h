// Library and argument rules evaluated for one operating system, and the choice of the
// file a library stands for. Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "mojang/version_json.h"

namespace tw::mojang {

enum class TargetOs : std::uint8_t { Osx, Linux, Windows };

// The name rules and natives maps use: "osx", "linux", "windows".
std::string_view os_name(TargetOs os);

// True when `rules` allow the thing they guard on `os`: an empty list allows; otherwise
// the last applying rule with the action exactly "allow" or "disallow" decides, and no
// applying rule disallows. A rule asking for any feature never applies.
bool rules_allow(const std::vector<Rule>& rules, TargetOs os);

struct ArtifactChoice {
    LibraryArtifact artifact;
    bool native = false;  // true for the native classifier of the target OS

    bool operator==(const ArtifactChoice&) const = default;
};

// The file to fetch for `library` on `os`: none when its rules disallow it or it has no
// fitting artifact; the OS's native classifier when there is one, else the main artifact.
std::optional<ArtifactChoice> library_artifact_for(const Library& library, TargetOs os);

}  // namespace tw::mojang
