// The pack metadata file `tarnwick-pack.json` in an instance's root: where the instance came
// from and the game and loader versions it launches with. Written once when an instance is
// created (by the modpack installer and the vanilla creator), read by the launch and the
// instance reader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace tw::install {

inline constexpr std::string_view kPackMetaFileName = "tarnwick-pack.json";

// The instance reader's view: the six fields that anything reads, each absent when the key
// is missing or null (an empty string is a value). Same keys and rules as the launch's
// mojang::PackMeta.
struct PackSidecar {
    std::optional<std::string> title{};
    std::optional<std::string> minecraft{};
    std::optional<std::string> forge{};
    std::optional<std::string> neoforge{};
    std::optional<std::string> fabric{};
    std::optional<std::string> quilt{};

    bool operator==(const PackSidecar&) const = default;
};

// ---- writing ------------------------------------------------------------------------------

// The file's text for `object`: keys in ascending byte order at every level (nlohmann::json
// keeps them so), pretty-printed with a two-space indent, no newline after the closing
// brace; text that is not UTF-8 becomes U+FFFD. Never throws.
std::string render_pack_meta(const nlohmann::json& object);

// Writes render_pack_meta(object) as `tarnwick-pack.json` in `instance_dir` through a
// temporary file in the same folder and a rename, so a crash or a full disk never leaves a
// truncated file that would make the instance unlaunchable; an older file (or a link planted
// under the name) is replaced, never written through. Fails with the writer's text, e.g.
// "create /…/tarnwick-pack.json: Permission denied (os error 13)"; callers put their own
// step in front ("Failed to write pack meta: {}", "write pack meta: {}").
Status write_pack_meta_file(const std::filesystem::path& instance_dir, const nlohmann::json& object);

// "installed_at": whole seconds since the Unix epoch as decimal text, "0" before the epoch.
std::string installed_at_now();

// ---- reading ------------------------------------------------------------------------------

// The file's text as PackSidecar; none when it is not a JSON object, holds one of the six
// keys twice or with a value that is neither a string nor null, or has text after it.
std::optional<PackSidecar> parse_sidecar(std::string_view text);

// Reads and parses `tarnwick-pack.json` in `instance_dir`; none when there is no regular file
// of that name, it cannot be read, is larger than 1 MiB, is not UTF-8 or does not parse.
std::optional<PackSidecar> read_sidecar(const std::filesystem::path& instance_dir);

// Who a folder's pack metadata file says made the instance: `present` when anything has the
// file's name; `installed_slug` the "slug" of a file the modpack installer wrote (one with a
// "version_id" text), none for any other file.
struct PackMetaOwner {
    bool present = false;
    std::optional<std::string> installed_slug{};
};
PackMetaOwner read_pack_meta_owner(const std::filesystem::path& instance_dir);

}  // namespace tw::install
