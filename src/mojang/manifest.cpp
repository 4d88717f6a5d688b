/*
 * Maps the version manifest and asset index documents onto their structs. The two parse functions
 * pass the bytes to json::read_document, and the decode overloads list which key fills which
 * field, with nested records handled by their own overload.
 */
#include "mojang/manifest.h"

#include "platform/json/record.h"

namespace tw::mojang {

Status decode(const json::Value& value, ManifestLatest& out) {
    return json::read_object(value, "ManifestLatest", {
        json::required("release", out.release),
        json::required("snapshot", out.snapshot),
    });
}

Status decode(const json::Value& value, ManifestVersionEntry& out) {
    return json::read_object(value, "ManifestVersionEntry", {
        json::required("id", out.id),
        json::required("type", out.type),
        json::required("url", out.url),
        json::required("sha1", out.sha1),
    });
}

// Entries stay in document order, which matters when an id repeats: Installer::run takes the first
// match.
Status decode(const json::Value& value, VersionManifest& out) {
    return json::read_object(value, "VersionManifest", {
        json::required("latest", out.latest),
        json::required("versions", out.versions),
    });
}

// The installer uses hash as both file name and expected digest; size decides whether an object is
// fetched into memory, and 0 sends it straight to a file.
Status decode(const json::Value& value, AssetObject& out) {
    return json::read_object(value, "AssetObject", {
        json::required("hash", out.hash),
        json::required("size", out.size),
    });
}

Status decode(const json::Value& value, AssetIndex& out) {
    return json::read_object(value, "AssetIndex", {
        json::required("objects", out.objects),
        json::optional("map_to_resources", out.map_to_resources),
        json::optional("virtual", out.virtual_),
    });
}

Result<VersionManifest> parse_version_manifest(std::string_view bytes) {
    return json::read_document<VersionManifest>(bytes);
}

Result<AssetIndex> parse_asset_index(std::string_view bytes) { return json::read_document<AssetIndex>(bytes); }

}  // namespace tw::mojang
