// The bridge records of the editor's commands: their `options` arguments and replies.
// Each options record is read from a JSON object by key (other keys ignored, null as
// absent) or from a JSON array in field order, whose optional trailing elements may be
// left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/json/value.h"

namespace tw::editor {

// The `options` of remove_mod_from_instance.
struct RemoveModOptions {
    std::string instance_path{};  // "instancePath"
    std::string mod_path{};       // "modPath", relative to the instance

    bool operator==(const RemoveModOptions&) const = default;
};

// The `options` of create_vanilla_instance.
struct CreateVanillaOptions {
    std::string name{};
    std::string mc_version{};                      // "mcVersion"
    std::optional<std::string> loader{};           // none: "vanilla"
    std::optional<std::string> loader_version{};   // "loaderVersion"; none or empty: choose one

    bool operator==(const CreateVanillaOptions&) const = default;
};

// The `options` of add_mod_to_instance.
struct AddModOptions {
    std::string instance_path{};                // "instancePath"
    std::string project_id{};                   // "projectId", id or slug
    std::optional<std::string> version_id{};    // "versionId"; given: that version, unchecked
    std::optional<std::string> loader{};        // free text naming the instance's loader
    std::optional<std::string> mc_version{};    // "mcVersion"

    bool operator==(const AddModOptions&) const = default;
};

// Strict record rules ("missing field `{}`", "invalid type: {}, expected {}", "invalid
// length {}, expected ..." for an array of the wrong length).
Status decode(const json::Value& value, RemoveModOptions& out);
Status decode(const json::Value& value, CreateVanillaOptions& out);
Status decode(const json::Value& value, AddModOptions& out);

Result<RemoveModOptions> read_remove_mod_options(const nlohmann::json& options);
Result<CreateVanillaOptions> read_create_vanilla_options(const nlohmann::json& options);
Result<AddModOptions> read_add_mod_options(const nlohmann::json& options);

// The reply of add_mod_to_instance and remove_mod_from_instance.
struct ModEditReport {
    std::string instance_path{};  // the resolved folder, lossily decoded
    std::string action{};         // "added" or "removed"
    std::string mod_path{};       // "modPath"
    std::string file_name{};      // "fileName"
    std::uint64_t size_bytes = 0;

    bool operator==(const ModEditReport&) const = default;
};

// The reply of create_vanilla_instance.
struct CreateVanillaReport {
    std::string instance_path{};       // the new folder, lossily decoded
    std::string pack_name{};           // the display name
    std::string minecraft_version{};   // "minecraftVersion"
    std::optional<std::string> loader{};  // "fabric {}" / "quilt {}"; none for vanilla

    bool operator==(const CreateVanillaReport&) const = default;
};

// JSON keys in declaration order; text that is not UTF-8 is replaced.
nlohmann::ordered_json to_json(const ModEditReport& report);
nlohmann::ordered_json to_json(const CreateVanillaReport& report);

}  // namespace tw::editor
