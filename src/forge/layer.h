// The Forge loader layer: under the version's install lock, makes sure the installer jar is
// in the cache, runs it once when its profile is missing, fetches the profile's libraries
// and extends the launch's Resolved with the loader's class path, main class and arguments.
// NeoForge (module neoforge) runs the same flow with its own names and texts.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "forge/installer.h"
#include "forge/profile.h"
#include "mc_install/resolved.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"
#include "platform/http/client.h"

namespace tw::forge {

// Where a Forge or NeoForge layer installs to and fetches from. default_options() (and
// neoforge::default_options()) give the real cache and repositories; tests point the fields
// at a temporary folder and a fixture server and shorten the installer's limit.
struct InstallOptions {
    std::filesystem::path cache_root;  // mojang::mc_cache_root()
    std::string maven_base;            // the loader's maven root, no trailing "/"
    // The client for every request of one layering; none builds mojang::http().
    std::optional<http::Client> client;
    std::chrono::milliseconds installer_limit = kInstallerLimit;
};

InstallOptions default_options();

// Layers Forge `forge_version` for Minecraft `minecraft_version` onto `resolved`, running the
// installer with `java` (a path or a bare name) when the profile is missing or cannot be read
// or parsed (what an installer cut off half-way leaves; it is removed first), after fetching
// the installer jar again when the cached one is not a ZIP archive. The install
// lock "forge:{mc}:{v}" is held for the whole call, the installer's run included. Progress
// goes out as "launch:install" phase "modloader"; after a successful run the output's last
// 20 lines go out as one "launch:line" of kind "system".
//
// Errors (the launch shows them as "forge install: {}"): the refusal of a version that is
// not a single path component, the HTTP client's own text, the download_installer and
// run_installer texts, "read forge profile: {}" and "parse forge profile: {}" (followed by
// " in {profile path}, as the Forge installer left it" when the installer has just run), and
// "forge library {name}: {}" for a library that can be neither fetched nor found on disk.
// On error `resolved` is dropped; files already written stay.
Result<mc_install::Resolved> ensure_forge(EventSink& sink, std::string_view session_id,
                                          std::string_view minecraft_version,
                                          std::string_view forge_version, std::string_view java,
                                          mc_install::Resolved resolved, const InstallOptions& options);

// The same with default_options().
Result<mc_install::Resolved> ensure_forge(EventSink& sink, std::string_view session_id,
                                          std::string_view minecraft_version,
                                          std::string_view forge_version, std::string_view java,
                                          mc_install::Resolved resolved);

namespace detail {

// What differs between the Forge and the NeoForge layer.
struct LoaderFlavor {
    std::string install_key;      // "forge:{mc}:{v}" / "neoforge:{v}"
    std::string display_name;     // "Forge" / "NeoForge": progress details and console heading
    std::string version;          // the loader version shown in "Fetching {} installer {}"
    std::string library_prefix;   // "forge library " / "neoforge library "
    // The installer jar's path, downloaded when absent.
    std::function<Result<std::filesystem::path>(const http::Client&)> download_installer;
    // Where the installer leaves the profile.
    std::filesystem::path profile_path;
    std::function<std::string(const ForgeLibrary&)> library_url;
};

// The shared flow of ensure_forge and ensure_neoforge (versions already checked).
Result<mc_install::Resolved> run_installer_layer(const LoaderFlavor& flavor, EventSink& sink,
                                                 std::string_view session_id, std::string_view java,
                                                 mc_install::Resolved resolved,
                                                 const InstallOptions& options);

}  // namespace detail

}  // namespace tw::forge
