// The version JSON of a game version: its records, the fixed camel-case to snake-case key
// remap, and the reader that goes text -> generic value (key-sorted) -> remap -> records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/json/value.h"

namespace tw::mojang {

struct OsRule {
    std::optional<std::string> name;     // compared with the target's OS name
    std::optional<std::string> arch;     // held, never evaluated
    std::optional<std::string> version;  // held, never evaluated

    bool operator==(const OsRule&) const = default;
};

struct Rule {
    std::string action;  // "allow" or "disallow"; other text is held and has no effect
    std::optional<OsRule> os;
    std::optional<std::unordered_map<std::string, bool>> features;

    bool operator==(const Rule&) const = default;
};

struct DownloadRef {
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;

    bool operator==(const DownloadRef&) const = default;
};

struct VersionDownloads {
    DownloadRef client;

    bool operator==(const VersionDownloads&) const = default;
};

struct AssetIndexRef {
    std::string id;
    std::string sha1;
    std::uint64_t size = 0;
    std::uint64_t total_size = 0;
    std::string url;

    bool operator==(const AssetIndexRef&) const = default;
};

struct JavaVersion {
    std::uint32_t major_version = 0;

    bool operator==(const JavaVersion&) const = default;
};

struct LibraryArtifact {
    std::optional<std::string> path;
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;

    bool operator==(const LibraryArtifact&) const = default;
};

struct LibraryDownloads {
    std::optional<LibraryArtifact> artifact;
    std::optional<std::unordered_map<std::string, LibraryArtifact>> classifiers;

    bool operator==(const LibraryDownloads&) const = default;
};

struct Library {
    std::string name;
    std::optional<LibraryDownloads> downloads;
    std::optional<std::vector<Rule>> rules;
    std::optional<std::unordered_map<std::string, std::string>> natives;

    bool operator==(const Library&) const = default;
};

// One argument, or several in array order (an empty array gives none).
using ArgumentValue = std::variant<std::string, std::vector<std::string>>;

struct ConditionalArg {
    std::vector<Rule> rules;
    ArgumentValue value;

    bool operator==(const ConditionalArg&) const = default;
};

// A plain argument, or one guarded by rules.
using ArgumentEntry = std::variant<std::string, ConditionalArg>;

struct Arguments {
    std::vector<ArgumentEntry> game;
    std::vector<ArgumentEntry> jvm;

    bool operator==(const Arguments&) const = default;
};

struct VersionJson {
    std::string id;
    std::string main_class;
    AssetIndexRef asset_index;
    std::string assets;
    VersionDownloads downloads;
    std::vector<Library> libraries;
    std::optional<Arguments> arguments;
    std::optional<std::string> minecraftArguments;
    std::optional<JavaVersion> java_version;
    std::optional<std::string> type;

    bool operator==(const VersionJson&) const = default;
};

// The arguments an ArgumentValue stands for, in order.
std::vector<std::string> argument_values(const ArgumentValue& value);

// Parses a version JSON document's text. Errors: "version json parse: {}" (syntax, with
// " at line {} column {}") or "version json shape: {}" (records, without a position).
Result<VersionJson> parse_version_json(std::string_view text);

// Renames the fixed camel-case keys ("mainClass" -> "main_class", "totalSize",
// "assetIndex", "javaVersion", "majorVersion", "mapToResources") in every object at every
// depth; where both forms are present the snake-case value wins. String values never change.
nlohmann::json remap_camel_to_snake(nlohmann::json value);
// The same on a document already in generic form (json::as_generic); integers of any width
// stay as they were written.
json::Value remap_camel_to_snake(json::Value value);

// Reads the records from an already remapped generic value; the error is the bare record
// text (no prefix, no position).
Result<VersionJson> read_version_json(const nlohmann::json& remapped);

// Record readers for the strict record layer (found by argument-dependent lookup); also
// serve other documents that embed the same shapes (rules in loader profiles).
Status decode(const json::Value& value, OsRule& out);
Status decode(const json::Value& value, Rule& out);
Status decode(const json::Value& value, DownloadRef& out);
Status decode(const json::Value& value, VersionDownloads& out);
Status decode(const json::Value& value, AssetIndexRef& out);
Status decode(const json::Value& value, JavaVersion& out);
Status decode(const json::Value& value, LibraryArtifact& out);
Status decode(const json::Value& value, LibraryDownloads& out);
Status decode(const json::Value& value, Library& out);
Status decode(const json::Value& value, ConditionalArg& out);
Status decode(const json::Value& value, Arguments& out);
Status decode(const json::Value& value, VersionJson& out);
// Untagged alternatives: "data did not match any variant of untagged enum ArgumentEntry"
// (or ArgumentValue); the inner cause is not reported.
Status decode_argument_entry(const json::Value& value, ArgumentEntry& out);
Status decode_argument_value(const json::Value& value, ArgumentValue& out);

}  // namespace tw::mojang
