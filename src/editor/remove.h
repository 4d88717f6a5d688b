// Removing one mod: its file goes first, then its entries in the editor's pack index.
#pragma once

#include "editor/records.h"
#include "platform/core/result.h"

namespace tw::editor {

// Deletes the file at `mod_path` under the checked instance (a missing file or dangling
// link is no error: size 0) and drops every index entry whose path is `mod_path` exactly.
// The index is rewritten whenever it loads; its load and save failures are swallowed.
// Errors: the instance path texts, "mod_path must be relative to the instance",
// "mod_path contains unsafe component" (a ".." part or a NUL byte), "Refusing to remove
// {mod_path}: it is one of the launcher's own records, not a mod." (a path under ".tarnwick",
// or the pack metadata file at the root), edit_during_install_text while an install or
// update holds the instance (nothing changed), "Refusing to follow a
// link inside the instance: {path}" (a folder on the way to the file or to the index is a
// link; nothing changed), "remove jar {path}: {os error}" (nothing changed: a folder, no
// permission). Runs under the instance's edit lock, so a concurrent edit keeps its entries.
Result<ModEditReport> remove_mod_from_instance(const RemoveModOptions& options);

}  // namespace tw::editor
