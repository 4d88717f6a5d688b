// The pack index `modrinth.index.json`: what a `.mrpack` archive lists for download and the
// game and loader versions it needs. Two reading views with different required keys: the
// installer's (PackManifest, read out of an archive) and the instance reader's
// (RawManifest, read out of an instance folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/json/value.h"

namespace tw::install {

// The entry name of the index, at the archive root and in an instance's `.tarnwick` folder.
inline constexpr std::string_view kPackIndexName = "modrinth.index.json";

// ---- the installer's view ---------------------------------------------------------------

struct PackEnv {
    std::optional<std::string> client;  // "unsupported" marks a file the client does not use
};

struct PackHashes {
    std::optional<std::string> sha1;  // the only digest read
};

struct PackDependencies {
    std::optional<std::string> minecraft;
    std::optional<std::string> forge;
    std::optional<std::string> neoforge;
    std::optional<std::string> fabric_loader;  // key "fabric-loader"
    std::optional<std::string> quilt_loader;   // key "quilt-loader"
};

struct PackFile {
    std::string path;                  // relative to the instance folder, "/" separators
    std::vector<std::string> downloads;  // required; only the first is used
    std::uint64_t file_size = 0;       // key "fileSize"; 0 when absent
    std::optional<PackEnv> env;        // null counts as absent
    std::optional<PackHashes> hashes;

    // The entry's SHA-1 digest text, if the index gives one.
    const std::optional<std::string>& sha1() const;
    // True when `env.client` is exactly "unsupported": the game client does not use it.
    bool unsupported_on_client() const;
};

struct PackManifest {
    std::uint32_t format_version = 0;  // key "formatVersion"; must be 1
    std::string name;                  // required, may be ""
    std::optional<std::string> summary;
    std::vector<PackFile> files;
    PackDependencies dependencies;
};

// ---- the instance reader's view ---------------------------------------------------------

struct RawEnv {
    std::optional<std::string> client;
};

struct RawDeps {
    std::optional<std::string> minecraft;
    std::optional<std::string> forge;
    std::optional<std::string> neoforge;
    std::optional<std::string> fabric_loader;
    std::optional<std::string> quilt_loader;
};

struct RawFile {
    std::string path;
    std::vector<std::string> downloads;  // empty when absent
    std::uint64_t file_size = 0;
    std::optional<RawEnv> env;

    bool unsupported_on_client() const;
};

struct RawManifest {
    std::vector<RawFile> files;
    std::optional<std::string> name;  // missing or null: none
    RawDeps dependencies;             // missing: every dependency absent
};

// Record readers for the strict JSON layer (found by argument-dependent lookup). Expected
// objects are named "struct PackManifest", "struct RawFile" and so on in type errors.
Status decode(const json::Value& value, PackEnv& out);
Status decode(const json::Value& value, PackHashes& out);
Status decode(const json::Value& value, PackDependencies& out);
Status decode(const json::Value& value, PackFile& out);
Status decode(const json::Value& value, PackManifest& out);
Status decode(const json::Value& value, RawEnv& out);
Status decode(const json::Value& value, RawDeps& out);
Status decode(const json::Value& value, RawFile& out);
Status decode(const json::Value& value, RawManifest& out);

// ---- reading ------------------------------------------------------------------------------

// The index text as PackManifest. Fails with the JSON reader's own text (e.g. "missing field
// `files` at line 1 column 40"); the formatVersion is not checked here.
Result<PackManifest> parse_pack_manifest(std::string_view text);

// The index text as RawManifest; the JSON reader's own text on failure.
Result<RawManifest> parse_raw_manifest(std::string_view text);

// What parse_pack_index gives back: the index and the archive bytes for the overrides pass.
struct ParsedPack {
    PackManifest manifest;
    std::string archive;
};

// Reads the index out of a whole `.mrpack` archive held in memory. The first failure ends it:
// "Bad mrpack zip: {}" (not an archive, an empty buffer included), "mrpack is missing
// modrinth.index.json" (no root entry of that exact name, or one that cannot be opened, e.g.
// encrypted), "Failed to read manifest: {}" (damaged data, a CRC mismatch, text that is not
// UTF-8, an index over 64 MiB), "Bad manifest JSON: {}", "Unsupported mrpack formatVersion {}".
Result<ParsedPack> parse_pack_index(std::string archive);

// The archive's index entry as text, byte for byte, for the copy kept in the instance.
// Errors: "re-open mrpack: {}", "manifest missing", "read manifest: {}".
Result<std::string> read_pack_index_text(std::string archive);

// The loader label of an index's dependencies: the first present of forge, neoforge,
// fabric-loader and quilt-loader as "forge {}", "neoforge {}", "fabric {}" or "quilt {}";
// none when the index names no loader.
std::optional<std::string> pick_loader(const PackDependencies& deps);
std::optional<std::string> pick_loader(const RawDeps& deps);

}  // namespace tw::install
