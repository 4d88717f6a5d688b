// What the editor reads of the mod platform: a project's versions and the rules that pick
// the version and file to add.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/http/client.h"
#include "platform/json/value.h"

namespace tw::editor {

inline constexpr std::chrono::seconds kHttpTimeout{60};

// The versions reply is read whole; a larger one is refused as unreadable.
inline constexpr std::uint64_t kMaxVersionsBytes = 32ull << 20;
// The largest mod file added to an instance (the biggest published mods are a few hundred MB).
inline constexpr std::uint64_t kMaxModBytes = 2ull << 30;

struct ModrinthHashes {
    std::optional<std::string> sha1{};
    std::optional<std::string> sha512{};
};

struct ModrinthFile {
    std::string url{};
    std::string filename{};
    bool primary = false;
    std::uint64_t size = 0;
    std::optional<ModrinthHashes> hashes{};  // null is absent
};

struct ModrinthVersion {
    std::string id{};
    std::string version_number{};           // empty when absent
    std::vector<std::string> loaders{};     // empty when absent
    std::vector<std::string> game_versions{};
    std::vector<ModrinthFile> files{};
    std::optional<std::string> date_published{};
};

Status decode(const json::Value& value, ModrinthHashes& out);
Status decode(const json::Value& value, ModrinthFile& out);
Status decode(const json::Value& value, ModrinthVersion& out);

// The reply's text as a list of versions; the JSON reader's error text.
Result<std::vector<ModrinthVersion>> parse_versions(std::string_view text);

// The editor's own client of the mod platform: the launcher's user agent, 60 s for each
// whole request. The error is the client builder's text, unprefixed.
Result<tw::http::Client> http();
Result<tw::http::Client> http_with_timeout(std::chrono::milliseconds timeout);

// "neoforge", "forge", "fabric" or "quilt" found (in this order) in the lower-cased text;
// none otherwise. NeoForge first: its label also contains "forge".
std::optional<std::string> extract_loader_id(std::string_view loader);

// The first version, in reply order, that has files, lists the loader (ASCII case
// ignored) unless none is given, and lists the game version exactly unless none is given.
const ModrinthVersion* pick_compatible_version(const std::vector<ModrinthVersion>& versions,
                                               const std::optional<std::string>& loader_id,
                                               const std::optional<std::string>& mc_version);

// The first primary file, else the first file; none without files.
const ModrinthFile* primary_file(const ModrinthVersion& version);

// True when the platform's file name can be a file directly in `mods`: not empty, not "."
// or "..", no "/", no NUL or other control character (C0, DEL, C1).
bool is_plain_file_name(std::string_view name);

}  // namespace tw::editor
