// Memory of the real launcher's web process over a long session: the seven main views opened
// one after another, as a user switching around would, with the web process's resident memory
// read after the first 70 switches (the baseline: every view's code, glyphs and layers have
// been made once), after all of them, and again after a rest. The mod platform is a loopback
// fixture, so Discover shows its sections and nothing leaves the machine.
//   memory_bench <tarnwick_launcher> [switches] [ms per view] [rest seconds] [view,view,...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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

double mib(long kib) { return kib / 1024.0; }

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

// "1214.6 MiB (anonymous 1031.2)": the resident memory and its anonymous part.
std::string figure(pid_t driver_pid) {
    char text[64];
    std::snprintf(text, sizeof text, "%8.1f MiB (anonymous %6.1f)", mib(web_process_kib(driver_pid)),
                  mib(web_process_anonymous_kib(driver_pid)));
    return text;
}

// What the page itself holds, to tell the page's own leftovers from the engine's.
std::string page_holds(WebDriver& page) {
    auto held = page.execute(
        "return `${document.getElementsByTagName('*').length} elements, ${document.getAnimations().length} animations, `"
        " + `${performance.getEntries().length} performance entries`;");
    return held.ok() && held->is_string() ? held->get<std::string>() : "?";
}

// The main views in the order the bench opens them: each switch leaves a different view.
const std::vector<std::string> kViews = {"browse", "modpacks", "servers", "settings", "profile", "downloads", "discover"};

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tarnwick_launcher> [switches] [ms per view] [rest seconds] [view,view,...]\n", argv[0]);
        return 2;
    }
    const std::string launcher = argv[1];
    const int switches = argc > 2 ? std::max(70, std::atoi(argv[2])) : 1000;
    const int dwell_ms = argc > 3 ? std::max(0, std::atoi(argv[3])) : 150;
    const int rest = argc > 4 ? std::max(1, std::atoi(argv[4])) : 30;
    constexpr int kBaselineSwitches = 70;

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::CatalogueFixture fixture;
    std::random_device rd;
    const auto home = std::filesystem::temp_directory_path() / ("tw-memory-bench-" + std::to_string(rd()));
    for (const char* sub : {"data", "config", "cache"}) std::filesystem::create_directories(home / sub);
    const std::string endpoints = (home / "endpoints.json").string();
    fixture.write_endpoints(endpoints);

    auto started = WebDriver::start({.binary = launcher,
                                     .env = {{"HOME", home.string()},
                                             {"XDG_DATA_HOME", (home / "data").string()},
                                             {"XDG_CONFIG_HOME", (home / "config").string()},
                                             {"XDG_CACHE_HOME", (home / "cache").string()},
                                             {"TARNWICK_TEST_ENDPOINTS", endpoints}}});
    if (!started.ok()) {
        std::fprintf(stderr, "the launcher did not start: %s\n", started.error().c_str());
        return 1;
    }
    WebDriver& page = *started.value();
    const std::string continue_button =
        "[...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Continue without an account')";
    if (!page.wait_for("return document.readyState === 'complete' && !!" + continue_button + ";").ok() ||
        !page.execute(continue_button + ".click(); return true;").ok() ||
        !page.wait_for("return document.querySelectorAll('[data-testid=popular-row]').length >= 3;").ok()) {
        std::fprintf(stderr, "the preview's Discover view never showed the fixture's packs\n");
        return 1;
    }
    // A style sheet of the caller's (TW_BENCH_CSS), to tell which of the page's looks holds memory.
    if (const char* css = std::getenv("TW_BENCH_CSS"))
        (void)page.execute("const s = document.createElement('style'); s.textContent = arguments[0]; "
                           "document.head.append(s); return true;", nlohmann::json::array({css}));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long at_start = web_process_kib(page.driver_pid());
    const long anonymous_at_start = web_process_anonymous_kib(page.driver_pid());

    // Batches of switches run as one script each, well within the script time limit.
    (void)page.command("POST", "/timeouts", nlohmann::json{{"script", 600'000}});
    // Another round of views, to tell which of them holds memory (Discover opens first).
    std::vector<std::string> round = kViews;
    if (argc > 5) {
        round.clear();
        std::string list = argv[5];
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            if (comma > at) round.push_back(list.substr(at, comma - at));
            at = comma + 1;
        }
    }
    const nlohmann::json views = round;
    int done = 0;
    auto switch_views = [&](int until) {
        while (done < until) {
            const int count = std::min(until - done, 14);
            auto ran = page.execute(kSwitch, nlohmann::json::array({views, done, count, dwell_ms}));
            // NB: on a busy machine the driver now and then loses a finished script's answer
            // ("Could not parse script result"); the batch is run once more rather than the
            // whole measurement lost.
            if (!ran.ok() && ran.error().find("Could not parse script result") != std::string::npos)
                ran = page.execute(kSwitch, nlohmann::json::array({views, done, count, dwell_ms}));
            if (!ran.ok()) {
                std::fprintf(stderr, "switches %d to %d: %s\n", done, done + count, ran.error().c_str());
                return false;
            }
            done += count;
        }
        return true;
    };

    std::printf("Web process memory over a long session: %s in turn, %d ms on each\n",
                argc > 5 ? argv[5] : "the seven main views", dwell_ms);
    std::printf("(goal: after %d switches and %d s of rest, within 80 MiB of the figure after the first %d)\n\n",
                switches, rest, kBaselineSwitches);
    if (!switch_views(kBaselineSwitches)) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long baseline = web_process_kib(page.driver_pid());
    std::printf("  Discover shown %8.1f MiB (anonymous %6.1f)\n", mib(at_start), mib(anonymous_at_start));
    std::printf("  after %4d     %s (baseline)   page: %s\n", kBaselineSwitches, figure(page.driver_pid()).c_str(),
                page_holds(page).c_str());
    for (int mark : {280, 560, 840}) {
        if (mark >= switches) break;
        if (!switch_views(mark)) return 1;
        const long now = web_process_kib(page.driver_pid());
        std::printf("  after %4d     %s %+.1f MiB\n", mark, figure(page.driver_pid()).c_str(), mib(now - baseline));
    }
    if (!switch_views(switches)) return 1;
    const long at_end = web_process_kib(page.driver_pid());
    std::printf("  after %4d     %s %+.1f MiB   page: %s\n", switches, figure(page.driver_pid()).c_str(),
                mib(at_end - baseline), page_holds(page).c_str());
    std::this_thread::sleep_for(std::chrono::seconds(rest));
    const long rested = web_process_kib(page.driver_pid());
    std::printf("  %d s at rest   %s %+.1f MiB | ratio %.2f against the baseline | goal within 80 MiB: %s\n", rest,
                figure(page.driver_pid()).c_str(), mib(rested - baseline),
                static_cast<double>(rested) / std::max(1L, baseline), rested - baseline <= 80 * 1024 ? "met" : "NOT met");

    started.value().reset();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
