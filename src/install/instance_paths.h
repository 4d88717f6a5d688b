// Paths inside an instance built from pack text: the checked join of a pack-relative path,
// folders created without following a link that already exists inside the instance, and
// the instance folder's own name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace tw::install {

// `root` joined with the pack-relative path `rel` ("/" separators; empty and "."
// components dropped). Errors: "Refusing absolute path in pack: {rel}", "Refusing unsafe
// path component in pack: {rel}" for a ".." component (even one that would lead back
// down) or a NUL byte, and "Refusing path in pack inside the instance's .tarnwick folder,
// which holds the launcher's own records: {rel}" for a path whose first component is
// ".tarnwick" (compared byte for byte). A `rel` without components gives `root` itself.
// Touches no file.
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view rel);

// A pack path as safe_join reads it, "/"-separated: "./mods//a.jar" and "mods/a.jar" are
// both "mods/a.jar". None for a path safe_join refuses or one that names the root itself.
std::optional<std::string> normal_pack_path(std::string_view rel);

// True when the instance-relative path `rel`, read as safe_join reads it, names the
// launcher's own records: the ".tarnwick" folder or anything in it (which safe_join refuses
// for a pack), or the pack metadata file at the instance's root. Touches no file.
bool names_launcher_records(std::string_view rel);

// Creates the folders from `root` (which must exist) down to `folder`, one level at a time.
// A link met on the way is refused rather than followed: "Refusing to follow a link inside
// the instance: {path}". A folder that cannot be made fails with `mkdir_prefix`, the
// folder and the system's text, e.g. "Failed to mkdir /…/mods: Not a directory (os error 20)".
Status make_folders_inside(const std::filesystem::path& root, const std::filesystem::path& folder,
                           std::string_view mkdir_prefix);

// The instance folder's name (without the root): the sanitised pack name cut so that
// "{name} ({slug})" fits in 255 bytes, or the sanitised slug alone when the name is empty
// (or no room is left for it). Error "refusing instance folder name {}" for an empty, "."
// or ".." result.
Result<std::string> instance_folder_name(std::string_view slug, std::string_view pack_name);

// Creates (or reuses) the instance folder directly under `instances_root`, making the root
// and its parents as needed. Errors: "mkdir instance: {}" with the system's text or the
// name's refusal; an existing link in its place is refused, not followed.
Result<std::filesystem::path> build_instance_dir(const std::filesystem::path& instances_root,
                                                 std::string_view slug, std::string_view pack_name);

// Where an install of the pack goes. A folder in the root whose pack metadata (or, for an
// install that did not finish or whose metadata file is damaged, oversized or a link, whose
// ".tarnwick" marker) names the slug holds an earlier install of the same pack, whatever
// its name: it is updated. Otherwise the folder of
// build_instance_dir's name when it does not exist or is empty; else the first of
// "{name} 2", "{name} 3", … that is free in the same sense, so that a pack never writes
// into another instance or into a folder of the user's.
// Nothing is created here. Errors: those of build_instance_dir ("mkdir instance: {}"),
// also for a link or a file under the first name.
struct InstanceChoice {
    std::filesystem::path folder;
    bool exists = false;  // the folder is there already
    bool update = false;  // it holds an earlier install of the same pack
};
Result<InstanceChoice> pick_instance_dir(const std::filesystem::path& instances_root, std::string_view slug,
                                         std::string_view pack_name);

// Creates the chosen folder (and the root above it) unless it exists; a folder that
// another job of the same pack made meanwhile is used. Error: "mkdir instance: {}".
Status create_instance_dir(const std::filesystem::path& instances_root, const InstanceChoice& choice);

// The bytes of a regular file of at most `limit` bytes; none for anything else (a folder,
// a device, a read error, a longer file). Opened without blocking on a FIFO planted under
// the name; a link in the last place is followed or refused as `last_link` says.
enum class LastLink { follow, refuse };
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t limit,
                                                   LastLink last_link);

}  // namespace tw::install
