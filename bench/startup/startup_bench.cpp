// Start-up and bridge figures of the real launcher, driven through WebKitWebDriver, next to a
// bare WebKitGTK window measured the same way in the same run. Start-up has two figures:
// session start to ready page, and the browser process's start to the page's first painted
// frame.
//   startup_bench <launcher> <bare_webview> [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/webdriver.h"

namespace {

using Clock = std::chrono::steady_clock;
using tw::test::WebDriver;

struct ProcessInfo {
    int pid;
    int ppid;
    std::string name;
    long rss_kib;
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
        std::string line;
        while (std::getline(status, line)) {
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

// The browser the driver started, and everything below it.
std::vector<ProcessInfo> tree_below(int root) {
    auto all = all_processes();
    std::vector<ProcessInfo> out;
    std::vector<int> parents{root};
    while (!parents.empty()) {
        int parent = parents.back();
        parents.pop_back();
        for (const auto& p : all)
            if (p.ppid == parent) {
                out.push_back(p);
                parents.push_back(p.pid);
            }
    }
    return out;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string fresh_home() {
    std::random_device rd;
    auto path = std::filesystem::temp_directory_path() / ("tw-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(path / "data");
    return path.string();
}

// Milliseconds since the epoch at which a process started, from /proc (10 ms steps).
std::optional<double> process_start_epoch_ms(int pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks: fields are counted after its ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long start_ticks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) start_ticks = std::stoull(field);
    std::ifstream system_stat("/proc/stat");
    std::string line;
    long long boot_seconds = -1;
    while (std::getline(system_stat, line))
        if (line.rfind("btime ", 0) == 0) boot_seconds = std::stoll(line.substr(6));
    if (boot_seconds < 0 || start_ticks == 0) return std::nullopt;
    return boot_seconds * 1000.0 + start_ticks * 1000.0 / sysconf(_SC_CLK_TCK);
}

// The page's first painted frame with content (the engine's paint timing), as milliseconds
// since the epoch; null while the engine has recorded none.
const char* kFirstPaint =
    "const e = performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByType('paint')[0];"
    "if (e) return performance.timeOrigin + e.startTime;"
    "return null;";

struct Figures {
    std::vector<double> startup_ms;
    std::vector<double> first_paint_ms;  // from the browser process's start
    std::map<std::string, long> rss_kib;  // by process name, after the last load
};

Figures measure_startup(const std::string& binary, const std::string& ready_script, int runs, std::string& error) {
    Figures figures;
    for (int i = 0; i < runs; ++i) {
        std::string home = fresh_home();
        auto start = Clock::now();
        auto driver = WebDriver::start({.binary = binary,
                                        .env = {{"HOME", home}, {"XDG_DATA_HOME", home + "/data"}}});
        if (!driver.ok()) {
            error = driver.error();
            return figures;
        }
        if (auto ready = driver.value()->wait_for(ready_script, std::chrono::seconds(60)); !ready.ok()) {
            error = ready.error();
            return figures;
        }
        figures.startup_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The browser is the driver's child; its start, not the driver's, begins the figure.
        for (const auto& p : all_processes())
            if (p.ppid == driver.value()->driver_pid()) {
                auto started = process_start_epoch_ms(p.pid);
                auto painted = driver.value()->wait_for("return (() => {" + std::string(kFirstPaint) + "})() !== null;",
                                                        std::chrono::seconds(10));
                auto at = driver.value()->execute(kFirstPaint);
                if (started && painted.ok() && at.ok() && at.value().is_number())
                    figures.first_paint_ms.push_back(at.value().get<double>() - *started);
                break;
            }
        if (i == runs - 1) {
            // Let the page settle, then read the memory of the browser and its helpers.
            (void)driver.value()->execute("return new Promise(r => setTimeout(() => r(true), 1000));");
            for (const auto& p : all_processes())
                if (p.name == "WebKitWebDriver")
                    for (const auto& child : tree_below(p.pid)) figures.rss_kib[child.name] += child.rss_kib;
        }
        driver.value().reset();
        std::filesystem::remove_all(home);
    }
    return figures;
}

void print_startup(const char* label, const Figures& f) {
    std::printf("  %-22s median %8.1f ms   (runs:", label, median(f.startup_ms));
    for (double v : f.startup_ms) std::printf(" %.0f", v);
    std::printf(")\n");
    if (!f.first_paint_ms.empty()) {
        std::printf("  %-22s median %8.1f ms   (runs:", "  first painted frame", median(f.first_paint_ms));
        for (double v : f.first_paint_ms) std::printf(" %.0f", v);
        std::printf(")  from process start\n");
    } else {
        std::printf("    first painted frame: not reported by the engine\n");
    }
    long total = 0;
    for (const auto& [name, rss] : f.rss_kib) {
        std::printf("      RSS %-24s %8.1f MiB\n", name.c_str(), rss / 1024.0);
        total += rss;
    }
    std::printf("      RSS %-24s %8.1f MiB\n", "total", total / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <tarnwick_launcher> <bare_webview> [runs]\n", argv[0]);
        return 2;
    }
    std::string launcher = argv[1], bare = argv[2];
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::string error;

    std::printf("Start-up to page loaded through WebKitWebDriver (session start to ready page), %d runs\n", runs);
    auto baseline = measure_startup(bare, "return document.readyState === 'complete';", runs, error);
    if (!error.empty()) {
        std::fprintf(stderr, "baseline: %s\n", error.c_str());
        return 1;
    }
    print_startup("bare WebKitGTK window", baseline);
    auto ours = measure_startup(launcher, "return document.readyState === 'complete' && !!window.__TARNWICK__;", runs, error);
    if (!error.empty()) {
        std::fprintf(stderr, "launcher: %s\n", error.c_str());
        return 1;
    }
    print_startup("tarnwick_launcher", ours);

    std::printf("\nBridge round trip, 1,000 sequential calls from the page\n");
    std::string home = fresh_home();
    auto driver = WebDriver::start({.binary = launcher, .env = {{"HOME", home}, {"XDG_DATA_HOME", home + "/data"}}});
    if (!driver.ok() || !driver.value()->wait_for("return document.readyState === 'complete' && !!window.__TARNWICK__;").ok()) {
        std::fprintf(stderr, "launcher did not start for the bridge figures\n");
        return 1;
    }
    struct Probe {
        const char* label;
        const char* call;  // one call, awaited 1,000 times
    };
    const Probe probes[] = {
        {"baseline: fetch of an embedded file", "fetch('/index.html').then(r => r.text())"},
        {"built-in command app:version", "window.__TARNWICK__.invoke('app:version')"},
        {"dispatcher command instance_dir", "window.__TARNWICK__.invoke('instance_dir').catch(e => e)"},
        {"unknown command (error reply)", "window.__TARNWICK__.invoke('no_such_command').catch(e => e)"},
    };
    for (const auto& probe : probes) {
        std::string script = std::string("const t = performance.now(); for (let i = 0; i < 1000; i++) await ") + probe.call +
                             "; return performance.now() - t;";
        auto elapsed = driver.value()->execute("return (async () => { " + script + " })();");
        if (!elapsed.ok()) {
            std::printf("  %-40s failed: %s\n", probe.label, elapsed.error().c_str());
            continue;
        }
        double total = elapsed.value().get<double>();
        std::printf("  %-40s %8.1f ms total, %6.3f ms per call\n", probe.label, total, total / 1000);
    }
    driver.value().reset();
    std::filesystem::remove_all(home);
    return 0;
}
