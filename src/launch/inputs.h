// The inputs of a launch, each a small stateless step: where the instance really is, which
// Java runs it, how much heap it gets, what its pack metadata says and how its loader is
// labelled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/instance_path.h"
#include "mojang/pack_meta.h"
#include "platform/core/result.h"

namespace tw::launch {

// The pack metadata file in an instance folder's top level.
inline constexpr std::string_view kPackMetaFile = "tarnwick-pack.json";

// The instance path check, one body with the instance editor's (commands/instance_path.h).
using commands::safe_instance_path;

inline constexpr std::string_view kNestedInstanceText =
    "instance path must be the launcher instance dir or a folder right in it, not one nested deeper";

// Games run only in the instances root or a folder right in it (`folder` resolved, as
// safe_instance_path gives it): every folder the launcher makes lies there, and only there
// does the next launcher look for games that outlived this one, so that it lists them and
// can stop them. Error: kNestedInstanceText.
Status check_instance_depth(const std::filesystem::path& folder);

// `java_path` when it is given and not empty; else $JAVA_HOME/bin/java when that exists;
// else "java" (found on PATH when the process starts). Never fails.
std::string resolve_java(const std::optional<std::string>& java_path);

// The heap in MiB: the requested size, at least 512.
std::uint32_t heap_mb(std::uint32_t ram_mb);

// A pack metadata file larger than this is not read at all: the real ones hold a few
// hundred bytes.
inline constexpr std::uintmax_t kMaxPackMetaBytes = 1u << 20;

// The instance's pack metadata. Never fails: a missing, unreadable or unusable file (not a
// regular file, larger than kMaxPackMetaBytes, invalid UTF-8, malformed JSON, a repeated key,
// a non-string value, trailing text) gives the empty PackMeta.
mojang::PackMeta read_pack_meta(const std::filesystem::path& instance_dir);

// "forge {}", "neoforge {}", "fabric {}" or "quilt {}" for the first loader present in that
// order (an empty version counts as present); none for a vanilla pack.
std::optional<std::string> pick_loader(const mojang::PackMeta& meta);

}  // namespace tw::launch
