// The editor's own copy of the pack index, ".tarnwick/modrinth.index.json", held as a
// generic JSON value (keys sorted) so that members the launcher does not know survive an
// edit. The copy at the instance root is never loaded, changed or removed here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace tw::editor {

// root/.tarnwick/modrinth.index.json
std::filesystem::path editor_index_path(const std::filesystem::path& root);

// How loading the editor's index went: a missing file (ENOENT alone) is told apart from
// one that exists but cannot be used.
struct IndexLoad {
    enum class State { loaded, missing, failed };
    State state = State::failed;
    nlohmann::json document{};
    std::string error{};  // "read manifest: {}" or "parse manifest: {}" unless loaded
};
IndexLoad load_index(const std::filesystem::path& root);

// The index as any JSON document (an object is not required). Errors: "read manifest: {os
// error}" (a missing file too), "parse manifest: {JSON reader's text}".
Result<nlohmann::json> load_manifest(const std::filesystem::path& root);

// Writes the value pretty-printed (two-space indent, sorted keys, no final line break)
// through a temporary file renamed over the index, so a failed save leaves the old index
// whole. Creates ".tarnwick" first. Errors: "mkdir manifest: {os error}", "write manifest:
// {}" (the failed step, the path and the system's text).
Status save_manifest(const std::filesystem::path& root, const nlohmann::json& document);

// The index text exactly as save_manifest writes it.
std::string encode_index(const nlohmann::json& document);

// Drops every element of `files` that is an object whose "path" is a string equal to
// `path` byte for byte; other elements keep their order. Not an array: nothing happens.
void remove_index_entries(nlohmann::json& files, std::string_view path);

}  // namespace tw::editor
