// The installer's own small files in an instance's ".tarnwick" folder: the marker that
// names the pack a folder was begun for, and the record of what the overrides wrote.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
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

}  // namespace tw::install
