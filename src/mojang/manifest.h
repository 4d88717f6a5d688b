// The version manifest and asset index records of the game's metadata services, read
// straight from the document's bytes: keys compared exactly, a known key twice refused,
// every error followed by " at line {} column {}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/result.h"
#include "platform/json/value.h"

namespace tw::mojang {

struct ManifestLatest {
    std::string release;
    std::string snapshot;

    bool operator==(const ManifestLatest&) const = default;
};

struct ManifestVersionEntry {
    std::string id;
    std::string type;
    std::string url;
    std::string sha1;

    bool operator==(const ManifestVersionEntry&) const = default;
};

struct VersionManifest {
    ManifestLatest latest;
    std::vector<ManifestVersionEntry> versions;  // document order; an id may repeat

    bool operator==(const VersionManifest&) const = default;
};

struct AssetObject {
    std::string hash;
    std::uint64_t size = 0;

    bool operator==(const AssetObject&) const = default;
};

struct AssetIndex {
    // Keyed by the asset's name; walking order is unspecified, and a name written twice
    // keeps the later entry.
    std::unordered_map<std::string, AssetObject> objects;
    std::optional<bool> map_to_resources;
    std::optional<bool> virtual_;  // the document's "virtual" (a C++ keyword)

    bool operator==(const AssetIndex&) const = default;
};

// Reads a version manifest from the document's bytes; on failure the reader's text, e.g.
// "missing field `snapshot` at line 1 column 30" (callers add "parse version manifest: ").
Result<VersionManifest> parse_version_manifest(std::string_view bytes);

// Reads an asset index from the document's bytes; on failure the reader's text (callers
// add "parse asset index: ").
Result<AssetIndex> parse_asset_index(std::string_view bytes);

// Record readers for the strict record layer (found by argument-dependent lookup).
Status decode(const json::Value& value, ManifestLatest& out);
Status decode(const json::Value& value, ManifestVersionEntry& out);
Status decode(const json::Value& value, VersionManifest& out);
Status decode(const json::Value& value, AssetObject& out);
Status decode(const json::Value& value, AssetIndex& out);

}  // namespace tw::mojang
