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
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/webdriver.h"
#include "../support/catalogue_fixture.h"
#include "../support/process_tree.h"

namespace {

namespace bench = tw::bench;
using Clock = std::chrono::steady_clock;
using tw::test::WebDriver;
using tw::test::WebDriverOptions;

using bench::ProcessInfo;
using bench::all_processes;
using bench::process_start_epoch_ms;
using bench::tree_below;

// Takes a copy, so the caller's values stay in run order for printing. The list must not be empty.
// An even count averages the middle two: 100, 200, 300, 400 gives 250, while 100, 200, 300 gives
// 200.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Creates an empty home with the three directories that the XDG variables can point to. The caller
// removes it once the session using it has ended.
std::string fresh_home() {
    std::random_device rd;
    auto path = std::filesystem::temp_directory_path() / ("tw-bench-" + std::to_string(rd()));
    for (const char* sub : {"data", "config", "cache"}) std::filesystem::create_directories(path / sub);
    return path.string();
}

// The page's first painted frame with content (the engine's paint timing), as milliseconds
// since the epoch; null while the engine has recorded none.
const char* kFirstPaint =
    "const e = performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByType('paint')[0];"
    "if (e) return performance.timeOrigin + e.startTime;"
    "return null;";

// `startup_ms` gets one value per completed run, but `first_paint_ms` may hold fewer, since a run
// whose paint time or process start cannot be read adds none.
struct Figures {
    std::vector<double> startup_ms;
    std::vector<double> first_paint_ms;  // from the browser process's start
    std::map<std::string, long> rss_kib;  // by process name, after the last load
};

// Each run gets its own empty home, so nothing stored by one run speeds up the next. On failure
// the reason goes into `error` and the figures gathered so far are returned, so callers must check
// `error` before using them: the lists may be empty.
Figures measure_startup(const std::string& binary, const std::string& ready_script, int runs, std::string& error) {
    Figures figures;
    for (int i = 0; i < runs; ++i) {
        std::string home = fresh_home();
        // Started before the driver, so this figure includes bringing up the WebDriver session as
        // well as the browser and page.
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
                // Both ends of the paint figure are milliseconds since the epoch, one from the
                // process table and one from the page, so they can be subtracted. A process
                // started at 1,000,000 with a time origin of 1,000,400 and a paint 150 ms later
                // gives 550.
                auto started = process_start_epoch_ms(p.pid);
                // kFirstPaint contains its own return statements, so it is wrapped in a function
                // here to compare its result with null. The wait only establishes that a paint
                // entry exists; the next call fetches its time, so polling delay does not enter
                // the figure.
                auto painted = driver.value()->wait_for("return (() => {" + std::string(kFirstPaint) + "})() !== null;",
                                                        std::chrono::seconds(10));
                auto at = driver.value()->execute(kFirstPaint);
                // A missing paint time is not an error: the run keeps its start-up figure and only
                // this value is left out.
                if (started && painted.ok() && at.ok() && at.value().is_number())
                    figures.first_paint_ms.push_back(at.value().get<double>() - *started);
                break;
            }
        // Memory is read in the last run only, and before the driver is released below, while the
        // browser's processes still exist.
        if (i == runs - 1) {
            // Let the page settle, then read the memory of the browser this session started and
            // its helpers: the processes below this run's driver, nobody else's.
            (void)driver.value()->execute("return new Promise(r => setTimeout(() => r(true), 1000));");
            // Added rather than assigned, because several helpers can carry the same process name
            // and are then reported as one line.
            for (const auto& child : tree_below(driver.value()->driver_pid())) figures.rss_kib[child.name] += child.rss_kib;
        }
        // The session has to end before its home directory is deleted, or the browser could still
        // be writing there.
        driver.value().reset();
        std::filesystem::remove_all(home);
    }
    return figures;
}

// Needs at least one start-up value, because median cannot take an empty list; main gets here only
// after a measurement without error.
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
    // Resident memory counts pages shared between processes once in each of them, so this sum can
    // exceed the physical memory really in use.
    long total = 0;
    for (const auto& [name, rss] : f.rss_kib) {
        std::printf("      RSS %-24s %8.1f MiB\n", name.c_str(), rss / 1024.0);
        total += rss;
    }
    std::printf("      RSS %-24s %8.1f MiB\n", "total", total / 1024.0);
}


// Start to a usable Discover view: from the browser process's start until the three sections
// hold the fixture's packs (the launcher) or the three answers are listed (the bare window).
// The page itself notes the moment, so the benchmark's polling adds nothing to the figure.
const char* kDiscoverUsable = R"(
if (!window.__TARNWICK__) return null;
const usable = () => document.querySelectorAll('[data-testid=featured-card]').length >= 3 &&
  document.querySelectorAll('[data-testid=popular-row]').length >= 3 &&
  document.querySelectorAll('[data-testid=fresh-row]').length >= 3;
return new Promise((resolve) => {
  let clicked = false;
  let observer = null;
  const check = () => {
    if (usable()) {
      if (observer) observer.disconnect();
      resolve({ at: performance.timeOrigin + performance.now(), clicked });
      return true;
    }
    if (!clicked) {
      const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Continue without an account');
      if (b) { clicked = true; b.click(); }
    }
    return false;
  };
  if (!check()) {
    observer = new MutationObserver(check);
    observer.observe(document, { subtree: true, childList: true });
  }
});
)";

// Holds counted runs only: the warm-up session adds neither a time nor a click.
struct UsableFigures {
    std::vector<double> ms;
    int signed_in_by_click = 0;
};

// `launcher` chooses the ready check; the bare window loads the fixture's page.
UsableFigures measure_discover(const std::string& binary, bool launcher, const bench::CatalogueFixture& fixture,
                               int runs, std::string& error) {
    UsableFigures figures;
    std::string home = fresh_home();
    const std::string endpoints = home + "/endpoints.json";
    // Written before any session starts, because the launcher is given this path through its
    // environment.
    fixture.write_endpoints(endpoints);
    // One home for every run, as for a returning user: the first run (not counted) passes the
    // sign-in screen once and warms the caches; the later ones start on Discover.
    for (int i = 0; i <= runs && error.empty(); ++i) {
        WebDriverOptions options{.binary = binary,
                                 .env = {{"HOME", home}, {"XDG_DATA_HOME", home + "/data"},
                                         {"XDG_CONFIG_HOME", home + "/config"}, {"XDG_CACHE_HOME", home + "/cache"},
                                         {"TARNWICK_TEST_ENDPOINTS", endpoints}}};
        if (!launcher) options.args = {fixture.base() + "/bare.html"};
        auto driver = WebDriver::start(options);
        if (!driver.ok()) {
            error = driver.error();
            break;
        }
        // Stays -1 when the driver has no child process; `started` is then empty and the run ends
        // with the error below.
        int browser = -1;
        for (const auto& p : all_processes())
            if (p.ppid == driver.value()->driver_pid()) browser = p.pid;
        auto started = browser > 0 ? process_start_epoch_ms(browser) : std::nullopt;
        std::optional<double> at;
        bool clicked = false;
        if (launcher) {
            // Until the application's document is in place the script answers null.
            auto deadline = Clock::now() + std::chrono::seconds(60);
            // A null answer or a failed call leads to another try after 10 ms. Once the
            // application is there, the script's promise resolves with the moment noted inside the
            // page, so neither the sleep nor the call's return time is added to the figure.
            while (!at && Clock::now() < deadline) {
                auto r = driver.value()->execute(kDiscoverUsable);
                if (r.ok() && r.value().is_object()) {
                    at = r.value()["at"].get<double>();
                    clicked = r.value()["clicked"].get<bool>();
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        } else if (driver.value()->wait_for("return !!(document.body && document.body.dataset.doneAt);",
                                            std::chrono::seconds(60)).ok()) {
            // Data attributes are strings, hence the conversion. The value is used like the
            // launcher's `at`, as milliseconds since the epoch.
            auto r = driver.value()->execute("return Number(document.body.dataset.doneAt);");
            if (r.ok() && r.value().is_number()) at = r.value().get<double>();
        }
        // Either end missing makes the difference meaningless, so the whole measurement stops
        // instead of dropping one run.
        if (!at || !started) {
            error = std::string(launcher ? "the launcher's" : "the bare window's") + " Discover was never usable";
            break;
        }
        // Run 0 still had to succeed, since it leaves behind the home that the counted runs reuse.
        if (i > 0) {
            figures.ms.push_back(*at - *started);
            figures.signed_in_by_click += clicked ? 1 : 0;
        }
        driver.value().reset();
    }
    // Placed after the loop so that the shared home is removed after an error too.
    std::filesystem::remove_all(home);
    return figures;
}

}  // namespace

// Runs three measurements in turn: start-up, time to a usable Discover view, and the bridge.
// Start-up and Discover measure the bare window first, and an error there ends the program with
// status 1 before a median is taken of an empty list. Wrong usage returns 2.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <tarnwick_launcher> <bare_webview> [runs]\n", argv[0]);
        return 2;
    }
    std::string launcher = argv[1], bare = argv[2];
    // Text that is not a number becomes 0 and is raised to 1, so there is at least one value for
    // each median.
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::string error;

    std::printf("Start-up to page loaded through WebKitWebDriver (session start to ready page), %d runs\n", runs);
    auto baseline = measure_startup(bare, "return document.readyState === 'complete';", runs, error);
    if (!error.empty()) {
        std::fprintf(stderr, "baseline: %s\n", error.c_str());
        return 1;
    }
    print_startup("bare WebKitGTK window", baseline);
    // The launcher's ready check also waits for its bridge object, so its figure covers more than
    // the loaded document that ends the baseline's.
    auto ours = measure_startup(launcher, "return document.readyState === 'complete' && !!window.__TARNWICK__;", runs, error);
    if (!error.empty()) {
        std::fprintf(stderr, "launcher: %s\n", error.c_str());
        return 1;
    }
    print_startup("tarnwick_launcher", ours);

    std::printf("\nStart to Discover usable (three loopback searches answered and shown), from the process's start, %d runs\n", runs);
    bench::CatalogueFixture fixture;
    auto bare_discover = measure_discover(bare, false, fixture, runs, error);
    // Skipped when the bare window failed, so that the first error is the one reported.
    auto our_discover = error.empty() ? measure_discover(launcher, true, fixture, runs, error) : UsableFigures{};
    if (!error.empty()) {
        std::fprintf(stderr, "start to Discover: %s\n", error.c_str());
        return 1;
    }
    auto print_usable = [](const char* label, const std::vector<double>& ms) {
        std::printf("  %-22s median %8.1f ms   (runs:", label, median(ms));
        for (double v : ms) std::printf(" %.0f", v);
        std::printf(")\n");
    };
    print_usable("bare WebKitGTK window", bare_discover.ms);
    print_usable("tarnwick_launcher", our_discover.ms);
    // A click in a counted run means the sign-in screen appeared again although the warm-up had
    // already passed it, so that run's time includes the extra step.
    if (our_discover.signed_in_by_click > 0)
        std::printf("  (the sign-in screen was passed by a click in %d of the runs)\n", our_discover.signed_in_by_click);
    std::printf("  ratio launcher / bare: %.2fx   (goal: at most 1.50x)\n", median(our_discover.ms) / median(bare_discover.ms));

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
    // The last two calls turn a rejected promise into a value with catch. Without it the first
    // rejection would end the loop, and the cost of an error reply could not be timed.
    const Probe probes[] = {
        {"baseline: fetch of an embedded file", "fetch('/index.html').then(r => r.text())"},
        {"built-in command app:version", "window.__TARNWICK__.invoke('app:version')"},
        {"dispatcher command instance_dir", "window.__TARNWICK__.invoke('instance_dir').catch(e => e)"},
        {"unknown command (error reply)", "window.__TARNWICK__.invoke('no_such_command').catch(e => e)"},
    };
    for (const auto& probe : probes) {
        // Each call is awaited before the next begins, so this measures latency, not parallel
        // throughput. The page's own clock brackets the loop, which keeps the WebDriver round trip
        // out of the result.
        std::string script = std::string("const t = performance.now(); for (let i = 0; i < 1000; i++) await ") + probe.call +
                             "; return performance.now() - t;";
        auto elapsed = driver.value()->execute("return (async () => { " + script + " })();");
        // A failed probe is printed and the others still run; it does not change the exit status.
        if (!elapsed.ok()) {
            std::printf("  %-40s failed: %s\n", probe.label, elapsed.error().c_str());
            continue;
        }
        double total = elapsed.value().get<double>();
        // Dividing the total by the 1,000 calls gives the time per call: 250 ms in total is 0.250
        // ms each.
        std::printf("  %-40s %8.1f ms total, %6.3f ms per call\n", probe.label, total, total / 1000);
    }
    driver.value().reset();
    std::filesystem::remove_all(home);
    return 0;
}
