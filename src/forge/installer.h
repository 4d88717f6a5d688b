// Forge and NeoForge installers: the per-version install lock, fetching an installer jar
// into the cache, and running it headless against the cache under a time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/http/client.h"

namespace tw::forge {

using namespace std::chrono_literals;

// How long an installer may run before it is killed with its whole process group.
inline constexpr std::chrono::milliseconds kInstallerLimit = 300s;

// The mutex of one install key ("forge:{mc}:{v}", "neoforge:{v}") from the process-wide
// table LOCKS, created on first use and kept until the process ends. The table's own mutex
// is held only for the lookup; the caller locks the returned mutex. Never fails.
std::shared_ptr<std::mutex> install_lock(std::string_view key);

// The Forge installer's URL:
// "{maven_base}/net/minecraftforge/forge/{mc}-{v}/forge-{mc}-{v}-installer.jar", the
// version texts percent-encoded within their segments.
std::string forge_installer_url(std::string_view maven_base, std::string_view minecraft_version,
                                std::string_view forge_version);

// installers_dir / "forge-{mc}-{v}-installer.jar", downloaded first when nothing is there
// (anything present is used as it stands). The body must come with a 2xx status and goes
// to a temporary file that is renamed into place only once complete, so a cut download is
// never run. Versions that are not single path components are refused. Errors, each
// wrapped as "forge installer download: {}": "mkdir installer cache: {}",
// "forge installer fetch: {}", "forge installer http: {}", "forge installer body: {}",
// "write installer: {}".
Result<std::filesystem::path> download_installer(const http::Client& client,
                                                 const std::filesystem::path& installers_dir,
                                                 std::string_view minecraft_version,
                                                 std::string_view forge_version,
                                                 std::string_view maven_base);

// Runs `java -jar {jar} --installClient {cache_root}` with the launcher's own working
// folder, environment and standard input, in a process group of its own, and collects its
// output (standard output then standard error, invalid UTF-8 replaced). Before the run,
// cache_root/launcher_profiles.json is seeded with {"profiles":{},"version":3} when absent,
// and a jar that does not open as a ZIP archive is refused. Returns the output on exit
// status 0. Errors: "seed launcher_profiles.json: {}",
// "refusing to run {jar}: not a ZIP archive ({})", "spawn forge installer: {}",
// "installer io: {}", "forge installer exited with Some(N): {output}" (None for a signal),
// and past `limit` (the group killed and reaped first) "installer timed out after 5 min —
// likely a GUI-only installer or a corrupt download. Delete forge-installers/ cache and retry."
Result<std::string> run_installer(std::string_view java, const std::filesystem::path& jar,
                                  const std::filesystem::path& cache_root,
                                  std::chrono::milliseconds limit = kInstallerLimit);

// The last 20 lines of an installer's output joined with line feeds (lines split at line
// feeds, one carriage return dropped from each line's end).
std::string output_tail(std::string_view output);

namespace detail {

// The error texts of one loader's installer download.
struct DownloadTexts {
    std::string_view mkdir;      // "mkdir installer cache: "
    std::string_view fetch;      // "forge installer fetch: "
    std::string_view status;     // "forge installer http: "
    std::string_view body;       // "forge installer body: "
    std::string_view write;      // "write installer: "
};

// `jar` as it stands when anything is there, else fetched from `url` as described above.
Result<std::filesystem::path> fetch_installer(const http::Client& client, const std::string& url,
                                              const std::filesystem::path& jar,
                                              const DownloadTexts& texts);

}  // namespace detail

}  // namespace tw::forge
