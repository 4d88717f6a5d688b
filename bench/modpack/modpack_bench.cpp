// Modpack installation benchmark. Two synthetic packs are served from loopback by a separate
// process (so their bodies never count towards our memory): 200 files of 1 MiB and 200 files
// of 64 KiB, each listed in the pack's index with its SHA-1, plus a few override files.
//
//   ours:     install_modpack into an empty instances root (versions, project, archive,
//             index, every file streamed to a temporary name, verified and moved into place,
//             overrides, metadata), counting the "install:progress" events
//   baseline: the same file URLs fetched one after the other with plain libcurl on one
//             connection, each written to its file and hashed as it arrives
//
// Each run happens in its own child process; the figures are wall time and that process's
// peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "install/install.h"
#include "mc_install/zip_builder.h"
#include "platform/digest/sha1.h"
#include "platform/events/event_sink.h"

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct PackShape {
    const char* slug;
    int files;
    std::size_t file_bytes;
};
// Both packs have the same number of files: 200 x 1 MiB is 200 MiB of mod data, while 200 x 64 KiB
// is only 12.5 MiB, so work done per file weighs far more in the second.
constexpr PackShape kPacks[] = {{"big-files", 200, 1u << 20}, {"small-files", 200, 64u << 10}};

// Fills the string from a xorshift generator, eight bytes a step, so a given seed yields the same
// bytes in every run. The state must not start at zero, because xorshift would then stay there;
// the + 1 gives seed 0 a state of 1.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The last step copies only what remains: for size 10, the pass at i = 8 copies 2 bytes.
        std::memcpy(out.data() + i, &x, std::min<std::size_t>(8, size - i));
    }
    return out;
}

// ---- the served platform (child process) ----------------------------------------------

using Files = std::map<std::string, std::shared_ptr<const std::string>>;

// The order follows the hashes: the jars are hashed into the index, the index goes into the
// archive, and only the finished archive yields the size and SHA-1 that the version list
// announces. `base` must already hold the real port, since it is written into the download URLs.
void build_pack(Files& files, const std::string& base, const fsys::path& scratch, const PackShape& shape) {
    const std::string slug = shape.slug;
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < shape.files; ++i) {
        const std::string path = "/cdn/" + slug + "/mod" + std::to_string(i) + ".jar";
        auto body = std::make_shared<const std::string>(random_bytes(shape.file_bytes, 7000 + i));
        entries.push_back({{"path", "mods/mod" + std::to_string(i) + ".jar"},
                           {"downloads", {base + path}},
                           {"fileSize", body->size()},
                           {"hashes", {{"sha1", tw::digest::sha1_hex(*body)}}},
                           {"env", {{"client", "required"}, {"server", "required"}}}});
        // Moved last, because the entry above still reads the size and digest through `body`.
        files[path] = std::move(body);
    }
    const nlohmann::json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1"},
                                  {"name", slug}, {"files", entries},
                                  {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}}}};
    std::vector<tw::test::ZipItem> items = {{.name = "modrinth.index.json", .content = index.dump()}};
    for (int k = 0; k < 20; ++k)
        items.push_back({.name = "overrides/config/c" + std::to_string(k) + ".toml",
                         .content = random_bytes(4096, 90 + k)});
    const auto zip = scratch / (slug + ".mrpack");
    tw::test::write_zip(zip, items);
    auto archive = std::make_shared<const std::string>(tw::test::read_bytes(zip));
    const nlohmann::json versions = nlohmann::json::array(
        {{{"id", "v1"}, {"name", "v1"}, {"version_number", "1"}, {"loaders", {"fabric"}},
          {"game_versions", {"1.20.1"}},
          {"files", {{{"url", base + "/cdn/" + slug + ".mrpack"}, {"filename", slug + ".mrpack"},
                      {"primary", true}, {"size", archive->size()},
                      {"hashes", {{"sha1", tw::digest::sha1_hex(*archive)}}}}}}}});
    files["/cdn/" + slug + ".mrpack"] = archive;
    // Keys are whole request paths and are matched exactly, so the project and its version list
    // need separate entries.
    files["/v2/project/" + slug + "/version"] = std::make_shared<const std::string>(versions.dump());
    files["/v2/project/" + slug] =
        std::make_shared<const std::string>(nlohmann::json{{"title", slug}, {"slug", slug}}.dump());
}

// Runs in the forked child and does not return. The port is bound first because build_pack needs
// it for the URLs, and sent to the parent only once both packs exist, so the parent's blocking
// read is also its wait for the content.
[[noreturn]] void serve(int port_pipe, const fsys::path& scratch) {
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1'000'000);
    int port = server.bind_to_any_port("127.0.0.1");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    Files files;
    for (const auto& shape : kPacks) build_pack(files, base, scratch, shape);
    // Handlers share `files` by reference and may run on several threads; the map is complete
    // before listening starts and is only searched afterwards.
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        auto found = files.find(request.path);
        if (found == files.end()) {
            response.status = 404;
            return;
        }
        // The provider runs after this handler has returned, so it captures its own shared
        // pointer, which keeps the body alive without copying the bytes.
        auto body = found->second;
        response.set_content_provider(
            body->size(), "application/octet-stream",
            [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(body->data() + offset, std::min<std::size_t>(length, 1 << 20));
            });
    });
    if (::write(port_pipe, &port, sizeof port) != sizeof port) std::_Exit(1);
    ::close(port_pipe);
    server.listen_after_bind();
    std::_Exit(0);
}

// ---- measured runs (each in a child process) ------------------------------------------

struct Figures {
    double seconds = 1e9;
    long peak_rss_kb = 0;
    long events = 0;
    bool ok = false;
};

// Runs `body` in a child; the child reports success, its wall time and a count through a pipe.
Figures measure(const std::function<bool(long& count)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        long count = 0;
        // The clock starts after the fork and stops before the pipe write, so neither process
        // creation nor reporting is timed.
        auto start = Clock::now();
        bool ok = body(count);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double out[3] = {seconds, ok ? 1.0 : 0.0, static_cast<double>(count)};
        (void)!::write(fds[1], out, sizeof out);
        // Leaves without flushing stdio: the child holds a copy of the parent's buffer, and when
        // stdout is not a terminal the heading may still be in it and would be printed again.
        std::_Exit(0);
    }
    ::close(fds[1]);
    // Zeros mean failure: if the child dies before reporting, the read meets end of file and
    // leaves them, so `ok` becomes false. That end of file comes only because the parent closed
    // its own write end first.
    double in[3] = {0, 0, 0};
    (void)!::read(fds[0], in, sizeof in);
    ::close(fds[0]);
    int status = 0;
    // wait4 reports this one child, whereas RUSAGE_CHILDREN would give the largest of all children
    // waited for so far. Linux counts ru_maxrss in kilobytes.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return Figures{in[0], usage.ru_maxrss, static_cast<long>(in[2]), in[1] == 1.0 && WIFEXITED(status)};
}

// The counter is atomic so that emit may be called from several threads; it adds one per event
// without looking at the name or data.
class CountingSink final : public tw::EventSink {
public:
    void emit(std::string_view, const nlohmann::ordered_json&) noexcept override { ++count; }
    std::atomic<long> count{0};
};

bool ours(const fsys::path& root, const std::string& base, const PackShape& shape, long& events) {
    CountingSink sink;
    tw::install::InstallContext context{.api_base = base + "/v2",
                                        .instances_root = root / "instances",
                                        .temp_dir = root,
                                        .client = {}};
    auto report = tw::install::install_modpack(context, sink, shape.slug, std::string(shape.slug) + ".1");
    events = sink.count;
    if (!report.ok()) std::fprintf(stderr, "install_modpack: %s\n", report.error().c_str());
    // A successful report is not enough: 199 mods out of 200 still fail the run. `report->` is
    // evaluated only when ok() holds.
    return report.ok() && report->mods_installed == static_cast<std::uint64_t>(shape.files);
}

struct Sink {
    FILE* file;
    tw::digest::Sha1* sha;
};

// Hash and file receive the same pieces in the same order. Returning fewer bytes than were handed
// over makes curl_easy_perform fail, so a short write, on a full disk for instance, fails the run.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->sha->update(data, size * count);
    return std::fwrite(data, 1, size * count, sink->file);
}

// Plain libcurl on one connection: each file written to disk and hashed as it arrives.
bool baseline(const fsys::path& root, const std::string& base, const PackShape& shape) {
    // One handle serves the whole loop, which lets libcurl keep its connection open between files.
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    fsys::create_directories(root / "baseline");
    for (int i = 0; i < shape.files; ++i) {
        const std::string name = "mod" + std::to_string(i) + ".jar";
        FILE* file = std::fopen((root / "baseline" / name).c_str(), "wb");
        if (file == nullptr) return false;
        tw::digest::Sha1 sha;
        Sink sink{file, &sha};
        // Set again for each file, because `sink` and the hash it points to live for one pass
        // only.
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
        const std::string url = base + "/cdn/" + shape.slug + "/" + name;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        const bool ok = curl_easy_perform(easy) == CURLE_OK;
        std::fclose(file);
        (void)sha.hex();
        if (!ok) return false;
    }
    curl_easy_cleanup(easy);
    return true;
}

// A good run wins if it is faster or if the best so far failed; a failed run replaces only another
// failed one. With 2.0 s held, a failed run of 0.1 s changes nothing and a good one of 1.8 s takes
// over. Peak memory is tracked apart, so it may come from a slower round.
void keep_best(Figures& best, const Figures& run) {
    const long rss = std::max(best.peak_rss_kb, run.peak_rss_kb);
    if (!run.ok || !best.ok || run.seconds < best.seconds) {
        if (run.ok || !best.ok) best = run;
    }
    best.peak_rss_kb = rss;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char pattern[] = "/tmp/tw-modpack-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fsys::path work = pattern;

    int fds[2];
    if (::pipe(fds) != 0) return 1;
    pid_t server = ::fork();
    if (server == 0) {
        ::close(fds[0]);
        serve(fds[1], work);
    }
    ::close(fds[1]);
    int port = 0;
    if (::read(fds[0], &port, sizeof port) != sizeof port) return 1;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // Called before the measured children are forked, so they inherit the initialised library and
    // its set-up is not timed.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::printf("modpack install from loopback, best of %d (peak RSS: the largest of all rounds)\n", rounds);
    bool all_ok = true;
    int round_id = 0;
    for (const auto& shape : kPacks) {
        Figures mine, plain;
        for (int r = 0; r < rounds; ++r) {
            // The number runs on across both shapes, so no directory name is used twice. The two
            // contenders share the root but write to different subdirectories.
            const fsys::path root = work / ("run" + std::to_string(++round_id));
            fsys::create_directories(root);
            keep_best(mine, measure([&](long& events) { return ours(root, base, shape, events); }));
            keep_best(plain, measure([&](long&) { return baseline(root, base, shape); }));
            fsys::remove_all(root);
        }
        all_ok = all_ok && mine.ok && plain.ok;
        std::printf("%3d x %5zu KiB: install_modpack %7.3f s (peak RSS %6.1f MB, %ld events) | "
                    "baseline %7.3f s (peak RSS %6.1f MB) | ratio %.2f%s\n",
                    shape.files, shape.file_bytes >> 10, mine.seconds, mine.peak_rss_kb / 1024.0, mine.events,
                    plain.seconds, plain.peak_rss_kb / 1024.0, mine.seconds / plain.seconds,
                    mine.ok && plain.ok ? "" : "  (A RUN FAILED)");
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fsys::remove_all(work);
    return all_ok ? 0 : 1;
}
