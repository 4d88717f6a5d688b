// Adding one mod from the mod platform: choose a fitting version, download its primary
// file into `mods` under a temporary name, move it into place once its SHA-1 matched, and
// record it in the editor's pack index.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "editor/modrinth.h"
#include "editor/records.h"
#include "editor/services.h"
#include "platform/core/result.h"

namespace tw::editor {

// Errors, in the order they can arise: the instance path texts; edit_during_install_text
// while an install or update holds the instance (looked at before the download, settled
// under the lock before the file is put in place); the client builder's text;
// "modrinth versions request: {}", "modrinth versions error: {}", "parse modrinth
// versions: {}"; "version {} not found"; "no compatible version for loader={} mc={}. Mod
// may target a different setup."; "version has no files"; the refusals of a file name
// that is not plain and of a file without a sha1; "Refusing to follow a link inside the
// instance: {path}" (a folder on the way to the mod or to the index is a link, checked
// before the download and again before the file is put in place); "mkdir mods: {}"; "{} already exists in
// this instance. Remove it first."; "download {}: {}", "download http: {}", "open {}: {}",
// "stream: {}", "write: {}", "flush: {}", "sha1 mismatch for {}: expected {} got {}",
// "rename {}: {}"; the load texts of an index that exists but cannot be used; "manifest is
// not an object"; the save texts. No failure leaves a partial or unverified file in `mods`.
// The file is put in place and the index read, changed and saved under the instance's edit
// lock, so concurrent additions keep every entry.
Result<ModEditReport> add_mod_to_instance(const AddModOptions& options, const Services& services);
Result<ModEditReport> add_mod_to_instance(const AddModOptions& options);

// The entry an addition puts in the index's `files` (keys sorted).
nlohmann::json index_entry(const ModrinthFile& file);

// The index an addition starts when the instance has none: named after the folder.
nlohmann::json new_custom_index(const std::filesystem::path& root);

}  // namespace tw::editor
