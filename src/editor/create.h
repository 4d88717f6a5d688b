// Creating a plain, Fabric or Quilt instance: a new folder under the instances root with an
// empty `mods` folder, its pack metadata file and a pack index without files. Nothing of
// the game is downloaded; the first launch installs it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "editor/records.h"
#include "editor/services.h"
#include "platform/core/result.h"

namespace tw::editor {

// Errors, in the order they can arise: "mkdir base: {}"; "Loader '{}' not supported in
// instance creator — Forge / NeoForge packs come from Browse for now."; "http client: {}";
// the Fabric or Quilt loader list texts; "Instance folder already exists: {}"; "mkdir
// instance: {}"; "write pack meta: {}". The folder and whatever was written in it stay
// after a later failure.
Result<CreateVanillaReport> create_vanilla_instance(const CreateVanillaOptions& options, const Services& services);
Result<CreateVanillaReport> create_vanilla_instance(const CreateVanillaOptions& options);

// The folder name: the sanitised display name cut so that it fits one component together
// with " ({loader id})"; the sanitised "{loader id}-{game version}" when nothing is left.
std::string instance_folder_name(std::string_view display_name, std::string_view loader_id,
                                 std::string_view mc_version);

// The pack index of a new instance (keys sorted).
nlohmann::json new_instance_index(std::string_view display_name, std::string_view mc_version);

}  // namespace tw::editor
