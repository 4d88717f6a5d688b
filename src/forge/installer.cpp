#include "forge/installer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "forge/profile.h"
#include "platform/fs/atomic_file.h"
#include "platform/process/process.h"
#include "platform/text/utf8.h"
#include "platform/zip/zip_archive.h"

namespace tw::forge {

namespace {

constexpr std::string_view kSeedName = "launcher_profiles.json";
// What the installers expect to find in a launcher folder before they agree to run.
constexpr std::string_view kSeed = R"({"profiles":{},"version":3})";
constexpr std::size_t kTailLines = 20;
// Of each output stream only its end is kept: the console shows the last lines, and an
// installer that floods its output must not fill the launcher's memory.
constexpr std::size_t kKeptOutputBytes = 1u << 20;

bool has_metadata(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return process::os_error_text(ec.value());
    return ec.message();
}

Status seed_launcher_profiles(const std::filesystem::path& cache_root) {
    const auto seed = cache_root / kSeedName;
    // An existing file belongs to whoever wrote it: never read or rewritten here.
    if (has_metadata(seed))
        return ok_status();
    std::error_code ec;
    std::filesystem::create_directories(cache_root, ec);
    if (ec)
        return fail("seed launcher_profiles.json: " + os_error_text(ec));
    auto written = fs::write_file_atomic(seed, kSeed);
    if (!written.ok())
        return fail("seed launcher_profiles.json: " + written.error());
    return ok_status();
}

std::string exit_description(const process::ExitStatus& status) {
    if (status.code)
        return "Some(" + std::to_string(*status.code) + ")";
    return "None";
}

}  // namespace

std::shared_ptr<std::mutex> install_lock(std::string_view key) {
    // LOCKS: one mutex per install key, never removed, so two layerings of one version
    // always meet at the same mutex.
    static std::mutex table_mutex;
    static std::unordered_map<std::string, std::shared_ptr<std::mutex>> locks;
    std::lock_guard guard(table_mutex);
    auto [it, inserted] = locks.try_emplace(std::string(key));
    if (inserted)
        it->second = std::make_shared<std::mutex>();
    return it->second;
}

std::string forge_installer_url(std::string_view maven_base, std::string_view minecraft_version,
                                std::string_view forge_version) {
    const std::string pair = std::string(minecraft_version) + "-" + std::string(forge_version);
    return std::string(maven_base) + "/net/minecraftforge/forge/" + http::encode_path_segment(pair) + "/" +
           http::encode_path_segment("forge-" + pair + "-installer.jar");
}

Result<std::filesystem::path> download_installer(const http::Client& client,
                                                 const std::filesystem::path& installers_dir,
                                                 std::string_view minecraft_version,
                                                 std::string_view forge_version,
                                                 std::string_view maven_base) {
    static constexpr detail::DownloadTexts kTexts{
        .mkdir = "mkdir installer cache: ",
        .fetch = "forge installer fetch: ",
        .status = "forge installer http: ",
        .body = "forge installer body: ",
        .write = "write installer: ",
    };
    TW_CHECK(check_version_component("Minecraft version", minecraft_version));
    TW_CHECK(check_version_component("Forge version", forge_version));
    const auto jar = installers_dir / ("forge-" + std::string(minecraft_version) + "-" +
                                       std::string(forge_version) + "-installer.jar");
    auto fetched = detail::fetch_installer(
        client, forge_installer_url(maven_base, minecraft_version, forge_version), jar, kTexts);
    if (!fetched.ok())
        return fail("forge installer download: " + fetched.error());
    return std::move(fetched).value();
}

Result<std::string> run_installer(std::string_view java, const std::filesystem::path& jar,
                                  const std::filesystem::path& cache_root,
                                  std::chrono::milliseconds limit) {
    TW_CHECK(seed_launcher_profiles(cache_root));
    // Downloaded code that the launcher runs: a file that is not even an archive (an error
    // page, a damaged copy) is never handed to java.
    if (auto archive = zip::Archive::open_file(jar); !archive.ok())
        return fail("refusing to run " + text::lossy_path_text(jar) + ": not a ZIP archive (" +
                    archive.error() + ")");

    process::SpawnOptions options{
        .program = std::string(java),
        .args = {"-jar", jar.string(), "--installClient", cache_root.string()},
        .stdin_mode = process::Stdin::Inherit,
        // Its own group, so a time-out kills whatever the installer started too.
        .group = process::ProcessGroup::Own,
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto child = process::spawn(options);
    if (!child.ok())
        return fail("spawn forge installer: " + child.error());
    auto captured = child->collect(
        deadline, process::CaptureBound{.max_bytes = kKeptOutputBytes, .overflow = process::Overflow::keep_tail});
    if (!captured.ok()) {
        // Nobody waits for it any more: stop it (and what it started) and reap it before the
        // caller's install lock lets another run start on the same files.
        child->kill();
        (void)child->wait();
        return fail("installer io: " + captured.error());
    }
    // NB: collect() has killed and reaped the group by now, so nothing of this run can
    // still write into the cache once the caller releases its install lock.
    if (captured->timed_out)
        return fail(
            "installer timed out after 5 min — likely a GUI-only installer or a corrupt download. "
            "Delete forge-installers/ cache and retry.");
    std::string output = text::lossy_utf8(captured->out) + text::lossy_utf8(captured->err);
    if (!captured->status.success())
        return fail("forge installer exited with " + exit_description(captured->status) + ": " + output);
    return output;
}

std::string output_tail(std::string_view output) {
    auto lines = text::split_lines(output);
    const std::size_t first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i != first)
            tail += '\n';
        tail += lines[i];
    }
    return tail;
}

namespace detail {

Result<std::filesystem::path> fetch_installer(const http::Client& client, const std::string& url,
                                              const std::filesystem::path& jar,
                                              const DownloadTexts& texts) {
    if (has_metadata(jar))
        return jar;
    std::error_code ec;
    std::filesystem::create_directories(jar.parent_path(), ec);
    if (ec)
        return fail(std::string(texts.mkdir) + os_error_text(ec));

    // The body goes to a temporary file beside the jar and takes its name only when whole:
    // a partial installer under the final name would be run by the next launch.
    std::optional<fs::AtomicFile> file;
    std::optional<std::string> write_error;
    auto open = [&]() -> bool {
        if (file)
            return true;
        auto created = fs::AtomicFile::create(jar);
        if (!created.ok()) {
            write_error = created.error();
            return false;
        }
        file.emplace(std::move(created).value());
        return true;
    };
    http::StreamHandlers handlers;
    handlers.on_chunk = [&](std::string_view chunk) {
        if (chunk.empty())
            return true;
        if (!open())
            return false;
        auto written = file->write(chunk);
        if (!written.ok()) {
            write_error = written.error();
            return false;
        }
        return true;
    };
    // A stall limit: a large jar on a slow line is fine while bytes keep coming.
    http::Request request{.url = url, .time_limit = http::TimeLimit::stall};
    auto head = client.stream(request, handlers);
    if (!head.ok()) {
        file.reset();
        switch (head.kind()) {
        case http::FailureKind::status:
            return fail(std::string(texts.status) + head.error());
        case http::FailureKind::stopped:
            if (write_error)
                return fail(std::string(texts.write) + *write_error);
            return fail(std::string(texts.body) + head.error());
        case http::FailureKind::body:
            return fail(std::string(texts.body) + head.error());
        case http::FailureKind::no_response:
            break;
        }
        return fail(std::string(texts.fetch) + head.error());
    }
    if (!open())
        return fail(std::string(texts.write) + *write_error);
    auto committed = file->commit();
    if (!committed.ok())
        return fail(std::string(texts.write) + committed.error());
    return jar;
}

}  // namespace detail

}  // namespace tw::forge
