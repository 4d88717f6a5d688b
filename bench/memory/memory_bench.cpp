// Memory of the real launcher's web process over a long session: views opened one after
// another, as a user switching around would, with the web process's resident memory read
// after the first 70 switches (the baseline: every view's code, glyphs and layers have been
// made once), at marks after that, after all of them, and again after a rest. Each cycle of
// views runs in a launcher of its own, and all of them at the same time, so a busy machine
// weighs on every column alike; with a second launcher (a build of the page before a change)
// each cycle runs in both and the columns stand before and after. The mod platform is a
// loopback fixture, so Discover and Browse show its packs and nothing leaves the machine.
//   memory_bench <launcher> [switches] [ms per view] [rest seconds] [cycles] [launcher before]
// Cycles are lists of views, a space between cycles: "browse,downloads seven" (the default;
// "seven" is the seven main views in turn).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/webdriver.h"
#include "../support/catalogue_fixture.h"
#include "../support/process_tree.h"

namespace {

using tw::test::WebDriver;
namespace bench = tw::bench;

// Resident memory of the web process below this bench's driver (never another program's).
long web_process_kib(pid_t driver_pid) {
    long kib = 0;
    // NB: /proc gives a process name cut to 15 characters ("WebKitWebProces").
    for (const auto& p : bench::tree_below(driver_pid))
        if (p.name.starts_with("WebKitWebProc")) kib += p.rss_kib;
    return kib;
}

// The anonymous part of the web process's resident memory (heaps, layer textures of a software
// GL, JIT code) as against what is mapped from files (libraries, fonts), which does not grow.
long web_process_anonymous_kib(pid_t driver_pid) {
    long kib = 0;
    for (const auto& p : bench::tree_below(driver_pid)) {
        if (!p.name.starts_with("WebKitWebProc")) continue;
        std::ifstream rollup("/proc/" + std::to_string(p.pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.starts_with("Anonymous:")) kib += std::atol(line.c_str() + 10);
    }
    return kib;
}

double mib(long kib) { return kib / 1024.0; }

// What the page itself holds, to tell the page's own leftovers from the engine's.
std::string page_holds(WebDriver& page) {
    auto held = page.execute(
        "return `${document.getElementsByTagName('*').length} elements, ${document.getAnimations().length} animations, `"
        " + `${document.styleSheets.length} style sheets, ${performance.getEntries().length} performance entries`;");
    return held.ok() && held->is_string() ? held->get<std::string>() : "?";
}

// The seven main views in the order the bench opens them: each switch leaves a different view.
const std::vector<std::string> kSevenViews = {"browse", "modpacks", "servers", "settings", "profile", "downloads", "discover"};

// Opens `count` views in turn from the sidebar, from the `from`th on, each once it shows and
// its code has arrived plus `dwell` ms. The switching runs in the page, as a user's clicks
// would, so no per-switch work of the automation stays in the measured process.
const char* kSwitch = R"JS(
    const [views, from, count, dwell] = arguments;
    const shown = (view) => new Promise((done) => {
      const look = () => {
        if (document.querySelector(`[data-view=${view}]`) && !document.querySelector('[data-testid=view-loading]')) done();
        else requestAnimationFrame(look);
      };
      look();
    });
    return (async () => {
      for (let i = from; i < from + count; i++) {
        const view = views[i % views.length];
        document.querySelector(`[data-tab=${view}]`).click();
        await shown(view);
        await new Promise((done) => setTimeout(done, dwell));
      }
      return true;
    })();
)JS";

constexpr int kBaselineSwitches = 70;

struct Settings {
    int switches = 1000;
    int dwell_ms = 150;
    int rest_s = 30;
    const char* css = nullptr;
    const char* script = nullptr;
};

struct Mark {
    std::string label;
    long kib = 0;
    long anonymous_kib = 0;
};

// One cycle of views in one launcher: its figures at each mark, or why it stopped.
struct Run {
    std::string title;
    std::string launcher;
    std::vector<std::string> views;
    std::vector<Mark> marks;  // start, baseline, ..., after all, at rest
    std::string holds_at_baseline, holds_at_end;
    std::string error;
};

std::mutex g_log;
void progress(const Run& run, const std::string& text) {
    std::lock_guard lock(g_log);
    std::fprintf(stderr, "  [%s] %s\n", run.title.c_str(), text.c_str());
}

void measure(Run& run, const bench::CatalogueFixture& fixture, const Settings& settings) {
    std::random_device rd;
    const auto home = std::filesystem::temp_directory_path() / ("tw-memory-bench-" + std::to_string(rd()));
    for (const char* sub : {"data", "config", "cache"}) std::filesystem::create_directories(home / sub);
    const std::string endpoints = (home / "endpoints.json").string();
    fixture.write_endpoints(endpoints);
    std::map<std::string, std::string> env = {{"HOME", home.string()},
                                              {"XDG_DATA_HOME", (home / "data").string()},
                                              {"XDG_CONFIG_HOME", (home / "config").string()},
                                              {"XDG_CACHE_HOME", (home / "cache").string()},
                                              {"TARNWICK_TEST_ENDPOINTS", endpoints}};
    auto finish = [&](std::string error) {
        run.error = std::move(error);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    };

    auto started = WebDriver::start({.binary = run.launcher, .env = env});
    if (!started.ok()) return finish("the launcher did not start: " + started.error());
    WebDriver& page = *started.value();
    const pid_t driver = page.driver_pid();
    const std::string continue_button =
        "[...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Continue without an account')";
    if (!page.wait_for("return document.readyState === 'complete' && !!" + continue_button + ";").ok() ||
        !page.execute(continue_button + ".click(); return true;").ok() ||
        !page.wait_for("return document.querySelectorAll('[data-testid=popular-row]').length >= 3;").ok()) {
        started.value().reset();
        return finish("the preview's Discover view never showed the fixture's packs");
    }
    // A style sheet of the caller's (TW_BENCH_CSS), to tell which of the page's looks holds memory.
    if (settings.css)
        (void)page.execute("const s = document.createElement('style'); s.textContent = arguments[0]; "
                           "document.head.append(s); return true;", nlohmann::json::array({settings.css}));
    // A script of the caller's (TW_BENCH_SCRIPT), run once in the page before the switching:
    // to stub or count what the page does while it runs.
    if (settings.script) (void)page.execute(settings.script);
    auto mark = [&](std::string label) {
        run.marks.push_back({std::move(label), web_process_kib(driver), web_process_anonymous_kib(driver)});
    };
    std::this_thread::sleep_for(std::chrono::seconds(3));
    mark("Discover shown");

    // Batches of switches run as one script each, well within the script time limit.
    (void)page.command("POST", "/timeouts", nlohmann::json{{"script", 600'000}});
    const nlohmann::json views = run.views;
    int done = 0;
    auto switch_views = [&](int until) {
        while (done < until) {
            const int count = std::min(until - done, 14);
            const auto args = nlohmann::json::array({views, done, count, settings.dwell_ms});
            auto ran = page.execute(kSwitch, args);
            // NB: on a busy machine the driver now and then loses a finished script's answer
            // ("Could not parse script result"); the batch is run once more rather than the
            // whole measurement lost.
            if (!ran.ok() && ran.error().find("Could not parse script result") != std::string::npos)
                ran = page.execute(kSwitch, args);
            if (!ran.ok()) {
                run.error = "switches " + std::to_string(done) + " to " + std::to_string(done + count) + ": " + ran.error();
                return false;
            }
            done += count;
        }
        progress(run, std::to_string(done) + " switches");
        return true;
    };
    auto stop = [&] {
        std::string error = run.error;
        started.value().reset();
        finish(error);
    };

    if (!switch_views(kBaselineSwitches)) return stop();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    mark("after " + std::to_string(kBaselineSwitches));
    run.holds_at_baseline = page_holds(page);
    for (int at : {280, 560, 840}) {
        if (at >= settings.switches) break;
        if (!switch_views(at)) return stop();
        mark("after " + std::to_string(at));
    }
    if (!switch_views(settings.switches)) return stop();
    mark("after " + std::to_string(settings.switches));
    run.holds_at_end = page_holds(page);
    std::this_thread::sleep_for(std::chrono::seconds(settings.rest_s));
    mark(std::to_string(settings.rest_s) + " s at rest");
    stop();
}

std::vector<std::vector<std::string>> parse_cycles(const std::string& text) {
    std::vector<std::vector<std::string>> cycles;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (word == "seven") {
            cycles.push_back(kSevenViews);
            continue;
        }
        std::vector<std::string> cycle;
        for (std::size_t at = 0; at <= word.size();) {
            const std::size_t comma = std::min(word.find(',', at), word.size());
            if (comma > at) cycle.push_back(word.substr(at, comma - at));
            at = comma + 1;
        }
        if (!cycle.empty()) cycles.push_back(cycle);
    }
    return cycles;
}

std::string cycle_title(const std::vector<std::string>& views) {
    if (views == kSevenViews) return "seven views";
    std::string title;
    for (const auto& v : views) title += (title.empty() ? "" : "/") + v;
    return title;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tarnwick_launcher> [switches] [ms per view] [rest seconds] [cycles] [launcher before]\n",
                     argv[0]);
        return 2;
    }
    Settings settings;
    settings.switches = argc > 2 ? std::max(kBaselineSwitches + 14, std::atoi(argv[2])) : 1000;
    settings.dwell_ms = argc > 3 ? std::max(0, std::atoi(argv[3])) : 150;
    settings.rest_s = argc > 4 ? std::max(1, std::atoi(argv[4])) : 30;
    settings.css = std::getenv("TW_BENCH_CSS");
    settings.script = std::getenv("TW_BENCH_SCRIPT");
    const auto cycles = parse_cycles(argc > 5 && argv[5][0] ? argv[5] : "browse,downloads seven");
    const std::string before = argc > 6 ? argv[6] : "";

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::CatalogueFixture fixture;
    std::vector<Run> runs;
    for (const auto& cycle : cycles) {
        if (!before.empty()) runs.push_back({.title = cycle_title(cycle) + ", before", .launcher = before, .views = cycle});
        runs.push_back({.title = cycle_title(cycle) + (before.empty() ? "" : ", after"), .launcher = argv[1], .views = cycle});
    }
    std::printf("Web process memory over a long session: %d switches, %d ms on each view\n", settings.switches,
                settings.dwell_ms);
    std::printf("(goal: after all switches and %d s of rest, within 80 MiB of the figure after the first %d)\n\n",
                settings.rest_s, kBaselineSwitches);
    {
        std::vector<std::thread> threads;
        for (auto& run : runs) threads.emplace_back([&run, &fixture, &settings] { measure(run, fixture, settings); });
        for (auto& t : threads) t.join();
    }

    // One column per run: resident MiB (its anonymous part) and the change from the baseline.
    constexpr int kColumn = 34;
    std::printf("%-16s", "");
    for (const auto& run : runs) std::printf("%-*s", kColumn, run.title.c_str());
    std::printf("\n");
    std::size_t rows = 0;
    for (const auto& run : runs) rows = std::max(rows, run.marks.size());
    for (std::size_t row = 0; row < rows; ++row) {
        std::string label;
        for (const auto& run : runs)
            if (row < run.marks.size()) label = run.marks[row].label;
        std::printf("%-16s", label.c_str());
        for (const auto& run : runs) {
            char cell[64] = "";
            if (row < run.marks.size()) {
                const Mark& m = run.marks[row];
                const int n = std::snprintf(cell, sizeof cell, "%7.1f (anon %6.1f)", mib(m.kib), mib(m.anonymous_kib));
                if (row >= 2 && run.marks.size() > 1)
                    std::snprintf(cell + n, sizeof cell - n, " %+6.1f", mib(m.kib - run.marks[1].kib));
            }
            std::printf("%-*s", kColumn, cell);
        }
        std::printf("\n");
    }
    std::printf("\n");
    bool failed = false;
    for (const auto& run : runs) {
        if (!run.error.empty()) {
            std::printf("%s: %s\n", run.title.c_str(), run.error.c_str());
            failed = true;
            continue;
        }
        const Mark& baseline = run.marks[1];
        const Mark& rested = run.marks.back();
        const int after_baseline = settings.switches - kBaselineSwitches;
        const long browse_mounts = std::count(run.views.begin(), run.views.end(), "browse") * after_baseline /
                                   static_cast<long>(run.views.size());
        const long grown = rested.kib - baseline.kib;
        std::printf("%s: %+.1f MiB at rest after %d more switches, %.2f MiB a switch", run.title.c_str(), mib(grown),
                    after_baseline, mib(grown) / after_baseline);
        if (browse_mounts > 0) std::printf(" (%ld Browse mounts, %.2f MiB each if all were Browse's)", browse_mounts,
                                           mib(grown) / browse_mounts);
        std::printf(" | goal within 80 MiB: %s\n", grown <= 80 * 1024 ? "met" : "NOT met");
        std::printf("    page after %d: %s\n    page after %d: %s\n", kBaselineSwitches, run.holds_at_baseline.c_str(),
                    settings.switches, run.holds_at_end.c_str());
    }
    return failed ? 1 : 0;
}
