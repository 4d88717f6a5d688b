// The editor's own copy of the pack index, ".tarnwick/modrinth.index.json", held as a
// document that keeps members the launcher does not know and every number as it was
// written, so that an edit changes only the `files` list. The copy at the instance root is
// never loaded, changed or removed here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "install/instance_lock.h"
#include "platform/core/result.h"
#include "platform/json/value.h"

namespace tw::editor {

// Held for the whole of an edit of one instance (additions, removals, the installer's
// index copy), so that concurrent edits keep each other's entries.
using InstanceLock = install::InstanceLock;

// root/.tarnwick/modrinth.index.json
std::filesystem::path editor_index_path(const std::filesystem::path& root);

// Fails with "Refusing to follow a link inside the instance: {path}" when a folder between
// `root` and `target` (the target itself not included) is a link. A component that does not
// exist or is not a folder ends the check: the operation that follows reports it.
Status refuse_links_on_the_way(const std::filesystem::path& root, const std::filesystem::path& target);

// How loading the editor's index went: a missing file (ENOENT alone) is told apart from
// one that exists but cannot be used.
struct IndexLoad {
    enum class State { loaded, missing, failed };
    State state = State::failed;
    json::Value document{};
    std::string error{};  // "read manifest: {}" or "parse manifest: {}" unless loaded
};
// A link on the way to the index (the ".tarnwick" folder or the file itself) fails with the
// refusal's text.
IndexLoad load_index(const std::filesystem::path& root);

// The index as any JSON document (an object is not required). Errors: "read manifest: {os
// error}" (a missing file too), "parse manifest: {JSON reader's text}".
Result<nlohmann::json> load_manifest(const std::filesystem::path& root);

// Writes the document pretty-printed (two-space indent, sorted keys, numbers as written, no
// final line break) through a temporary file renamed over the index, so a failed save
// leaves the old index whole. Creates ".tarnwick" first, never through a link. Errors:
// "mkdir manifest: {os error}", the refusal of a link, "write manifest: {}" (the failed
// step, the path and the system's text).
Status save_manifest(const std::filesystem::path& root, const json::Value& document);
Status save_manifest(const std::filesystem::path& root, const nlohmann::json& document);

// The index text exactly as save_manifest writes it.
std::string encode_index(const nlohmann::json& document);

// Drops every element of `files` that is an object whose "path" is a string equal to
// `path` byte for byte; other elements keep their order. Not an array: nothing happens.
void remove_index_entries(nlohmann::json& files, std::string_view path);
void remove_index_entries(json::Value& files, std::string_view path);

// The document's `files` list, made an empty list when it is missing or not a list. Null
// when the document is not an object.
json::Value* files_list(json::Value& document);

}  // namespace tw::editor
