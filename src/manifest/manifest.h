// The pack editor's view of one instance: its pack name, game version, loader label and
// mods, read from the instance's pack index or, without one, from its `mods` folder
// (read_instance_manifest). Nothing here writes to disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/instance_path.h"
#include "install/pack_index.h"
#include "install/pack_meta_file.h"
#include "platform/core/result.h"

namespace tw::manifest {

// The pack index file name, at an instance's root or in its ".tarnwick" folder.
inline constexpr std::string_view kIndexFile = install::kPackIndexName;
inline constexpr std::string_view kEditorFolder = ".tarnwick";

// Index files larger than this are refused as unreadable rather than read into memory.
inline constexpr std::uint64_t kMaxIndexBytes = 64ull << 20;

// One mod of an instance; JSON keys in this order, absent values as null.
struct InstanceMod {
    std::string path{};       // relative to the instance, "/" separators, e.g. "mods/a.jar"
    std::string file_name{};  // "fileName"
    std::uint64_t size_bytes = 0;
    std::optional<std::string> url{};
    std::optional<std::string> modrinth_project_id{};
    std::optional<std::string> modrinth_version_id{};

    bool operator==(const InstanceMod&) const = default;
};

// Reply of read_instance_manifest; JSON keys in this order, absent values as null.
struct InstanceManifest {
    std::string instance_path{};  // the resolved folder, lossily decoded
    std::optional<std::string> pack_name{};
    std::optional<std::string> minecraft{};
    std::optional<std::string> loader{};
    std::vector<InstanceMod> mods{};
    bool has_manifest = false;
};

nlohmann::ordered_json to_json(const InstanceMod& mod);
nlohmann::ordered_json to_json(const InstanceManifest& manifest);

// The instance path check shared with the launch: the resolved folder, or "instance_path
// must be absolute", "instance path unreachable: {}", "instance path must live under the
// launcher instance dir".
using commands::safe_instance_path;

// The pack index and pack metadata file views of the instance reader (module install).
using install::PackSidecar;
using install::RawDeps;
using install::RawFile;
using install::RawManifest;
using install::parse_raw_manifest;

// The pack metadata file of the instance; none when it is missing or unusable.
using install::read_sidecar;

// The pack index to list from: "modrinth.index.json" at the root, else the one in
// ".tarnwick"; only a regular file counts (links followed). None when neither is there.
std::optional<std::filesystem::path> find_manifest(const std::filesystem::path& root);

// The mod platform ids in a file URL of its CDN: the text after the first `marker`
// ("{cdn host}/data/") split at "/", piece 1 the project id, piece 3 the version id. A
// missing piece is none, an empty piece the empty id; no marker, both none.
std::pair<std::optional<std::string>, std::optional<std::string>> parse_modrinth_url(
    std::string_view url, std::string_view marker);
// The same with the marker of this build's MODRINTH_CDN endpoint.
std::pair<std::optional<std::string>, std::optional<std::string>> parse_modrinth_url(std::string_view url);

// "{cdn host[:port]}/data/" for a CDN base address.
std::string cdn_marker(std::string_view cdn_base);

// "forge {}", "neoforge {}", "fabric {}" or "quilt {}" from the first present field in that
// order (an empty value counts); none without any.
std::optional<std::string> pick_loader_sidecar(const PackSidecar& sidecar);
// The sidecar's label when it gives one, else the index's forge, neoforge, fabric-loader,
// quilt-loader dependency in that order.
std::optional<std::string> pick_loader(const RawDeps& deps, const std::optional<PackSidecar>& sidecar);

// The last component of a "/"-separated path once empty and "." parts are ignored; the
// whole path when that is missing or "..".
std::string last_component(std::string_view path);

// True when the file name's extension (after its last dot, a leading dot not counting) is
// exactly "jar".
bool has_jar_extension(std::string_view file_name);

// The command, with the CDN marker given (tests) or this build's.
Result<InstanceManifest> read_instance_manifest(std::string_view instance_path, std::string_view cdn_marker);
Result<InstanceManifest> read_instance_manifest(std::string_view instance_path);

// The command in the bridge's shape.
Result<nlohmann::ordered_json> read_instance_manifest_reply(std::string_view instance_path);

}  // namespace tw::manifest
