#include "mc_install/vanilla.h"
#include "platform/fs/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mc_install/ensure_file.h"
#include "mc_install/io_text.h"
#include "mc_install/natives.h"
#include "mc_install/progress.h"
#include "mojang/cache.h"
#include "mojang/http.h"
#include "mojang/manifest.h"
#include "mojang/maven.h"
#include "mojang/rules.h"
#include "mojang/version_json.h"
#include "platform/endpoints/endpoints.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/safe_join.h"
#include "platform/text/utf8.h"

namespace tw::mc_install {

namespace {

constexpr std::string_view kManifestPath = "/mc/game/version_manifest_v2.json";
// Progress for asset objects is thinned to one event per this many objects (plus the last).
constexpr std::uint64_t kAssetEventStride = 25;

// Writes verified asset objects on a thread of its own, so that creating, filling and
// renaming thousands of small files overlaps the download of the next object instead of
// adding to it. Downloads stay one at a time. At most one body waits while another is being
// written, so memory holds no more than three bodies of at most kMaxBodyInMemory bytes.
class ObjectWriter {
public:
    ObjectWriter() {
        try {
            m_thread = std::thread([this] { loop(); });
        } catch (...) {
            // No thread to be had: every object is written where it was downloaded.
        }
    }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;
    ~ObjectWriter() { (void)finish(); }

    // Hands over a body that already matched its digest. Fails with the error of an earlier
    // write, if one failed; the body is then dropped.
    Status put(std::filesystem::path dest, std::string body) {
        if (!m_thread.joinable())
            return fs::write_file_atomic(dest, body);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_pending || m_error; });
        if (m_error)
            return fail(*m_error);
        m_pending.emplace(Item{std::move(dest), std::move(body)});
        m_changed.notify_all();
        return ok_status();
    }

    // Writes what was handed over, stops the thread, and gives the first write error.
    Status finish() {
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_closing = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
        if (m_error)
            return fail(*m_error);
        return ok_status();
    }

private:
    struct Item {
        std::filesystem::path dest;
        std::string body;
    };

    void loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_pending || m_closing; });
            if (!m_pending)
                return;
            Item item = std::move(*m_pending);
            m_pending.reset();
            m_changed.notify_all();
            lock.unlock();
            std::optional<std::string> error;
            try {
                if (auto written = fs::write_file_atomic(item.dest, item.body); !written.ok())
                    error = written.error();
            } catch (const std::exception& e) {
                error = "write " + detail::shown(item.dest) + ": " + e.what();
            }
            lock.lock();
            if (error) {
                // Nothing after a failed write is written, as if the install had stopped there.
                m_error = std::move(error);
                m_changed.notify_all();
                return;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Item> m_pending;
    std::optional<std::string> m_error;
    bool m_closing = false;
    std::thread m_thread;
};

class Installer {
public:
    Installer(EventSink& sink, std::string_view session_id, const VanillaOptions& options,
              const http::Client& client)
        : m_sink(sink), m_session(session_id), m_options(options), m_client(client) {}

    Result<Resolved> run(std::string_view version);

private:
    void progress(std::string_view phase, std::uint64_t current, std::uint64_t total,
                  std::string_view detail) {
        emit_progress(m_sink, m_session, phase, current, total, detail);
    }

    Result<mojang::VersionManifest> fetch_version_manifest();
    Result<mojang::VersionJson> load_version_json(const mojang::ManifestVersionEntry& entry,
                                                  const std::filesystem::path& file);
    Result<mojang::VersionJson> fetch_version_json(const std::string& url,
                                                   const std::filesystem::path& file);
    Status install_libraries(const mojang::VersionJson& version, Resolved& out);
    Status install_assets(const mojang::VersionJson& version, Resolved& out);

    EventSink& m_sink;
    std::string m_session;
    const VanillaOptions& m_options;
    const http::Client& m_client;
};

// Every join of text from a downloaded document goes through here.
Result<std::filesystem::path> join(const std::filesystem::path& root, std::string_view rel) {
    return fs::safe_join(root, rel);
}

std::string mkdir_error(std::string_view what, const std::error_code& ec) {
    return std::string(what) + ": " + detail::os_error_text(ec);
}

Result<mojang::VersionManifest> Installer::fetch_version_manifest() {
    progress("manifest", 0, 1, "Fetching version manifest");
    auto response = m_client.get(m_options.manifest_base + std::string(kManifestPath),
                                 http::TimeLimit::total);
    if (!response.ok()) {
        switch (response.kind()) {
        case http::FailureKind::status:
            return fail("version manifest http: " + response.error());
        case http::FailureKind::body:
        case http::FailureKind::stopped:
            return fail("parse version manifest: " + response.error());
        case http::FailureKind::no_response:
            break;
        }
        return fail("version manifest request: " + response.error());
    }
    auto manifest = mojang::parse_version_manifest(response->body);
    if (!manifest.ok())
        return fail("parse version manifest: " + manifest.error());
    return std::move(manifest).value();
}

Result<mojang::VersionJson> Installer::fetch_version_json(const std::string& url,
                                                          const std::filesystem::path& file) {
    auto response = m_client.get(url, http::TimeLimit::total);
    if (!response.ok()) {
        switch (response.kind()) {
        case http::FailureKind::status:
            return fail("version json http: " + response.error());
        case http::FailureKind::body:
        case http::FailureKind::stopped:
            return fail("version json body: " + response.error());
        case http::FailureKind::no_response:
            break;
        }
        return fail("version json: " + response.error());
    }
    std::string text = text::lossy_utf8(response->body);
    TW_TRY(parsed, mojang::parse_version_json(text));
    // Stored only once it parses. A failed write costs nothing but a fetch next time.
    (void)fs::write_file_atomic(file, text);
    return parsed;
}

Result<mojang::VersionJson> Installer::load_version_json(const mojang::ManifestVersionEntry& entry,
                                                         const std::filesystem::path& file) {
    if (!detail::has_metadata(file))
        return fetch_version_json(entry.url, file);
    // The cached copy is trusted as it stands; only a fresh fetch is ever written there.
    auto bytes = fs::read_whole_file(file);
    if (!bytes.ok())
        return fail("read cached version json: " + bytes.error());
    if (!text::is_valid_utf8(*bytes))
        return fail("read cached version json: stream did not contain valid UTF-8");
    return mojang::parse_version_json(*bytes);
}

Status Installer::install_libraries(const mojang::VersionJson& version, Resolved& out) {
    const auto libraries_dir = mojang::libraries_root_in(m_options.cache_root);
    if (auto ec = detail::make_dirs(libraries_dir))
        return fail(mkdir_error("mkdir libraries", ec));

    struct Item {
        mojang::LibraryArtifact artifact;
        bool native;
        std::string relative_path;
    };
    std::vector<Item> items;
    for (const auto& library : version.libraries) {
        auto choice = mojang::library_artifact_for(library, mojang::TargetOs::Linux);
        if (!choice)
            continue;
        std::string relative = choice->artifact.path ? *choice->artifact.path
                                                     : mojang::maven_path_from_name(library.name);
        items.push_back({std::move(choice->artifact), choice->native, std::move(relative)});
    }

    const std::uint64_t n = items.size();
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto& item = items[i];
        TW_TRY(dest, join(libraries_dir, item.relative_path));
        progress("libraries", i, n, item.relative_path);
        TW_CHECK(ensure_file(m_client, item.artifact.url, dest, item.artifact.sha1,
                             http::TimeLimit::stall, item.artifact.size));
        (item.native ? out.native_jars : out.classpath).push_back(std::move(dest));
    }
    progress("libraries", n, n, "Libraries ready");
    return ok_status();
}

Status Installer::install_assets(const mojang::VersionJson& version, Resolved& out) {
    progress("assets", 0, 1, "Reading asset index");
    out.assets_dir = mojang::assets_root_in(m_options.cache_root);
    const auto indexes_dir = out.assets_dir / "indexes";
    if (auto ec = detail::make_dirs(indexes_dir))
        return fail(mkdir_error("mkdir asset indexes", ec));
    // Named after the version JSON's "assets" value, which is also what the game is told.
    TW_TRY(index_file, join(indexes_dir, version.assets + ".json"));
    TW_CHECK(ensure_file(m_client, version.asset_index.url, index_file, version.asset_index.sha1,
                         http::TimeLimit::total, version.asset_index.size));
    auto bytes = fs::read_whole_file(index_file);
    if (!bytes.ok())
        return fail("read asset index: " + bytes.error());
    auto index = mojang::parse_asset_index(*bytes);
    if (!index.ok())
        return fail("parse asset index: " + index.error());

    const auto objects_dir = out.assets_dir / "objects";
    if (auto ec = detail::make_dirs(objects_dir))
        return fail(mkdir_error("mkdir asset objects", ec));
    const std::uint64_t total = index->objects.size();
    std::uint64_t k = 0;
    // Thousands of objects share a few hundred folders: each is made once per run, and only
    // when an object in it is missing. The one stat per object is all a present one costs,
    // and a missing one adds only the temporary file and its rename (on the writer's thread).
    std::unordered_set<std::string> made_dirs;
    ObjectWriter writer;
    auto walk = [&]() -> Status {
        for (const auto& [name, object] : index->objects) {
            if (object.hash.size() < 2)
                return fail("asset " + text::lossy_utf8(name) + ": hash \"" +
                            text::lossy_utf8(object.hash) + "\" is too short for the object store");
            const std::string prefix = object.hash.substr(0, 2);
            TW_TRY(prefix_dir, join(objects_dir, prefix));
            TW_TRY(object_file, join(prefix_dir, object.hash));
            // Objects are named by their content, so presence alone is trusted.
            if (!detail::has_metadata(object_file)) {
                if (!made_dirs.contains(prefix)) {
                    if (auto ec = detail::make_dirs(prefix_dir))
                        return fail(mkdir_error("mkdir asset", ec));
                    made_dirs.insert(prefix);
                }
                std::string url = m_options.assets_base + "/" + http::encode_path_segment(prefix) +
                                  "/" + http::encode_path_segment(object.hash);
                if (object.size > 0 && object.size <= kMaxBodyInMemory) {
                    auto body = fetch_body(m_client, url, object_file, object.hash, http::TimeLimit::stall,
                                           object.size);
                    if (!body.ok())
                        return std::move(body).take_error();
                    TW_CHECK(writer.put(std::move(object_file), std::move(body).value()));
                } else {
                    TW_CHECK(fetch_file(m_client, url, object_file, object.hash, http::TimeLimit::stall,
                                        object.size, DestState::absent));
                }
            }
            ++k;
            if (k % kAssetEventStride == 0 || k == total)
                progress("assets", k, total, name);
        }
        return ok_status();
    };
    const Status walked = walk();
    // A write that failed came before whatever stopped the walk, as it would have in turn.
    TW_CHECK(writer.finish());
    TW_CHECK(walked);
    progress("assets", total, total, "Assets ready");
    out.asset_index_id = version.assets;
    return ok_status();
}

Result<Resolved> Installer::run(std::string_view requested) {
    // What a launcher killed in the middle of a download left behind; once per run of the
    // launcher, before this installation adds files of its own.
    (void)fs::sweep_stale_temporaries(m_options.cache_root);
    TW_TRY(manifest, fetch_version_manifest());
    const mojang::ManifestVersionEntry* entry = nullptr;
    for (const auto& candidate : manifest.versions) {
        if (candidate.id == requested) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr)
        return fail("Minecraft version " + std::string(requested) + " not found in Mojang manifest");
    const std::string& id = entry->id;

    TW_TRY(version_dir, join(mojang::versions_root_in(m_options.cache_root), id));
    if (auto ec = detail::make_dirs(version_dir))
        return fail(mkdir_error("mkdir versions", ec));
    TW_TRY(json_file, join(version_dir, id + ".json"));
    TW_TRY(version, load_version_json(*entry, json_file));

    Resolved out;
    TW_TRY(client_jar, join(version_dir, id + ".jar"));
    out.client_jar = client_jar;
    progress("client", 0, 1, "Downloading Minecraft client");
    TW_CHECK(ensure_file(m_client, version.downloads.client.url, out.client_jar,
                         version.downloads.client.sha1, http::TimeLimit::stall,
                         version.downloads.client.size));
    progress("client", 1, 1, "Client cached");

    TW_CHECK(install_libraries(version, out));

    out.natives_dir = version_dir / "natives";
    if (auto ec = detail::make_dirs(out.natives_dir))
        return fail(mkdir_error("mkdir natives", ec));
    if (!out.native_jars.empty())
        TW_CHECK(extract_natives(out.native_jars, out.natives_dir));

    TW_CHECK(install_assets(version, out));

    out.classpath.push_back(out.client_jar);
    out.version = std::move(version);
    return out;
}

}  // namespace

VanillaOptions default_vanilla_options() {
    return VanillaOptions{
        .cache_root = mojang::mc_cache_root(),
        .manifest_base = endpoints::get(endpoints::Key::VERSION_MANIFEST),
        .assets_base = endpoints::get(endpoints::Key::ASSETS),
        .client = std::nullopt,
    };
}

Result<Resolved> ensure_vanilla(EventSink& sink, std::string_view session_id,
                                std::string_view version, const VanillaOptions& options) {
    std::optional<http::Client> own_client;
    if (!options.client) {
        auto built = mojang::http();
        if (!built.ok())
            return std::move(built).take_error();
        own_client.emplace(std::move(built).value());
    }
    const http::Client& client = options.client ? *options.client : *own_client;
    return Installer(sink, session_id, options, client).run(version);
}

Result<Resolved> ensure_vanilla(EventSink& sink, std::string_view session_id,
                                std::string_view version) {
    return ensure_vanilla(sink, session_id, version, default_vanilla_options());
}

}  // namespace tw::mc_install
