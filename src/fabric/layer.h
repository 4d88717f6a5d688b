// The Fabric loader layer: puts a Fabric loader in front of an installed game version. It
// resolves the loader version when the instance names none, fetches the loader's profile and
// libraries into the shared cache and extends the launch's Resolved with them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fabric/loader_list.h"
#include "fabric/profile.h"
#include "mc_install/resolved.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"
#include "platform/http/client.h"

namespace tw::fabric {

// Where a Fabric or Quilt layer installs to and fetches from. default_options() (and
// quilt::default_options()) give the real cache and services; tests point the fields at a
// temporary folder and a fixture server.
struct ProfileLayerOptions {
    std::filesystem::path cache_root;  // mojang::mc_cache_root(); libraries go to its "libraries"
    std::string meta_base;             // metadata API root ("/v2" for Fabric, "/v3" for Quilt)
    std::string maven_base;            // default repository of libraries without a "url"
    // The client for every request of one layering; none builds mojang::http().
    std::optional<http::Client> client;
};

ProfileLayerOptions default_options();

// Layers Fabric onto `resolved`: a non-empty `loader_version` is used as given (no list
// request); otherwise the first stable loader of the list is taken. Every profile library
// goes through ensure_file (with its SHA-1 when the profile has one) and is appended to the
// class path; the profile's main class replaces the game's; its JVM and game arguments are
// appended. Progress goes out as "launch:install" phase "modloader".
//
// Errors (the launch shows them as "fabric install: {}"): the HTTP client's own text, the
// loader list and profile texts of pick_stable_loader and fetch_fabric_profile,
// "mkdir libraries: {}", the checked join's refusal of a library path, and the texts of
// ensure_file unchanged. On error `resolved` is dropped; libraries already fetched stay.
Result<mc_install::Resolved> ensure_fabric(EventSink& sink, std::string_view session_id,
                                           std::string_view game_version,
                                           std::string_view loader_version,
                                           mc_install::Resolved resolved,
                                           const ProfileLayerOptions& options);

// The same with default_options().
Result<mc_install::Resolved> ensure_fabric(EventSink& sink, std::string_view session_id,
                                           std::string_view game_version,
                                           std::string_view loader_version,
                                           mc_install::Resolved resolved);

namespace detail {

// What differs between the Fabric and the Quilt layer.
struct LayerSpec {
    LoaderService service;
    std::function<std::optional<std::string>(const std::vector<LoaderEntry>&)> pick;
    std::function<std::string(const FabricLibrary&, std::string_view default_repository)> library_url;
};

// The shared flow of ensure_fabric and ensure_quilt.
Result<mc_install::Resolved> run_profile_layer(const LayerSpec& spec, EventSink& sink,
                                               std::string_view session_id,
                                               std::string_view game_version,
                                               std::string_view loader_version,
                                               mc_install::Resolved resolved,
                                               const ProfileLayerOptions& options);

}  // namespace detail

}  // namespace tw::fabric
