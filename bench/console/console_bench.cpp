// Console flood figures of the real launcher, driven through WebKitWebDriver: a stand-in game
// (the launch tests' TestGame) printing 100,000 lines as fast as it can, and a game flooding
// for 10 s like `yes`; each next to a baseline measured in the same run (a game that prints
// nothing, and a Stop of a quiet game).
//   console_bench <tarnwick_launcher> <launch-test-jars folder> [flood seconds]
#include <dirent.h>
#include <unistd.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tw::test::WebDriver;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string sha1_hex(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    char hex[2 * SHA_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// Serves version "1.20.1" whose client jar is the stand-in game.
class Fixture {
public:
    explicit Fixture(const fs::path& jars) {
        port = server.bind_to_any_port("127.0.0.1");
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        const std::string game = slurp(jars / "test-game.jar"), lib = slurp(jars / "test-lib.jar");
        const std::string asset = "stand-in asset", hash = sha1_hex(asset);
        const std::string index = R"({"objects":{"a":{"hash":")" + hash + R"(","size":14}}})";
        auto ref = [&](const std::string& body, const std::string& path) {
            return R"("sha1":")" + sha1_hex(body) + R"(","size":)" + std::to_string(body.size()) + R"(,"url":")" + base +
                   path + R"(")";
        };
        files["/mc/game/version_manifest_v2.json"] =
            R"({"latest":{"release":"1.20.1","snapshot":"1.20.1"},"versions":[{"id":"1.20.1","type":"release","url":")" +
            base + R"(/v.json","sha1":"x"}]})";
        files["/v.json"] = R"({"id":"1.20.1","type":"release","mainClass":"TestGame","assets":"5",
            "assetIndex":{"id":"5",)" + ref(index, "/i.json") + R"(,"totalSize":14},
            "downloads":{"client":{)" + ref(game, "/client.jar") + R"(}},
            "libraries":[{"name":"tw.test:testlib:1.0","downloads":{"artifact":{"path":"tw/testlib.jar",)" +
                           ref(lib, "/lib.jar") + R"(}}}],
            "arguments":{"jvm":["-cp","${classpath}"],"game":[]}})";
        files["/client.jar"] = game;
        files["/lib.jar"] = lib;
        files["/i.json"] = index;
        files["/" + hash.substr(0, 2) + "/" + hash] = asset;
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            auto it = files.find(req.path);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        endpoints = Json{{"VERSION_MANIFEST", base}, {"ASSETS", base}};
    }
    ~Fixture() {
        server.stop();
        thread.join();
    }

    httplib::Server server;
    std::map<std::string, std::string> files;
    std::thread thread;
    int port = 0;
    Json endpoints;
};

struct ProcessInfo {
    int pid = 0, ppid = 0;
    std::string name;
    long rss_kib = 0;
};

std::vector<ProcessInfo> all_processes() {
    std::vector<ProcessInfo> out;
    DIR* dir = opendir("/proc");
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        ProcessInfo info{pid, 0, "", 0};
        for (std::string line; std::getline(status, line);) {
            std::istringstream in(line);
            std::string key;
            in >> key;
            if (key == "Name:") in >> info.name;
            if (key == "PPid:") in >> info.ppid;
            if (key == "VmRSS:") in >> info.rss_kib;
        }
        out.push_back(info);
    }
    closedir(dir);
    return out;
}

// Resident memory of the launcher and of its web process, by name, summed per name.
std::map<std::string, long> launcher_rss() {
    auto all = all_processes();
    std::map<std::string, long> out;
    std::vector<int> parents;
    // Only the driver this bench started: other drivers may run on the machine.
    for (const auto& p : all)
        if (p.name == "WebKitWebDriver" && p.ppid == ::getpid()) parents.push_back(p.pid);
    while (!parents.empty()) {
        int parent = parents.back();
        parents.pop_back();
        for (const auto& p : all)
            if (p.ppid == parent && p.name != "java") {
                out[p.name] += p.rss_kib;
                parents.push_back(p.pid);
            }
    }
    return out;
}

// Samples the peak resident memory while it lives.
class PeakSampler {
public:
    PeakSampler() : m_thread([this] {
        while (!m_stop) {
            for (const auto& [name, rss] : launcher_rss()) m_peak[name] = std::max(m_peak[name], rss);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }) {}
    std::map<std::string, long> finish() {
        m_stop = true;
        m_thread.join();
        return m_peak;
    }

private:
    std::atomic<bool> m_stop{false};
    std::map<std::string, long> m_peak;
    std::thread m_thread;
};

// The page's side: counts lines per session instead of keeping them.
const char* kSubscribe = R"JS(
    window.__bench = {};
    const session = (id) => window.__bench[id] ??= {lines: 0, skipped: 0, last: 0, statuses: []};
    await window.__TARNWICK__.listen('launch:line', (m) => {
      const s = session(m.payload.sessionId);
      if (m.payload.kind === 'system') {
        const n = parseInt(m.payload.line);
        if (n > 0 && / of output skipped/.test(m.payload.line)) s.skipped += n;
        return;
      }
      s.lines++;
      const match = /^line (\d+)$/.exec(m.payload.line);
      if (match) s.last = Number(match[1]);
    });
    await window.__TARNWICK__.listen('launch:lifecycle', (m) => {
      const s = session(m.payload.sessionId);
      s.statuses.push([m.payload.status, performance.now()]);
    });
    return true;
)JS";

// A function body with awaits, as the driver's synchronous script call can run it.
std::string async_body(const std::string& body) { return "return (async () => {" + body + "})();"; }

Json or_error(const tw::Result<Json>& result) {
    if (result.ok()) return result.value();
    std::fprintf(stderr, "page script failed: %s\n", result.error().c_str());
    return Json{{"error", result.error()}};
}

// Launches `session` from the page and answers the milliseconds until it ended (exited or
// killed), with the session's counters.
Json run_to_end(WebDriver& driver, const fs::path& instance, const std::string& session) {
    return or_error(driver.execute(async_body(R"JS(
            const [path, id] = arguments;
            const t0 = performance.now();
            await window.__TARNWICK__.invoke('launch_instance',
              {options: {sessionId: id, instancePath: path, ramMb: 512, javaPath: '/usr/bin/java'}});
            const s = () => window.__bench[id];
            while (!(s() && s().statuses.some(([st]) => st === 'exited'))) await new Promise(r => setTimeout(r, 2));
            const end = s().statuses.find(([st]) => st === 'exited')[1];
            // Lines may still trail the end of the game: wait until the counter stops moving.
            let before = -1;
            while (s().lines + s().skipped !== before) { before = s().lines + s().skipped; await new Promise(r => setTimeout(r, 100)); }
            return {ms: end - t0, lines: s().lines, skipped: s().skipped, last: s().last, wall: performance.now() - t0 - 100};
        )JS"),
                 Json::array({instance.string(), session})));
}

// Launches a game that keeps writing (or stays quiet), lets it run `seconds`, measures how
// long the page's own event loop and a bridge call take meanwhile, then Stop.
Json flood_and_stop(WebDriver& driver, const fs::path& instance, const std::string& session, int seconds) {
    auto started = driver.execute(async_body(R"JS(
            const [path, id] = arguments;
            await window.__TARNWICK__.invoke('launch_instance',
              {options: {sessionId: id, instancePath: path, ramMb: 512, javaPath: '/usr/bin/java'}});
            while (!(window.__bench[id] && window.__bench[id].statuses.length)) await new Promise(r => setTimeout(r, 5));
            return true;
        )JS"),
                                  Json::array({instance.string(), session}));
    if (!started.ok()) return Json{{"error", started.error()}};
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return or_error(driver.execute(async_body(R"JS(
            const [id] = arguments;
            let t = performance.now();
            await new Promise(r => setTimeout(r, 0));
            const timer = performance.now() - t;
            t = performance.now();
            await window.__TARNWICK__.invoke('running_sessions');
            const call = performance.now() - t;
            t = performance.now();
            await window.__TARNWICK__.invoke('kill_instance', {sessionId: id});
            const kill = performance.now() - t;
            const s = window.__bench[id];
            while (!s.statuses.some(([st]) => st === 'killed')) await new Promise(r => setTimeout(r, 1));
            const killed = s.statuses.find(([st]) => st === 'killed')[1] - t;
            return {timer, call, kill, killed, lines: s.lines, skipped: s.skipped};
        )JS"),
                 Json::array({session})));
}

void print_rss(const char* label, const std::map<std::string, long>& rss) {
    std::printf("  %s:", label);
    for (const auto& [name, kib] : rss) std::printf("  %s %.1f MiB", name.c_str(), kib / 1024.0);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <tarnwick_launcher> <launch-test-jars> [flood seconds]\n", argv[0]);
        return 2;
    }
    const std::string launcher = argv[1];
    const fs::path jars = argv[2];
    const int flood_seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;

    Fixture fixture(jars);
    std::random_device rd;
    const fs::path home = fs::temp_directory_path() / ("tw-console-bench-" + std::to_string(rd()));
    const fs::path instances = home / "data" / "Tarnwick Launcher" / "instances";
    struct Game {
        const char* name;
        const char* control;
    };
    const Game games[] = {
        {"quiet", "exit 0\n"},
        {"lines", "lines 100000\nexit 0\n"},
        {"idle", "out ready\nwait-file never\n"},
        {"flood", "out ready\nflood-until stop\n"},
    };
    for (const auto& game : games) {
        write_file(instances / game.name / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
        write_file(instances / game.name / "game-control.txt", game.control);
    }
    write_file(home / "endpoints.json", fixture.endpoints.dump());

    auto driver = WebDriver::start({.binary = launcher,
                                    .env = {{"HOME", (home / "home").string()},
                                            {"XDG_DATA_HOME", (home / "data").string()},
                                            {"TARNWICK_TEST_ENDPOINTS", (home / "endpoints.json").string()}}});
    if (!driver.ok()) {
        std::fprintf(stderr, "launcher did not start: %s\n", driver.error().c_str());
        return 1;
    }
    WebDriver& page = **driver;
    if (!page.wait_for("return document.readyState === 'complete' && !!window.__TARNWICK__;").ok() ||
        !page.execute("return (async () => {" + std::string(kSubscribe) + "})();").ok()) {
        std::fprintf(stderr, "page not ready\n");
        return 1;
    }

    std::printf("Console output through the real page (goal: 100,000 lines in at most 3 s)\n");
    Json quiet = run_to_end(page, instances / "quiet", "quiet.1");
    std::printf("  baseline: launch to end of a game printing nothing   %8.0f ms\n", quiet.value("ms", -1.0));
    Json lines = run_to_end(page, instances / "lines", "lines.1");
    std::printf("  100,000 lines as fast as the game can: launch to end  %8.0f ms, to the last line shown %.0f ms\n",
                lines.value("ms", -1.0), lines.value("wall", -1.0));
    std::printf("    lines delivered %d, skipped (announced) %d, last line number shown %d\n", lines.value("lines", 0),
                lines.value("skipped", 0), lines.value("last", 0));
    std::printf("    time over the baseline %.0f ms\n", lines.value("wall", 0.0) - quiet.value("ms", 0.0));

    std::printf("\nStop during a flood of 100-byte lines for %d s (goal: kill answered within 100 ms, "
                "web process under +100 MB)\n", flood_seconds);
    auto before = launcher_rss();
    print_rss("resident before", before);
    Json idle = flood_and_stop(page, instances / "idle", "idle.1", 1);
    std::printf("  baseline, quiet game: timer %.1f ms, bridge call %.1f ms, kill_instance %.1f ms, 'killed' after %.1f ms\n",
                idle.value("timer", -1.0), idle.value("call", -1.0), idle.value("kill", -1.0), idle.value("killed", -1.0));
    PeakSampler sampler;
    Json flood = flood_and_stop(page, instances / "flood", "flood.1", flood_seconds);
    auto peak = sampler.finish();
    write_file(instances / "flood" / "stop", "");
    std::printf("  during the flood:     timer %.1f ms, bridge call %.1f ms, kill_instance %.1f ms, 'killed' after %.1f ms\n",
                flood.value("timer", -1.0), flood.value("call", -1.0), flood.value("kill", -1.0),
                flood.value("killed", -1.0));
    std::printf("    lines delivered %d, skipped (announced) %d\n", flood.value("lines", 0), flood.value("skipped", 0));
    print_rss("peak resident", peak);
    for (const auto& [name, kib] : peak)
        std::printf("    %s: %+.1f MiB over before\n", name.c_str(), (kib - before[name]) / 1024.0);

    driver.value().reset();
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
