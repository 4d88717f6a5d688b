/*
 * Supplies the Quilt side of a loader installation whose shared work is done by fabric::detail.
 * kQuilt identifies the service, and quilt_spec adds the two choices made here: which loader
 * version to take from a list and how to form a library's address. The public functions have
 * fuller forms that take base addresses or options, and shorter ones that look these up in
 * endpoints at the time of the call.
 */
#include "quilt/quilt.h"

#include <utility>

#include "mojang/cache.h"
#include "mojang/maven.h"
#include "platform/endpoints/endpoints.h"

namespace tw::quilt {

namespace {

constexpr fabric::detail::LoaderService kQuilt{.prefix = "quilt", .display_name = "Quilt"};

// Pre-releases are marked in the version text only; the service's "stable" flag is not
// what Quilt's own tools go by.
bool is_pre_release(std::string_view version) {
    // The match is case-sensitive and may fall anywhere in the text: "0.20.0-beta.3" counts as a
    // pre-release, "0.19.2" does not.
    return version.find("beta") != std::string_view::npos || version.find("rc") != std::string_view::npos;
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. The lambdas each settle on one overload: the list form of pick_latest_loader and the
// library_url that takes a repository.
const fabric::detail::LayerSpec& quilt_spec() {
    static const fabric::detail::LayerSpec spec{
        .service = kQuilt,
        .pick = [](const std::vector<fabric::LoaderEntry>& list) { return pick_latest_loader(list); },
        .library_url = [](const fabric::FabricLibrary& library,
                          std::string_view repository) { return library_url(library, repository); },
    };
    return spec;
}

}  // namespace

fabric::ProfileLayerOptions default_options() {
    return fabric::ProfileLayerOptions{
        .cache_root = mojang::mc_cache_root(),
        .meta_base = endpoints::get(endpoints::Key::QUILT_META),
        .maven_base = endpoints::get(endpoints::Key::QUILT_MAVEN),
        .client = std::nullopt,
    };
}

std::optional<std::string> pick_latest_loader(const std::vector<fabric::LoaderEntry>& list) {
    if (list.empty())
        return std::nullopt;
    // Versions are not compared; the list's order decides, so the result is the latest only if the
    // newest comes first. From 0.20.0-beta.2, 0.19.1, 0.19.0 it takes 0.19.1.
    for (const auto& entry : list) {
        if (!is_pre_release(entry.loader.version))
            return entry.loader.version;
    }
    // Every entry is a pre-release here, so the first one is better than none.
    return list.front().loader.version;
}

Result<std::string> pick_latest_loader(const http::Client& client, std::string_view game_version,
                                       std::string_view meta_base) {
    TW_TRY(list, fabric::detail::fetch_loader_list(client, kQuilt, meta_base, game_version));
    auto picked = pick_latest_loader(list);
    // Only an empty list gives no pick, so a game version that has nothing but pre-releases does
    // not end in this error.
    if (!picked)
        return fabric::detail::no_loader_versions(kQuilt, game_version);
    return std::move(*picked);
}

Result<std::string> pick_latest_loader(const http::Client& client, std::string_view game_version) {
    return pick_latest_loader(client, game_version, endpoints::get(endpoints::Key::QUILT_META));
}

Result<fabric::FabricProfile> fetch_profile(const http::Client& client, std::string_view game_version,
                                            std::string_view loader_version, std::string_view meta_base) {
    // The shared function takes the base address before the game version, while this one takes it
    // last. All three are string_views here, so swapping them would still compile.
    return fabric::detail::fetch_profile(client, kQuilt, meta_base, game_version, loader_version);
}

Result<fabric::FabricProfile> fetch_profile(const http::Client& client, std::string_view game_version,
                                            std::string_view loader_version) {
    return fetch_profile(client, game_version, loader_version, endpoints::get(endpoints::Key::QUILT_META));
}

std::string library_url(const fabric::FabricLibrary& library, std::string_view default_repository) {
    // The library's own address wins; the default serves only when it has none.
    std::string_view base = library.url ? std::string_view(*library.url) : default_repository;
    // Removing every trailing slash leaves exactly one before the path: bases ending in "maven"
    // and "maven//" both lead to "maven/".
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return std::string(base) + "/" +
           fabric::detail::encode_maven_path(mojang::maven_path_from_name(library.name));
}

std::string library_url(const fabric::FabricLibrary& library) {
    return library_url(library, endpoints::get(endpoints::Key::QUILT_MAVEN));
}

Result<mc_install::Resolved> ensure_quilt(EventSink& sink, std::string_view session_id,
                                          std::string_view game_version,
                                          std::string_view loader_version,
                                          mc_install::Resolved resolved,
                                          const fabric::ProfileLayerOptions& options) {
    // The spec carries this file's version choice and address rule into the shared run, which
    // takes over `resolved` and returns the result.
    return fabric::detail::run_profile_layer(quilt_spec(), sink, session_id, game_version,
                                             loader_version, std::move(resolved), options);
}

Result<mc_install::Resolved> ensure_quilt(EventSink& sink, std::string_view session_id,
                                          std::string_view game_version,
                                          std::string_view loader_version,
                                          mc_install::Resolved resolved) {
    return ensure_quilt(sink, session_id, game_version, loader_version, std::move(resolved),
                        default_options());
}

}  // namespace tw::quilt
