// The installer's own small files in an instance's ".tarnwick" folder: the marker that
// names the pack a folder was begun for, the record of what the overrides wrote, and the
// record of every path a version of the pack writes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace tw::install {

inline constexpr std::string_view kTarnwickFolder = ".tarnwick";

// {"slug": "..."}: written before anything else of an install, so a folder that a failed
// or cancelled first install began still belongs to its pack.
inline constexpr std::string_view kOwnerMarkerName = "owner.json";

// {"files": {"<path>": "<sha1>", ...}}: every override path whose content the pack put
// there, as the checked join spells it, with the SHA-1 of that content.
inline constexpr std::string_view kOverridesRecordName = "overrides.json";

// The slug the folder's marker names; none without a readable marker.
std::optional<std::string> read_owner_marker(const std::filesystem::path& instance);

// Writes the marker (creating ".tarnwick", never through a link) unless it already names
// `slug`. Errors name the file: "Failed to mark the instance: {}".
Status write_owner_marker(const std::filesystem::path& instance, std::string_view slug);

using OverridesRecord = std::map<std::string, std::string>;  // path -> lower-case SHA-1

// The record; none when there is none or any part of it is not what the writer writes.
std::optional<OverridesRecord> read_overrides_record(const std::filesystem::path& instance);

// Replaces the record. Error: "Failed to write the overrides record: {}".
Status write_overrides_record(const std::filesystem::path& instance, const OverridesRecord& record);

// {"finished": bool, "files": {"<path>": ["<sha1>", ...]}, "overrides": {...}}: the paths a
// version writes (its index files and its overrides, as the checked join spells them) with
// every content a pack may have put at each. Written before a version's first file, with
// what any unfinished earlier version recorded added, so a version that breaks off at any
// point still names everything of its own that may be in the folder; rewritten with the
// finished version's paths alone at its end.
inline constexpr std::string_view kPackPathsRecordName = "pack-paths.json";

struct PackPaths {
    bool finished = false;
    std::map<std::string, std::set<std::string>> files;      // index files: path -> lower-case SHA-1s
    std::map<std::string, std::set<std::string>> overrides;  // override files: path -> lower-case SHA-1s

    bool empty() const { return files.empty() && overrides.empty(); }
};

// The record; none when there is none or any part of it is not what the writer writes.
std::optional<PackPaths> read_pack_paths_record(const std::filesystem::path& instance);

// Replaces the record. Error: "Failed to write the pack paths record: {}".
Status write_pack_paths_record(const std::filesystem::path& instance, const PackPaths& record);

}  // namespace tw::install
