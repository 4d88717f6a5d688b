// Vanilla installation benchmark. A synthetic game version is served from loopback by a
// separate process (so its ~110 MB of bodies never count towards our memory): a 25 MB
// client, 60 libraries of about 80 MB together, 2 natives jars and 10,000 small asset objects.
//
//   cold: ensure_vanilla into an empty cache, against fetching the same files one after the
//         other with plain libcurl on one connection and hashing them (no disk writes)
//   warm: ensure_vanilla with everything cached, against SHA-1 of the same bytes plus a stat
//         of every asset path
//
// Each run happens in its own child process; the figures are wall time and that process's
// peak resident memory.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mc_install/vanilla.h"
#include "mc_install/zip_builder.h"
#include "platform/digest/sha1.h"
#include "platform/events/event_sink.h"

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Shifting by 20 makes these mebibytes: 25u << 20 is 26,214,400 bytes.
constexpr std::size_t kClientBytes = 25u << 20;
constexpr int kLibraries = 60;
// Integer division drops the remainder: 83,886,080 / 60 gives 1,398,101 bytes a library. Sixty of
// them come to 83,886,060, just under 80 MiB, so the banner in main, which shifts the product
// right by 20, prints 79 MB.
constexpr std::size_t kLibraryBytes = (80u << 20) / kLibraries;
constexpr int kAssets = 10000;

// A xorshift generator that puts out eight bytes a step. The same seed gives the same bytes on
// every run, so rounds are comparable. The + 1 lets seed 0 start from 1, since a state of zero
// would stay zero through all the shifts.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The last step copies just what is left, so a size that is no multiple of 8 stays in
        // bounds: for 609 bytes, the step at i = 608 writes one byte.
        std::memcpy(out.data() + i, &x, std::min<std::size_t>(8, size - i));
    }
    return out;
}

// ---- the served game (child process) ---------------------------------------------------

std::map<std::string, std::shared_ptr<const std::string>> build_game(const std::string& base,
                                                                     const fsys::path& scratch) {
    std::map<std::string, std::shared_ptr<const std::string>> files;
    auto put = [&](const std::string& path, std::string body) {
        auto shared = std::make_shared<const std::string>(std::move(body));
        files[path] = shared;
        return shared;
    };
    // Hash and size come from the stored body, so a path must have been put before it is referred
    // to; files.at throws otherwise. That is why the documents are built from the inside out: jars
    // and assets, then the index, the version and last the manifest.
    auto ref = [&](const std::string& path) {
        const auto& body = *files.at(path);
        return nlohmann::json{{"sha1", tw::digest::sha1_hex(body)}, {"size", body.size()},
                              {"url", base + path}};
    };

    put("/client.jar", random_bytes(kClientBytes, 1));
    nlohmann::json libraries = nlohmann::json::array();
    for (int i = 0; i < kLibraries; ++i) {
        std::string path = "/maven/bench/lib" + std::to_string(i) + "/1.0/lib" + std::to_string(i) + "-1.0.jar";
        // The client, the libraries, the natives and the assets draw their seeds from ranges that
        // do not overlap (1, 100 to 159, 1000 to 1013, 5000 to 14999), which keeps one body from
        // repeating another's byte stream.
        put(path, random_bytes(kLibraryBytes, 100 + i));
        auto artifact = ref(path);
        // The path in the version document is relative to the repository root, so
        // "/maven/bench/lib0/1.0/lib0-1.0.jar" is listed as "bench/lib0/1.0/lib0-1.0.jar".
        artifact["path"] = path.substr(std::strlen("/maven/"));
        libraries.push_back({{"name", "bench:lib" + std::to_string(i) + ":1.0"},
                             {"downloads", {{"artifact", artifact}}}});
    }
    for (int n = 0; n < 2; ++n) {
        auto jar = scratch / ("natives" + std::to_string(n) + ".jar");
        std::vector<tw::test::ZipItem> items = {{.name = "META-INF/MANIFEST.MF", .content = "x"}};
        for (int k = 0; k < 4; ++k)
            items.push_back({.name = "linux/libnative" + std::to_string(n) + "_" + std::to_string(k) + ".so",
                             .content = random_bytes(256 << 10, 1000 + n * 10 + k)});
        tw::test::write_zip(jar, items);
        std::string path = "/maven/bench/natives" + std::to_string(n) + "/1.0/natives" +
                           std::to_string(n) + "-1.0-natives-linux.jar";
        put(path, tw::test::read_bytes(jar));
        auto artifact = ref(path);
        artifact["path"] = path.substr(std::strlen("/maven/"));
        // A natives entry has classifiers and no plain artifact, which is the difference
        // baseline_cold tests for when it picks a URL.
        libraries.push_back({{"name", "bench:natives" + std::to_string(n) + ":1.0"},
                             {"natives", {{"linux", "natives-linux"}}},
                             {"downloads", {{"classifiers", {{"natives-linux", artifact}}}}}});
    }
    nlohmann::json objects = nlohmann::json::object();
    for (int i = 0; i < kAssets; ++i) {
        // Sizes run from 512 to 4607 bytes: object 0 has 512, object 1 has 609, and object 43
        // wraps (4171 % 4096 = 75) to 587.
        std::string body = random_bytes(512 + (i * 97) % 4096, 5000 + i);
        std::string hash = tw::digest::sha1_hex(body);
        objects["minecraft/bench/object" + std::to_string(i)] = {{"hash", hash}, {"size", body.size()}};
        // The body is moved away here, so its hash and size have to be taken before this line.
        put("/assets/" + hash.substr(0, 2) + "/" + hash, std::move(body));
    }
    put("/indexes/bench.json", nlohmann::json{{"objects", objects}}.dump());
    auto index_ref = ref("/indexes/bench.json");
    index_ref["id"] = "bench";
    index_ref["totalSize"] = 0;
    nlohmann::json version = {
        {"id", "bench-1"},
        {"mainClass", "bench.Main"},
        {"assetIndex", index_ref},
        {"assets", "bench"},
        {"downloads", {{"client", ref("/client.jar")}}},
        {"libraries", libraries},
    };
    put("/v/bench-1.json", version.dump());
    nlohmann::json manifest = {
        {"latest", {{"release", "bench-1"}, {"snapshot", "bench-1"}}},
        {"versions", {{{"id", "bench-1"}, {"type", "release"}, {"url", base + "/v/bench-1.json"}, {"sha1", "0"}}}},
    };
    put("/mc/game/version_manifest_v2.json", manifest.dump());
    return files;
}

// The order matters. The port is bound first because the served documents contain absolute URLs
// with it, and it is sent through the pipe only after the game is built. The parent, blocked in
// its read, therefore starts no measurement while bodies are still being generated.
[[noreturn]] void serve(int port_pipe, const fsys::path& scratch) {
    httplib::Server server;
    server.set_tcp_nodelay(true);
    // The baseline asks for 10,066 files over one connection (3 documents, the client, 62 jars and
    // 10,000 assets). A low keep-alive limit would force reconnects and slow down the side being
    // compared against.
    server.set_keep_alive_max_count(1'000'000);
    int port = server.bind_to_any_port("127.0.0.1");
    auto files = build_game("http://127.0.0.1:" + std::to_string(port), scratch);
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        auto found = files.find(request.path);
        if (found == files.end()) {
            response.status = 404;
            return;
        }
        // Copying the shared pointer keeps the body alive for the provider without duplicating its
        // bytes for each request.
        auto body = found->second;
        response.set_content_provider(
            body->size(), "application/octet-stream",
            [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // At most 1 MiB is handed over per call, and httplib calls again with a later
                // offset until the whole length is sent; the 25 MiB client takes 25 calls.
                return sink.write(body->data() + offset, std::min<std::size_t>(length, 1 << 20));
            });
    });
    if (::write(port_pipe, &port, sizeof port) != sizeof port)
        std::_Exit(1);
    ::close(port_pipe);
    server.listen_after_bind();
    std::_Exit(0);
}

// ---- measured runs (each in a child process) ------------------------------------------

struct Figures {
    double seconds = 0;
    long peak_rss_kb = 0;
    bool ok = false;
};

// Runs `body` in a child; the child reports success and its own wall time through a pipe.
Figures measure(const std::function<bool()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The clock starts inside the child, so the cost of the fork itself is not counted.
        auto start = Clock::now();
        bool ok = body();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double out[2] = {seconds, ok ? 1.0 : 0.0};
        (void)!::write(fds[1], out, sizeof out);
        // Leaving through _Exit skips the flush of stdio buffers. The child inherits whatever the
        // parent has printed but not yet flushed, such as the banner when output goes to a file,
        // and a normal exit would print it a second time.
        std::_Exit(0);
    }
    ::close(fds[1]);
    // These zeros are the answer for a child that dies before reporting: the parent has closed its
    // own write end, so the read meets end of file, leaves them as they are, and ok comes out
    // false.
    double in[2] = {0, 0};
    (void)!::read(fds[0], in, sizeof in);
    ::close(fds[0]);
    int status = 0;
    // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would give the largest peak
    // among all children reaped so far. Linux reports ru_maxrss in KiB.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return Figures{in[0], usage.ru_maxrss, in[1] == 1.0 && WIFEXITED(status)};
}

// libcurl aborts a transfer when the callback returns anything but the number of bytes it was
// given.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<tw::digest::Sha1*>(user)->update(data, size * count);
    return size * count;
}

// Plain libcurl, one connection, one file after the other, each hashed as it arrives.
bool baseline_cold(const std::string& base) {
    CURL* easy = curl_easy_init();
    tw::digest::Sha1 sha;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sha);
    std::string text;
    // With `keep` null the body goes straight into the hash and is not held in memory. Otherwise
    // the text is collected for parsing and hashed once it is complete, so the JSON documents cost
    // a hash too.
    auto fetch = [&](const std::string& url, std::string* keep) {
        sha.reset();
        if (keep != nullptr) {
            // curl_easy_setopt is variadic and would not convert a lambda by itself; the unary
            // plus turns it into a plain function pointer.
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION,
                             +[](char* d, std::size_t s, std::size_t n, void* u) {
                                 static_cast<std::string*>(u)->append(d, s * n);
                                 return s * n;
                             });
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, keep);
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        bool ok = curl_easy_perform(easy) == CURLE_OK;
        if (keep != nullptr) {
            sha.update(*keep);
            // Options stay set on a reused handle, so the hashing callback must be put back, or
            // the next jar would be appended to the caller's string.
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sha);
        }
        (void)sha.hex();
        return ok;
    };
    std::string manifest_text, version_text, index_text;
    if (!fetch(base + "/mc/game/version_manifest_v2.json", &manifest_text))
        return false;
    auto manifest = nlohmann::json::parse(manifest_text);
    if (!fetch(manifest["versions"][0]["url"], &version_text))
        return false;
    auto version = nlohmann::json::parse(version_text);
    if (!fetch(version["downloads"]["client"]["url"], nullptr))
        return false;
    for (const auto& library : version["libraries"]) {
        const auto& downloads = library["downloads"];
        const auto& artifact = downloads.contains("artifact") ? downloads["artifact"]
                                                              : downloads["classifiers"]["natives-linux"];
        if (!fetch(artifact["url"], nullptr))
            return false;
    }
    if (!fetch(version["assetIndex"]["url"], &index_text))
        return false;
    auto index = nlohmann::json::parse(index_text);
    for (const auto& [name, object] : index["objects"].items()) {
        std::string hash = object["hash"];
        // The index holds hashes and no URLs; the address is rebuilt from the first two hex digits
        // and the full hash, the same layout build_game serves.
        if (!fetch(base + "/assets/" + hash.substr(0, 2) + "/" + hash, nullptr))
            return false;
    }
    curl_easy_cleanup(easy);
    return true;
}

tw::mc_install::VanillaOptions options_for(const fsys::path& cache, const std::string& base) {
    return {.cache_root = cache, .manifest_base = base, .assets_base = base + "/assets", .client = {}};
}

// Cold and warm runs both go through this function; what the cache directory already holds is the
// only difference between them.
bool ours(const fsys::path& cache, const std::string& base) {
    tw::NullEventSink sink;
    auto resolved = tw::mc_install::ensure_vanilla(sink, "bench", "bench-1", options_for(cache, base));
    if (!resolved.ok())
        std::fprintf(stderr, "ensure_vanilla: %s\n", resolved.error().c_str());
    return resolved.ok();
}

// SHA-1 of the same files a warm install hashes, and a stat of every asset object path.
bool baseline_warm(const fsys::path& cache) {
    std::vector<fsys::path> hashed;
    hashed.push_back(cache / "versions/bench-1/bench-1.jar");
    // This throws when the directory does not exist. Nothing catches it in the child, which then
    // ends without reporting, and measure returns a failed run.
    for (const auto& entry : fsys::recursive_directory_iterator(cache / "libraries"))
        if (entry.is_regular_file())
            hashed.push_back(entry.path());
    hashed.push_back(cache / "assets/indexes/bench.json");
    for (const auto& path : hashed)
        if (!tw::digest::sha1_of_file(path).ok())
            return false;
    std::ifstream in(cache / "assets/indexes/bench.json");
    auto index = nlohmann::json::parse(in);
    for (const auto& [name, object] : index["objects"].items()) {
        std::string hash = object["hash"];
        struct stat st;
        // Assets are checked for existence alone; neither their size nor their content is looked
        // at.
        if (::stat((cache / "assets/objects" / hash.substr(0, 2) / hash).c_str(), &st) != 0)
            return false;
    }
    return true;
}

// The ratio is our time over the baseline's, so 2.00 means ensure_vanilla took twice as long.
void report(const char* what, const Figures& mine, const Figures& base) {
    std::printf("%-5s ensure_vanilla %8.3f s (peak RSS %6.1f MB) | baseline %8.3f s (peak RSS %6.1f MB) | ratio %.2f%s\n",
                what, mine.seconds, mine.peak_rss_kb / 1024.0, base.seconds, base.peak_rss_kb / 1024.0,
                mine.seconds / base.seconds, mine.ok && base.ok ? "" : "  (A RUN FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to one round.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/tw-install-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const fsys::path work = pattern;

    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    pid_t server = ::fork();
    if (server == 0) {
        ::close(fds[0]);
        serve(fds[1], work);
    }
    ::close(fds[1]);
    int port = 0;
    // This waits until the server has built its files; if that process dies first, the read
    // returns 0 and the bench stops.
    if (::read(fds[0], &port, sizeof port) != sizeof port)
        return 1;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // Done once before measure forks, so the children inherit an initialised libcurl and its setup
    // stays out of their times.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::printf("synthetic version: client %zu MB, %d libraries (%zu MB), 2 natives jars, %d asset objects; best of %d\n",
                kClientBytes >> 20, kLibraries, (kLibraryBytes * kLibraries) >> 20, kAssets, rounds);
    Figures cold_mine{1e9}, cold_base{1e9}, warm_mine{1e9}, warm_base{1e9};
    // While `best` is not ok, any run replaces it. After that only a faster success does, and a
    // failed run leaves its time and flag alone. Replacing keeps the larger of the two memory
    // peaks: 3.0 s at 60 MB followed by 2.5 s at 50 MB becomes 2.5 s at 60 MB.
    auto keep_best = [](Figures& best, const Figures& run) {
        if (!run.ok || run.seconds < best.seconds || !best.ok) {
            long rss = std::max(best.peak_rss_kb, run.peak_rss_kb);
            if (run.ok || !best.ok)
                best = run;
            best.peak_rss_kb = rss;
        }
    };
    for (int round = 0; round < rounds; ++round) {
        // A new directory each round is what makes the first call of `ours` cold. That call fills
        // the cache that the two warm runs then read, so the order of these calls must not change.
        const fsys::path cache = work / ("cache" + std::to_string(round));
        keep_best(cold_base, measure([&] { return baseline_cold(base); }));
        keep_best(cold_mine, measure([&] { return ours(cache, base); }));
        keep_best(warm_mine, measure([&] { return ours(cache, base); }));
        keep_best(warm_base, measure([&] { return baseline_warm(cache); }));
        std::error_code ec;
        fsys::remove_all(cache, ec);
    }
    report("cold", cold_mine, cold_base);
    report("warm", warm_mine, warm_base);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::error_code ec;
    // This also removes the natives jars that build_game wrote here, once the server process has
    // been reaped.
    fsys::remove_all(work, ec);
    return cold_mine.ok && cold_base.ok && warm_mine.ok && warm_base.ok ? 0 : 1;
}
