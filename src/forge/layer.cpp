#include "forge/layer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "mc_install/ensure_file.h"
#include "mc_install/progress.h"
#include "mojang/cache.h"
#include "mojang/http.h"
#include "platform/endpoints/endpoints.h"
#include "platform/text/utf8.h"
#include "platform/zip/zip_archive.h"

namespace tw::forge {

namespace {

bool has_metadata(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The installer's last lines on the launch console, as the launch's own lines look.
void emit_tail(EventSink& sink, std::string_view session_id, std::string_view display_name,
               std::string_view output) {
    nlohmann::ordered_json payload;
    payload["sessionId"] = text::lossy_utf8(session_id);
    payload["kind"] = "system";
    payload["line"] = std::string(display_name) + " installer output (tail):\n" + output_tail(output);
    sink.emit("launch:line", payload);
}

}  // namespace

InstallOptions default_options() {
    return InstallOptions{
        .cache_root = mojang::mc_cache_root(),
        .maven_base = endpoints::get(endpoints::Key::FORGE_MAVEN),
        .client = std::nullopt,
        .installer_limit = kInstallerLimit,
    };
}

Result<mc_install::Resolved> ensure_forge(EventSink& sink, std::string_view session_id,
                                          std::string_view minecraft_version,
                                          std::string_view forge_version, std::string_view java,
                                          mc_install::Resolved resolved, const InstallOptions& options) {
    TW_TRY(profile_path, forge_profile_path(options.cache_root, minecraft_version, forge_version));
    const std::string mc(minecraft_version);
    const std::string version(forge_version);
    const std::string maven_base = options.maven_base;
    detail::LoaderFlavor flavor{
        .install_key = "forge:" + mc + ":" + version,
        .display_name = "Forge",
        .version = version,
        .library_prefix = "forge library ",
        .download_installer =
            [&](const http::Client& client) {
                return download_installer(client, options.cache_root / "forge-installers", mc, version,
                                          maven_base);
            },
        .profile_path = std::move(profile_path),
        .library_url = [&](const ForgeLibrary& library) { return forge_library_url(library, maven_base); },
    };
    return detail::run_installer_layer(flavor, sink, session_id, java, std::move(resolved), options);
}

Result<mc_install::Resolved> ensure_forge(EventSink& sink, std::string_view session_id,
                                          std::string_view minecraft_version,
                                          std::string_view forge_version, std::string_view java,
                                          mc_install::Resolved resolved) {
    return ensure_forge(sink, session_id, minecraft_version, forge_version, java, std::move(resolved),
                        default_options());
}

namespace detail {

Result<mc_install::Resolved> run_installer_layer(const LoaderFlavor& flavor, EventSink& sink,
                                                 std::string_view session_id, std::string_view java,
                                                 mc_install::Resolved resolved,
                                                 const InstallOptions& options) {
    // Held until this function returns, whatever it returns: the download, the installer's
    // run and the library fetches of one version never overlap with another layering's.
    auto key_mutex = install_lock(flavor.install_key);
    std::lock_guard held(*key_mutex);

    auto progress = [&](std::uint64_t current, std::uint64_t total, std::string_view detail) {
        mc_install::emit_progress(sink, session_id, "modloader", current, total, detail);
    };

    std::optional<http::Client> built;
    if (!options.client) {
        auto client = mojang::http();
        if (!client.ok())
            return std::move(client).take_error();
        built.emplace(std::move(client).value());
    }
    const http::Client& client = options.client ? *options.client : *built;

    progress(0, 3, "Fetching " + flavor.display_name + " installer " + flavor.version);
    TW_TRY(jar, flavor.download_installer(client));

    // The profile is what the installer leaves behind: a whole one means "installed". One
    // that cannot be read is what an installer cut off half-way leaves (a kill, a power
    // cut): the installer runs again, once, and only what it leaves then is final.
    std::optional<ForgeProfile> installed;
    if (has_metadata(flavor.profile_path))
        if (auto read = read_profile(flavor.profile_path); read.ok()) installed = std::move(read).value();
    if (!installed) {
        // NB: installers need not replace a profile that is there; this one is of no use.
        ::unlink(flavor.profile_path.c_str());
        // A cached jar that is not a ZIP archive (cut short by an older launcher, damaged on
        // disk) would be refused for good: it is fetched again instead.
        if (!zip::Archive::open_file(jar).ok()) {
            ::unlink(jar.c_str());
            TW_TRY(fetched, flavor.download_installer(client));
            jar = std::move(fetched);
        }
        progress(1, 3, "Running " + flavor.display_name + " installer (may take ~30 s)");
        TW_TRY(output, run_installer(java, jar, options.cache_root, options.installer_limit));
        emit_tail(sink, session_id, flavor.display_name, output);
        auto read = read_profile(flavor.profile_path);
        if (!read.ok())
            return fail(read.error() + " in " + text::lossy_path_text(flavor.profile_path) + ", as the " +
                        flavor.display_name + " installer left it");
        installed = std::move(read).value();
    }
    ForgeProfile& profile = *installed;

    const auto libraries_root = mojang::libraries_root_in(options.cache_root);
    const std::uint64_t n = profile.libraries.size();
    for (std::uint64_t i = 0; i < n; ++i) {
        const ForgeLibrary& library = profile.libraries[i];
        const std::string url = flavor.library_url(library);
        auto path = forge_library_path(library, libraries_root);
        if (!path.ok())
            return fail(flavor.library_prefix + library.name + ": " + path.error());
        progress(i, n, flavor.display_name + ": " + library.name);
        std::optional<std::string> sha1;
        if (library.downloads && library.downloads->artifact)
            sha1 = library.downloads->artifact->sha1;
        auto fetched = mc_install::ensure_file(client, url, *path, sha1);
        // The installer writes some libraries itself, and their bytes need not match the
        // published digests: a file it left is used when fetching or verifying fails.
        if (!fetched.ok() && !has_metadata(*path))
            return fail(flavor.library_prefix + library.name + ": " + fetched.error());
        resolved.classpath.push_back(std::move(path).value());
    }
    progress(n, n, flavor.display_name + " ready");

    resolved.main_class_override = std::move(profile.main_class);
    if (profile.arguments) {
        for (auto& arg : flatten_args(profile.arguments->jvm))
            resolved.extra_jvm_args.push_back(std::move(arg));
        for (auto& arg : flatten_args(profile.arguments->game))
            resolved.extra_game_args.push_back(std::move(arg));
    }
    if (profile.minecraft_arguments) {
        for (std::string_view piece : text::split_unicode_whitespace(*profile.minecraft_arguments))
            resolved.extra_game_args.emplace_back(piece);
    }
    return resolved;
}

}  // namespace detail

}  // namespace tw::forge
