// Vanilla installation: brings one game version into the shared game cache (version JSON,
// client jar, libraries, natives, asset index and objects) and tells the launch what it
// needs to start it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mc_install/resolved.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"
#include "platform/http/client.h"

namespace tw::mc_install {

// Where ensure_vanilla installs to and fetches from. default_vanilla_options() gives the
// real cache and services; tests point the fields at a temporary folder and a fixture server.
struct VanillaOptions {
    std::filesystem::path cache_root;  // mojang::mc_cache_root()
    std::string manifest_base;         // version manifest service; + "/mc/game/version_manifest_v2.json"
    std::string assets_base;           // asset object host; + "/<hh>/<hash>"
    // The client for every request of one installation; none builds mojang::http().
    std::optional<http::Client> client;
};

VanillaOptions default_vanilla_options();

// Installs `version` into the cache and returns what a launch needs, sending
// "launch:install" progress under `session_id` through `sink`. The manifest is fetched
// every time; the version JSON is fetched once and then trusted from the cache; the client
// jar, libraries and asset index are verified against their SHA-1 on every call; natives
// are extracted again; asset objects are trusted by presence.
//
// Errors (the launch shows them as "mc install: {}"): the HTTP client's own text,
// "version manifest request: {}", "version manifest http: {}", "parse version manifest: {}",
// "Minecraft version {} not found in Mojang manifest", "mkdir versions: {}",
// "read cached version json: {}", "version json: {}", "version json http: {}",
// "version json body: {}", the version JSON parser's text, the texts of ensure_file and
// extract_natives_jar, "mkdir libraries: {}", "mkdir natives: {}", "natives task join: {}",
// "mkdir asset indexes: {}", "read asset index: {}", "parse asset index: {}",
// "mkdir asset objects: {}", "mkdir asset: {}", and the checked join's refusal of a
// version id, library path, asset name or hash that would leave its folder.
Result<Resolved> ensure_vanilla(EventSink& sink, std::string_view session_id,
                                std::string_view version, const VanillaOptions& options);

// The same with default_vanilla_options().
Result<Resolved> ensure_vanilla(EventSink& sink, std::string_view session_id,
                                std::string_view version);

}  // namespace tw::mc_install
