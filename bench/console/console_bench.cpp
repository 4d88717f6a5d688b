// Console flood figures of the real launcher, driven through WebKitWebDriver with real clicks
// in the real page: Play on a stand-in game (the launch tests' TestGame) that prints 100,000
// or 1,000,000 lines as fast as it can, until the console shows the last one, against a plain
// reader of the same game's pipe; clicks and Stop during a flood like `yes`, against the same
// clicks on a quiet console; and the web process's memory before and after the floods.
//   console_bench <tarnwick_launcher> <launch-test-jars folder> [floods of 1M lines] [flood seconds]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

extern char** environ;

#include "support/webdriver.h"
#include "../support/process_tree.h"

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




// The stand-in game run by hand, its standard output read by a plain loop: the floor for
// any console. Milliseconds from the spawn to the end of its output.
double raw_reader_ms(const fs::path& jars, const fs::path& folder, std::string* last_line) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string cp = (jars / "test-game.jar").string() + ":" + (jars / "test-lib.jar").string();
    const std::string cwd = folder.string();
    std::vector<std::string> argv_text = {"/usr/bin/java", "-Xmx512m", "-cp", cp, "TestGame"};
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    // NB: the game reads its control file from its working folder.
    char old_cwd[4096];
    if (!::getcwd(old_cwd, sizeof old_cwd) || ::chdir(cwd.c_str()) != 0) return -1;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    (void)!::chdir(old_cwd);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    std::string tail;
    for (;;) {
        ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
        if (n <= 0) break;
        tail.append(buffer.data(), static_cast<size_t>(n));
        if (tail.size() > 4096) tail.erase(0, tail.size() - 256);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    while (!tail.empty() && tail.back() == '\n') tail.pop_back();
    *last_line = tail.substr(tail.rfind('\n') == std::string::npos ? 0 : tail.rfind('\n') + 1);
    return ms;
}

// The page's instruments: when each session started, and for every click the time from the
// input event to the first frame after its handler ran; for Stop, to the frame that shows
// "Killed".
const char* kInstruments = R"JS(
    window.__cb = {started: {}, clicks: [], stops: []};
    await window.__TARNWICK__.listen('launch:lifecycle', (m) => {
      if (m.payload.status === 'started') window.__cb.started[m.payload.sessionId] = performance.now();
    });
    document.addEventListener('click', (e) => {
      const input = e.timeStamp;
      const button = e.target.closest('button');
      const label = button ? button.getAttribute('aria-label') || button.textContent.trim() : '';
      requestAnimationFrame(() => window.__cb.clicks.push({label, ms: performance.now() - input,
                                                           frame: performance.timeOrigin + performance.now()}));
      if (label === 'Stop') {
        const look = () => {
          const chip = document.querySelector('[data-testid=console-status]');
          if (chip && chip.textContent === 'Killed') window.__cb.stops.push(performance.timeOrigin + performance.now());
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }
    }, true);
    return true;
)JS";

// Resolves with the time at the first frame whose last console line reads `text`.
const char* kWaitLast = R"JS(
    const [text] = arguments;
    return new Promise((done) => {
      const look = () => {
        const rows = document.querySelectorAll('[data-testid=console-output] [data-testid=console-line]');
        const row = rows[rows.length - 1];
        const shown = row && row.lastElementChild ? row.lastElementChild.textContent : '';
        if (shown === text) {
          const session = document.querySelector('[data-testid=console-session]').textContent;
          done({at: performance.now(), started: window.__cb.started[session] ?? null, session});
        } else requestAnimationFrame(look);
      };
      look();
    });
)JS";

const std::string kElementKey = "element-6066-11e4-a52e-4f735466cecf";

std::string by_xpath_text(const std::string& text) { return "normalize-space(.)=" + Json(text).dump(); }

bool click(WebDriver& driver, const std::string& xpath) {
    auto found = driver.command("POST", "/element", Json{{"using", "xpath"}, {"value", xpath}});
    if (!found.ok() || !found->contains(kElementKey)) {
        std::fprintf(stderr, "no element %s\n", xpath.c_str());
        return false;
    }
    auto clicked = driver.command("POST", "/element/" + (*found)[kElementKey].get<std::string>() + "/click");
    if (!clicked.ok()) std::fprintf(stderr, "click %s: %s\n", xpath.c_str(), clicked.error().c_str());
    return clicked.ok();
}

std::string play_button(const std::string& pack) {
    return "//*[@data-testid='pack-card'][.//*[" + by_xpath_text(pack) + "]]//button[" + by_xpath_text("Play") + "]";
}

std::string console_button(const std::string& label) {
    return "//*[@data-testid='game-console']//button[@aria-label=" + Json(label).dump() + "]";
}

void close_console(WebDriver& driver);

// Play on `pack`, then the milliseconds from the game's start to the frame that shows `last`.
double play_until_shown(WebDriver& driver, const std::string& pack, const std::string& last) {
    if (!click(driver, play_button(pack))) return -1;
    auto shown = driver.execute(kWaitLast, Json::array({last}));
    close_console(driver);
    if (!shown.ok() || (*shown)["started"].is_null()) {
        std::fprintf(stderr, "%s: %s\n", pack.c_str(), shown.ok() ? shown->dump().c_str() : shown.error().c_str());
        return -1;
    }
    return (*shown)["at"].get<double>() - (*shown)["started"].get<double>();
}

double now_epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Clicks "Auto-scroll" `times` and answers each click's latency: from the moment the bench
// asks the driver for the click to the first frame after the page's handler ran (one clock:
// the page's time origin is wall time). Includes the driver's own work, as the quiet baseline does.
std::vector<double> click_latencies(WebDriver& driver, int times) {
    std::vector<double> out;
    for (int i = 0; i < times; ++i) {
        (void)driver.execute("window.__cb.clicks = []; return true;");
        const double sent = now_epoch_ms();
        if (!click(driver, console_button("Auto-scroll"))) continue;
        if (!driver.wait_for("return window.__cb.clicks.length > 0;").ok()) continue;
        auto frame = driver.execute("return window.__cb.clicks[0].frame;");
        if (frame.ok()) out.push_back(frame->get<double>() - sent);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return out;
}

// Stop, and the milliseconds from the bench's request to the frame that shows "Killed".
double stop_latency(WebDriver& driver) {
    (void)driver.execute("window.__cb.stops = []; return true;");
    const double sent = now_epoch_ms();
    if (!click(driver, console_button("Stop"))) return -1;
    if (!driver.wait_for("return window.__cb.stops.length > 0;").ok()) return -1;
    auto shown = driver.execute("return window.__cb.stops[0];");
    return shown.ok() ? shown->get<double>() - sent : -1;
}

// Closes the console (it covers the pack cards) and waits until it has gone.
void close_console(WebDriver& driver) {
    if (click(driver, console_button("Close")))
        (void)driver.wait_for("return !document.querySelector('[data-testid=game-console]');");
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// Resident memory of the web process of the launcher below this bench's driver (never of
// another program's web view on the machine).
long web_process_kib(pid_t driver_pid) {
    long kib = 0;
    // NB: /proc gives a process name cut to 15 characters ("WebKitWebProces").
    for (const auto& p : tw::bench::tree_below(driver_pid))
        if (p.name.starts_with("WebKitWebProc")) kib += p.rss_kib;
    return kib;
}

// Resident memory of the launcher itself (the back end, which reads the games' output).
long launcher_kib(pid_t driver_pid) {
    long kib = 0;
    for (const auto& p : tw::bench::tree_below(driver_pid))
        if (p.name.starts_with("tarnwick_launch")) kib += p.rss_kib;
    return kib;
}

// The web process's resident memory by kind (/proc/<pid>/status): anonymous (the engine's and
// malloc's heaps), mapped files (code, fonts) and shared (tiles handed to the window).
struct WebMemory {
    long anon_kib = 0, file_kib = 0, shmem_kib = 0;
};

WebMemory web_process_memory(pid_t driver_pid) {
    WebMemory out;
    for (const auto& p : tw::bench::tree_below(driver_pid)) {
        if (!p.name.starts_with("WebKitWebProc")) continue;
        std::ifstream status("/proc/" + std::to_string(p.pid) + "/status");
        std::string key;
        long kib = 0;
        while (status >> key) {
            if (key == "RssAnon:" && status >> kib) out.anon_kib += kib;
            else if (key == "RssFile:" && status >> kib) out.file_kib += kib;
            else if (key == "RssShmem:" && status >> kib) out.shmem_kib += kib;
        }
    }
    return out;
}

std::string memory_kinds(const WebMemory& now, const WebMemory& then) {
    char text[160];
    std::snprintf(text, sizeof text, "anonymous %+.1f, files %+.1f, shared %+.1f MiB",
                  (now.anon_kib - then.anon_kib) / 1024.0, (now.file_kib - then.file_kib) / 1024.0,
                  (now.shmem_kib - then.shmem_kib) / 1024.0);
    return text;
}

// Waits for the page to be idle for a while, then answers the web process's memory.
long settled_web_process_kib(pid_t driver_pid, int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return web_process_kib(driver_pid);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <tarnwick_launcher> <launch-test-jars> [floods of 1M lines] [flood seconds]\n",
                     argv[0]);
        return 2;
    }
    const std::string launcher = argv[1];
    const fs::path jars = argv[2];
    const int floods = argc > 3 ? std::max(1, std::atoi(argv[3])) : 6;
    const int flood_seconds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Fixture fixture(jars);
    std::random_device rd;
    const fs::path home = fs::temp_directory_path() / ("tw-console-bench-" + std::to_string(rd()));
    const fs::path instances = home / "data" / "Tarnwick Launcher" / "instances";
    struct Game {
        const char* name;
        const char* control;
    };
    const Game games[] = {
        {"Bench 100k", "lines 100000\nexit 0\n"},
        {"Bench 1M", "lines 1000000\nexit 0\n"},
        {"Bench quiet", "out ready\nwait-file never\n"},
        {"Bench flood", "out ready\nflood-until stop\n"},
    };
    Json installed = Json::array();
    for (const auto& game : games) {
        write_file(instances / game.name / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
        write_file(instances / game.name / "game-control.txt", game.control);
        installed.push_back({{"id", game.name}, {"slug", game.name}, {"name", game.name}, {"author", "bench"},
                             {"description", ""}, {"version", "1"}, {"installedAt", "2026-01-01T00:00:00.000Z"},
                             {"instancePath", (instances / game.name).string()}, {"loader", nullptr},
                             {"minecraftVersion", "1.20.1"}});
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
    const std::string ready = "return document.readyState === 'complete' && !!window.__TARNWICK__;";
    const std::string kContinue = "//button[" + by_xpath_text("Continue without an account") + "]";
    auto step = [](const char* what, bool done) {
        if (!done) std::fprintf(stderr, "page not ready: %s\n", what);
        return done;
    };
    // The page saves its library as it starts: seed it until a reload reads it back.
    bool seeded = false;
    for (int attempt = 0; attempt < 5 && !seeded; ++attempt) {
        (void)page.wait_for(ready);
        (void)page.execute("localStorage.setItem('modpack.launcher.library', JSON.stringify({installed: arguments[0], "
                           "downloads: []})); setTimeout(() => location.reload(), 0); return true;",
                           Json::array({installed}));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        seeded = page.wait_for(ready).ok() &&
                 page.wait_for("return JSON.parse(localStorage.getItem('modpack.launcher.library') || '{}')"
                               ".installed?.length === 4;",
                               std::chrono::seconds(3))
                     .ok();
    }
    auto click_when_there = [&](const std::string& xpath) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (page.wait_for("return !!document.evaluate(" + Json(xpath).dump() +
                              ", document, null, 9, null).singleNodeValue;")
                    .ok() &&
                click(page, xpath))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return false;
    };
    const bool ok =
        step("library seeded", seeded) && step("continue", click_when_there(kContinue)) &&
        step("sidebar", page.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok()) &&
        step("my modpacks", click_when_there("//aside//button[@data-tab='modpacks']")) &&
        step("pack cards", page.wait_for("return document.querySelectorAll('[data-testid=pack-card]').length >= 4;").ok()) &&
        step("instruments", page.execute("return (async () => {" + std::string(kInstruments) + "})();").ok());
    if (!ok) {
        auto seen = page.execute("return [localStorage.getItem('modpack.launcher.library'), document.body.innerText.slice(0, 1500)];");
        std::fprintf(stderr, "%s\n", seen.ok() ? seen->dump(1).c_str() : seen.error().c_str());
        return 1;
    }

    // Both memory figures are the web process's with the console in use once already: the first
    // console costs code, glyphs and layers that stay whether or not a flood follows. The
    // warm-up (one short game) is not counted below.
    const long rss_first = settled_web_process_kib(page.driver_pid(), 3);
    (void)play_until_shown(page, "Bench 100k", "line 100000");
    const long rss_before = settled_web_process_kib(page.driver_pid(), 3);
    const WebMemory kinds_before = web_process_memory(page.driver_pid());
    const long launcher_before = launcher_kib(page.driver_pid());

    std::printf("Console flood through the real page: Play until the console shows the last line, from the game's\n"
                "start; baseline: a plain reader of the same game's pipe, from its spawn (goal: 1M lines within 2x)\n");
    for (const auto& [pack, count, last] : {std::tuple{"Bench 100k", 100000, "line 100000"},
                                            std::tuple{"Bench 1M", 1000000, "line 1000000"}}) {
        std::vector<double> raw, ours;
        for (int i = 0; i < 3; ++i) {
            std::string last_read;
            raw.push_back(raw_reader_ms(jars, instances / pack, &last_read));
            if (last_read != last) std::fprintf(stderr, "raw reader ended with \"%s\"\n", last_read.c_str());
        }
        const int runs = count == 1000000 ? floods : 3;
        for (int i = 0; i < runs; ++i) ours.push_back(play_until_shown(page, pack, last));
        std::printf("  %9d lines: console %7.0f ms (median of %d, worst %.0f) | raw reader %7.0f ms | ratio %.2f\n", count,
                    median(ours), runs, worst(ours), median(raw), median(ours) / median(raw));
    }

    std::printf("\nClicks and Stop during a flood of 100-byte lines (goals: a click answered within 50 ms, "
                "\"Killed\" shown within 100 ms of Stop)\n");
    // Baseline: the same clicks on a console whose game is quiet.
    double quiet_stop = -1;
    std::vector<double> quiet_clicks;
    if (click(page, play_button("Bench quiet")) &&
        page.wait_for("return [...document.querySelectorAll('[data-testid=console-line]')].some(e => "
                      "e.lastElementChild.textContent === 'ready');")
            .ok()) {
        quiet_clicks = click_latencies(page, 5);
        quiet_stop = stop_latency(page);
        close_console(page);
    }
    double flood_stop = -1;
    std::vector<double> flood_clicks;
    if (click(page, play_button("Bench flood")) &&
        page.wait_for("return [...document.querySelectorAll('[data-testid=console-line]')].some(e => "
                      "e.lastElementChild.textContent.startsWith('yyyy'));")
            .ok()) {
        std::this_thread::sleep_for(std::chrono::seconds(flood_seconds));
        flood_clicks = click_latencies(page, 5);
        flood_stop = stop_latency(page);
    }
    write_file(instances / "Bench flood" / "stop", "");
    std::printf("  click to next frame: quiet %.1f ms (worst %.1f) | flood %.1f ms (worst %.1f) | ratio %.2f\n",
                median(quiet_clicks), worst(quiet_clicks), median(flood_clicks), worst(flood_clicks),
                median(flood_clicks) / std::max(1.0, median(quiet_clicks)));
    std::printf("  Stop to \"Killed\" shown: quiet %.1f ms | flood %.1f ms | ratio %.2f\n", quiet_stop, flood_stop,
                flood_stop / std::max(1.0, quiet_stop));

    close_console(page);
    std::printf("\nWeb process memory (goal: back within 50 MiB after the floods)\n");
    std::printf("  before any console %.1f MiB | after one warm-up game of 100k lines %.1f MiB (%+.1f MiB)\n",
                rss_first / 1024.0, rss_before / 1024.0, (rss_before - rss_first) / 1024.0);
    // Twice: what the web process gives back soon, and what it gives back given a minute.
    int waited = 0;
    for (int settle : {15, 60}) {
        const long rss_after = settled_web_process_kib(page.driver_pid(), settle - waited);
        waited = settle;
        std::printf("  before %.1f MiB | %2d s after %d floods of 1M lines and one of %d s %.1f MiB | %+.1f MiB, ratio %.2f\n",
                    rss_before / 1024.0, settle, floods, flood_seconds, rss_after / 1024.0,
                    (rss_after - rss_before) / 1024.0, static_cast<double>(rss_after) / std::max(1L, rss_before));
        std::printf("    of which %s\n", memory_kinds(web_process_memory(page.driver_pid()), kinds_before).c_str());
    }

    const long launcher_after = launcher_kib(page.driver_pid());
    std::printf("  the launcher itself: before %.1f MiB | after %.1f MiB (%+.1f MiB)\n", launcher_before / 1024.0,
                launcher_after / 1024.0, (launcher_after - launcher_before) / 1024.0);

    driver.value().reset();
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
