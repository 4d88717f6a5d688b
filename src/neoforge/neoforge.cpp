/*
 * Adapts the shared Forge installer flow to NeoForge by supplying names, paths, addresses and
 * message texts. ensure_neoforge packs these into a LoaderFlavor and passes it to
 * run_installer_layer, which does the actual work and gets the download and library address steps
 * as callbacks. The version string ends up in directory names, file names and the install key, so
 * it is checked before a path is built from it. The maven base comes from the options, or from the
 * endpoint table in the shorter overloads.
 */
#include "neoforge/neoforge.h"

#include <utility>

#include "forge/installer.h"
#include "mojang/cache.h"
#include "platform/endpoints/endpoints.h"

namespace tw::neoforge {

forge::InstallOptions default_options() {
    return forge::InstallOptions{
        .cache_root = mojang::mc_cache_root(),
        .maven_base = endpoints::get(endpoints::Key::NEOFORGE_MAVEN),
        .client = std::nullopt,
        .installer_limit = forge::kInstallerLimit,
    };
}

Result<forge::ForgeProfile> read_profile(const std::filesystem::path& path) {
    return forge::read_profile(path);
}

// The id serves as both directory and file name: version 21.1.1 gives
// versions/neoforge-21.1.1/neoforge-21.1.1.json under the cache root. The check comes first
// because a separator in the version would change where the path leads.
Result<std::filesystem::path> neoforge_profile_path(const std::filesystem::path& cache_root,
                                                    std::string_view neoforge_version) {
    TW_CHECK(forge::check_version_component("NeoForge version", neoforge_version));
    const std::string id = "neoforge-" + std::string(neoforge_version);
    return cache_root / "versions" / id / (id + ".json");
}

// The base is expected without a slash at its end, since one is added here; the result ends in a
// slash.
std::string release_repository(std::string_view maven_base) {
    return std::string(maven_base) + "/releases/";
}

std::string library_url(const forge::ForgeLibrary& library, std::string_view maven_base) {
    return forge::forge_library_url(library, release_repository(maven_base));
}

std::string library_url(const forge::ForgeLibrary& library) {
    return library_url(library, endpoints::get(endpoints::Key::NEOFORGE_MAVEN));
}

// Version and file name are each encoded as a single path segment, while the fixed part is written
// as it is. The version is not checked here; download_installer does that before calling.
std::string installer_url(std::string_view maven_base, std::string_view neoforge_version) {
    return std::string(maven_base) + "/releases/net/neoforged/neoforge/" +
           http::encode_path_segment(neoforge_version) + "/" +
           http::encode_path_segment("neoforge-" + std::string(neoforge_version) + "-installer.jar");
}

Result<std::filesystem::path> download_installer(const http::Client& client,
                                                 const std::filesystem::path& installers_dir,
                                                 std::string_view neoforge_version,
                                                 std::string_view maven_base) {
    static constexpr forge::detail::DownloadTexts kTexts{
        .mkdir = "mkdir neoforge installer cache: ",
        .fetch = "neoforge installer fetch: ",
        .status = "neoforge installer http: ",
        .body = "neoforge installer body: ",
        .write = "write neoforge installer: ",
    };
    // Checked here as well as in neoforge_profile_path, because this function can be called on its
    // own and the version becomes part of a file name.
    TW_CHECK(forge::check_version_component("NeoForge version", neoforge_version));
    const auto jar = installers_dir / ("neoforge-" + std::string(neoforge_version) + "-installer.jar");
    return forge::detail::fetch_installer(client, installer_url(maven_base, neoforge_version), jar, kTexts);
}

Result<mc_install::Resolved> ensure_neoforge(EventSink& sink, std::string_view session_id,
                                             std::string_view neoforge_version, std::string_view java,
                                             mc_install::Resolved resolved,
                                             const forge::InstallOptions& options) {
    // Building the path first also validates the version, so a bad one returns before the install
    // key is formed or the shared flow starts.
    TW_TRY(profile_path, neoforge_profile_path(options.cache_root, neoforge_version));
    const std::string version(neoforge_version);
    const std::string maven_base = options.maven_base;
    // Both callbacks capture by reference, so the flavor is usable only while this call's locals
    // and options are alive. It must not be kept beyond run_installer_layer.
    forge::detail::LoaderFlavor flavor{
        .install_key = "neoforge:" + version,
        .display_name = "NeoForge",
        .version = version,
        .library_prefix = "neoforge library ",
        .download_installer =
            [&](const http::Client& client) {
                return download_installer(client, options.cache_root / "neoforge-installers", version,
                                          maven_base);
            },
        .profile_path = std::move(profile_path),
        .library_url = [&](const forge::ForgeLibrary& library) { return library_url(library, maven_base); },
    };
    return forge::detail::run_installer_layer(flavor, sink, session_id, java, std::move(resolved), options);
}

Result<mc_install::Resolved> ensure_neoforge(EventSink& sink, std::string_view session_id,
                                             std::string_view neoforge_version, std::string_view java,
                                             mc_install::Resolved resolved) {
    // The temporary options live until the whole call has returned, which covers the references
    // that the callbacks hold.
    return ensure_neoforge(sink, session_id, neoforge_version, java, std::move(resolved),
                           default_options());
}

}  // namespace tw::neoforge
