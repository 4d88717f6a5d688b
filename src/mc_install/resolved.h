// Resolved: an installed game version as a launch needs it. ensure_vanilla creates it, at
// most one loader layer takes it by value and gives it back extended (class path entries
// appended after the client jar, main class override set, argument lists extended), and
// the launch reads it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mojang/version_json.h"

namespace tw::mc_install {

struct Resolved {
    // The parsed version JSON of the requested version.
    mojang::VersionJson version;
    // versions/<id>/<id>.jar under the cache root.
    std::filesystem::path client_jar;
    // Non-native library jars in version-JSON order, then the client jar; loader layers
    // append after it.
    std::vector<std::filesystem::path> classpath;
    // Native-classifier jars in version-JSON order, all extracted into natives_dir.
    std::vector<std::filesystem::path> native_jars;
    // versions/<id>/natives under the cache root (always exists after ensure_vanilla).
    std::filesystem::path natives_dir;
    // assets under the cache root.
    std::filesystem::path assets_dir;
    // The version JSON's "assets" value: the index lives at assets/indexes/<id>.json.
    std::string asset_index_id;
    // Set by a loader layer; absent means the version JSON's main class.
    std::optional<std::string> main_class_override;
    std::vector<std::string> extra_jvm_args;
    std::vector<std::string> extra_game_args;

    bool operator==(const Resolved&) const = default;
};

}  // namespace tw::mc_install
