// The NeoForge loader layer: the Forge flow with NeoForge's names, paths, repository and
// texts. NeoForge versions name their game version themselves, so the game version takes
// no part in the install key, the installer or the profile.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "forge/layer.h"
#include "forge/profile.h"
#include "mc_install/resolved.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"
#include "platform/http/client.h"

namespace tw::neoforge {

// The real cache and the NeoForge maven root of this build.
forge::InstallOptions default_options();

// Reads a NeoForge profile; the texts are Forge's ("read forge profile: {}", ...).
Result<forge::ForgeProfile> read_profile(const std::filesystem::path& path);

// cache root / versions / "neoforge-{v}" / "neoforge-{v}.json", refusing a version that is
// not a single path component.
Result<std::filesystem::path> neoforge_profile_path(const std::filesystem::path& cache_root,
                                                    std::string_view neoforge_version);

// The release repository that holds NeoForge's libraries: "{maven_base}/releases/".
std::string release_repository(std::string_view maven_base);

// forge::forge_library_url with the release repository as the default base.
std::string library_url(const forge::ForgeLibrary& library, std::string_view maven_base);
// The same with the NeoForge maven root of this build.
std::string library_url(const forge::ForgeLibrary& library);

// "{maven_base}/releases/net/neoforged/neoforge/{v}/neoforge-{v}-installer.jar".
std::string installer_url(std::string_view maven_base, std::string_view neoforge_version);

// installers_dir / "neoforge-{v}-installer.jar", downloaded first when nothing is there (2xx
// only, through a temporary file). Errors, not wrapped: "mkdir neoforge installer cache: {}",
// "neoforge installer fetch: {}", "neoforge installer http: {}",
// "neoforge installer body: {}", "write neoforge installer: {}".
Result<std::filesystem::path> download_installer(const http::Client& client,
                                                 const std::filesystem::path& installers_dir,
                                                 std::string_view neoforge_version,
                                                 std::string_view maven_base);

// Layers NeoForge `neoforge_version` onto `resolved` as forge::ensure_forge layers Forge,
// under the install lock "neoforge:{v}", with "neoforge-installers", the NeoForge texts
// ("Fetching NeoForge installer {}", "NeoForge: {}", "NeoForge ready",
// "NeoForge installer output (tail):", "neoforge library {}: {}") and the run and profile
// texts of Forge. The launch shows errors as "neoforge install: {}".
Result<mc_install::Resolved> ensure_neoforge(EventSink& sink, std::string_view session_id,
                                             std::string_view neoforge_version, std::string_view java,
                                             mc_install::Resolved resolved,
                                             const forge::InstallOptions& options);

// The same with default_options().
Result<mc_install::Resolved> ensure_neoforge(EventSink& sink, std::string_view session_id,
                                             std::string_view neoforge_version, std::string_view java,
                                             mc_install::Resolved resolved);

}  // namespace tw::neoforge
