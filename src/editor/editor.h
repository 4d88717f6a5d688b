// The instance editor: create plain, Fabric and Quilt instances, add mods from the mod
// platform and remove them, all through the editor's own copy of the pack index
// (".tarnwick/modrinth.index.json"). Reading an instance is module manifest's.
#pragma once

#include <nlohmann/json.hpp>

#include "editor/add.h"
#include "editor/create.h"
#include "editor/index_file.h"
#include "editor/records.h"
#include "editor/remove.h"
#include "manifest/manifest.h"
#include "platform/core/result.h"

namespace tw::editor {

// The instance path check, one body with the launch's and the manifest reader's.
using manifest::safe_instance_path;

// The three commands in the bridge's shape (the dispatcher reads `options` with the
// read_*_options functions first): the reply record as JSON, or the error text.
Result<nlohmann::ordered_json> create_vanilla_instance_reply(const CreateVanillaOptions& options);
Result<nlohmann::ordered_json> add_mod_to_instance_reply(const AddModOptions& options);
Result<nlohmann::ordered_json> remove_mod_from_instance_reply(const RemoveModOptions& options);

}  // namespace tw::editor
