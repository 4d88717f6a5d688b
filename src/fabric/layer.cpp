/*
 * Adds a mod loader to a game that is already resolved: it settles the loader version, fetches
 * that version's profile, downloads the libraries and then extends `resolved`. Both
 * `ensure_fabric` overloads end in `detail::run_profile_layer`, which takes what is particular to
 * one loader from a `LayerSpec`. `resolved` is moved in and handed back only on success, so a
 * caller never gets a half-extended one.
 */
#include "fabric/layer.h"
#include "platform/core/os_error.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "mc_install/ensure_file.h"
#include "mc_install/progress.h"
#include "mojang/cache.h"
#include "mojang/http.h"
#include "mojang/maven.h"
#include "platform/endpoints/endpoints.h"
#include "platform/fs/safe_join.h"

namespace tw::fabric {

namespace {


// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. `pick_stable_loader` is overloaded, so its bare name could not initialise the
// `std::function`; the lambda selects the overload that takes a list.
const detail::LayerSpec& fabric_spec() {
    static const detail::LayerSpec spec{
        .service = {.prefix = "fabric", .display_name = "Fabric"},
        .pick = [](const std::vector<LoaderEntry>& list) { return pick_stable_loader(list); },
        .library_url = [](const FabricLibrary& library,
                          std::string_view repository) { return fabric_library_url(library, repository); },
    };
    return spec;
}

}  // namespace

ProfileLayerOptions default_options() {
    return ProfileLayerOptions{
        .cache_root = mojang::mc_cache_root(),
        .meta_base = endpoints::get(endpoints::Key::FABRIC_META),
        .maven_base = endpoints::get(endpoints::Key::MAVEN_CENTRAL),
        .client = std::nullopt,
    };
}

Result<mc_install::Resolved> ensure_fabric(EventSink& sink, std::string_view session_id,
                                           std::string_view game_version,
                                           std::string_view loader_version,
                                           mc_install::Resolved resolved,
                                           const ProfileLayerOptions& options) {
    return detail::run_profile_layer(fabric_spec(), sink, session_id, game_version, loader_version,
                                     std::move(resolved), options);
}

Result<mc_install::Resolved> ensure_fabric(EventSink& sink, std::string_view session_id,
                                           std::string_view game_version,
                                           std::string_view loader_version,
                                           mc_install::Resolved resolved) {
    return ensure_fabric(sink, session_id, game_version, loader_version, std::move(resolved),
                         default_options());
}

namespace detail {

Result<mc_install::Resolved> run_profile_layer(const LayerSpec& spec, EventSink& sink,
                                               std::string_view session_id,
                                               std::string_view game_version,
                                               std::string_view loader_version,
                                               mc_install::Resolved resolved,
                                               const ProfileLayerOptions& options) {
    const std::string name(spec.service.display_name);
    auto progress = [&](std::uint64_t current, std::uint64_t total, std::string_view detail) {
        mc_install::emit_progress(sink, session_id, "modloader", current, total, detail);
    };

    // Declared outside the `if` because `client` below may refer to the object held here until the
    // function returns.
    std::optional<http::Client> built;
    if (!options.client) {
        auto client = mojang::http();
        if (!client.ok())
            return std::move(client).take_error();
        built.emplace(std::move(client).value());
    }
    const http::Client& client = options.client ? *options.client : *built;

    std::string version(loader_version);
    if (version.empty()) {
        progress(0, 1, "Resolving " + name + " loader");
        TW_TRY(list, fetch_loader_list(client, spec.service, options.meta_base, game_version));
        // The spec's rule may find nothing, as Fabric's does for an empty list; that ends the
        // layering before a profile is requested.
        auto picked = spec.pick(list);
        if (!picked)
            return no_loader_versions(spec.service, game_version);
        version = std::move(*picked);
    }

    progress(0, 1, "Fetching " + name + " loader " + version);
    TW_TRY(profile, fetch_profile(client, spec.service, options.meta_base, game_version, version));

    const auto libraries_dir = mojang::libraries_root_in(options.cache_root);
    std::error_code ec;
    // A folder that already exists is not an error here, so repeated installs pass.
    std::filesystem::create_directories(libraries_dir, ec);
    if (ec)
        return fail("mkdir libraries: " + os_error_text(ec));

    const std::uint64_t n = profile.libraries.size();
    for (std::uint64_t i = 0; i < n; ++i) {
        const FabricLibrary& library = profile.libraries[i];
        const std::string url = spec.library_url(library, options.maven_base);
        const std::string relative = mojang::maven_path_from_name(library.name);
        // The path is derived from a name in the fetched profile, so it goes through the checked
        // join before anything is written to it.
        TW_TRY(dest, fs::safe_join(libraries_dir, std::string_view(relative)));
        // Counts the libraries finished so far: three libraries report 0, 1 and 2 of 3, and the
        // call after the loop reports 3 of 3.
        progress(i, n, library.name);
        TW_CHECK(mc_install::ensure_file(client, url, dest, library.sha1));
        // Has to follow `ensure_file`, as the move empties `dest`. Entries keep the profile's
        // order, behind those already on the class path.
        resolved.classpath.push_back(std::move(dest));
    }
    // A profile without libraries skips the loop and reports 0 of 0 here.
    progress(n, n, name + " loader ready");

    // Nothing from here on returns an error, so the main class and arguments change only once
    // every library is in place.
    resolved.main_class_override = std::move(profile.main_class);
    // The profile may have no arguments at all; then those in `resolved` stay as they are.
    // Otherwise the loader's follow the existing ones in profile order.
    if (profile.arguments) {
        for (auto& arg : profile.arguments->jvm)
            resolved.extra_jvm_args.push_back(std::move(arg));
        for (auto& arg : profile.arguments->game)
            resolved.extra_game_args.push_back(std::move(arg));
    }
    return resolved;
}

}  // namespace detail

}  // namespace tw::fabric
