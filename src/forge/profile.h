// The Forge install profile: the version profile a Forge or NeoForge installer writes into
// the cache's versions folder. Read strictly into records; its argument entries are kept as
// generic values and turned into plain strings by flatten_args. Also where a profile lies and
// where each of its libraries comes from and goes to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/json/value.h"

namespace tw::forge {

struct ForgeArtifact {
    std::optional<std::string> path{};  // relative to the libraries folder
    std::optional<std::string> url{};   // an empty string counts as no URL
    std::optional<std::string> sha1{};
    std::uint64_t size = 0;           // read, not used

    bool operator==(const ForgeArtifact&) const = default;
};

struct ForgeLibraryDownloads {
    std::optional<ForgeArtifact> artifact;

    bool operator==(const ForgeLibraryDownloads&) const = default;
};

struct ForgeLibrary {
    std::string name;                // group:artifact:version[:classifier]
    std::optional<std::string> url{};  // repository base; an empty string still counts
    std::optional<ForgeLibraryDownloads> downloads{};

    bool operator==(const ForgeLibrary&) const = default;
};

// Entries as generic values (objects key-sorted, a repeated key keeps the last value).
struct ForgeArguments {
    std::vector<nlohmann::json> game;
    std::vector<nlohmann::json> jvm;

    bool operator==(const ForgeArguments&) const = default;
};

struct ForgeProfile {
    std::string id;                            // read; the file's location is what counts
    std::optional<std::string> inherits_from;  // read, not used
    std::string main_class;
    std::vector<ForgeLibrary> libraries;
    std::optional<ForgeArguments> arguments;
    std::optional<std::string> minecraft_arguments;  // older profiles: one white-space separated text

    bool operator==(const ForgeProfile&) const = default;
};

Status decode(const json::Value& value, ForgeArtifact& out);
Status decode(const json::Value& value, ForgeLibraryDownloads& out);
Status decode(const json::Value& value, ForgeLibrary& out);
Status decode(const json::Value& value, ForgeArguments& out);
Status decode(const json::Value& value, ForgeProfile& out);

// Reads a profile from its text; the error is the JSON reader's ("missing field `id`",
// "duplicate field `mainClass`", "invalid type: null, expected a sequence" ... with the
// line and column).
Result<ForgeProfile> parse_profile(std::string_view text);

// Reads and parses a profile file. Errors: "read forge profile: {}" (the system's text, or
// "stream did not contain valid UTF-8"), "parse forge profile: {}". Both loaders use it.
Result<ForgeProfile> read_profile(const std::filesystem::path& path);

// Plain strings of an argument list: strings as they stand; objects with a "value" (a
// string, or an array whose strings count) when their "rules" allow Linux (an unreadable
// rule list drops the entry, a "rules" that is not an array is ignored); everything else is
// dropped. Never fails; placeholders are left as written.
std::vector<std::string> flatten_args(const std::vector<nlohmann::json>& values);

// A version as the single path component the cache layout needs: not empty, no "/", no
// NUL, not "." or "..". Error: "refusing {what} \"{}\": not a single path component".
Status check_version_component(std::string_view what, std::string_view version);

// cache root / versions / "{mc}-forge-{v}" / "{mc}-forge-{v}.json", refusing versions that
// are not single path components.
Result<std::filesystem::path> forge_profile_path(const std::filesystem::path& cache_root,
                                                 std::string_view minecraft_version,
                                                 std::string_view forge_version);

// The library's download URL: the artifact's non-empty "url" unchanged; else its "url" (even
// empty) or `default_base`, every trailing "/" removed, "/", the maven path of its name (in
// each segment, characters that cannot stand in a URL path segment percent-encoded).
std::string forge_library_url(const ForgeLibrary& library, std::string_view default_base);
// The same with the Forge maven root of this build as the default base.
std::string forge_library_url(const ForgeLibrary& library);

// Where the library is stored: libraries root / the artifact's "path" when it has one, else
// the maven path of its name; a path that would leave the libraries root (absolute, "..",
// empty) is refused with the checked join's text naming it. Both loaders use it.
Result<std::filesystem::path> forge_library_path(const ForgeLibrary& library,
                                                 const std::filesystem::path& libraries_root);

}  // namespace tw::forge
