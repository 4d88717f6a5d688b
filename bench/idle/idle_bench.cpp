// Idle cost of the launcher's window: for the sign-in screen and every view, the CPU time the
// launcher and its web processes use while nobody touches the window, next to a bare
// WebKitGTK window measured the same way in the same run. The mod platform is a loopback
// fixture, so Discover shows its three sections and nothing leaves the machine.
//   idle_bench <launcher> <bare_webview> [settle seconds] [measured seconds] [view,view,...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/webdriver.h"
#include "../support/catalogue_fixture.h"
#include "../support/process_tree.h"

namespace {

using tw::test::WebDriver;
using tw::test::WebDriverOptions;
namespace bench = tw::bench;

std::string fresh_home() {
    std::random_device rd;
    auto path = std::filesystem::temp_directory_path() / ("tw-idle-" + std::to_string(rd()));
    for (const char* sub : {"data", "config", "cache"}) std::filesystem::create_directories(path / sub);
    return path.string();
}

// Share of one core the session's processes used over `seconds`, after `settle` seconds of rest.
double idle_share(WebDriver& driver, int settle, int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const long hz = sysconf(_SC_CLK_TCK);
    auto before = bench::tree_cpu_ticks(driver.driver_pid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto after = bench::tree_cpu_ticks(driver.driver_pid());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return after >= before ? (after - before) / double(hz) / wall : 0.0;
}

struct Row {
    std::string label;
    double share;
    std::string animations;  // those running at the end of the measurement
};

// The page's animations running now, by name, to tell where an idle cost comes from.
std::string running_animations(WebDriver& driver) {
    auto r = driver.execute(
        "return document.getAnimations().filter((a) => a.playState === 'running')"
        ".map((a) => a.animationName || a.transitionProperty || a.constructor.name).join(' ');");
    return r.ok() && r.value().is_string() ? r.value().get<std::string>() : "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <tarnwick_launcher> <bare_webview> [settle s] [measured s]\n", argv[0]);
        return 2;
    }
    const std::string launcher = argv[1], bare = argv[2];
    const int settle = argc > 3 ? std::max(0, std::atoi(argv[3])) : 30;
    const int seconds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
    bench::CatalogueFixture fixture;
    std::string home = fresh_home();
    const std::string endpoints = home + "/endpoints.json";
    fixture.write_endpoints(endpoints);
    const std::map<std::string, std::string> env = {
        {"HOME", home}, {"XDG_DATA_HOME", home + "/data"}, {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_CACHE_HOME", home + "/cache"}, {"TARNWICK_TEST_ENDPOINTS", endpoints}};

    std::printf("Idle CPU of the window and its web processes: %d s of rest, then %d s measured\n", settle, seconds);
    std::printf("(share of one core; goal: under 5 %% on every view)\n\n");

    double baseline = 0;
    {
        auto driver = WebDriver::start({.binary = bare, .args = {fixture.base() + "/bare.html"}, .env = env});
        if (!driver.ok() || !driver.value()->wait_for("return !!(document.body && document.body.dataset.doneAt);").ok()) {
            std::fprintf(stderr, "the bare window did not start: %s\n", driver.ok() ? "page never done" : driver.error().c_str());
            return 1;
        }
        baseline = idle_share(*driver.value(), settle, seconds);
        std::printf("  %-28s %6.2f %% of a core\n", "bare WebKitGTK window", baseline * 100);
    }

    auto driver = WebDriver::start({.binary = launcher, .env = env});
    if (!driver.ok() || !driver.value()->wait_for("return document.readyState === 'complete' && !!window.__TARNWICK__;").ok()) {
        std::fprintf(stderr, "the launcher did not start: %s\n", driver.ok() ? "page never ready" : driver.error().c_str());
        return 1;
    }
    WebDriver& d = *driver.value();
    std::vector<Row> rows;
    const std::string continue_button =
        "[...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Continue without an account')";
    if (!d.wait_for("return !!" + continue_button + ";").ok()) {
        std::fprintf(stderr, "no sign-in screen\n");
        return 1;
    }
    {
        double share = idle_share(d, settle, seconds);
        rows.push_back({"sign-in screen", share, running_animations(d)});
    }
    (void)d.execute(continue_button + ".click(); return true;");
    if (!d.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok()) {
        std::fprintf(stderr, "the preview did not open\n");
        return 1;
    }
    const char* views[] = {"discover", "modpacks", "servers", "browse", "editor", "news",
                           "installed", "downloads", "profile", "settings"};
    const std::string only = argc > 5 ? std::string(",") + argv[5] + "," : "";
    for (const char* view : views) {
        // A chosen few (the others are still opened on the way, in the same order).
        const bool measured = only.empty() || only.find(std::string(",") + view + ",") != std::string::npos;
        std::string tab = std::string("document.querySelector('[data-tab=") + view + "]')";
        (void)d.execute("const t = " + tab + "; if (t) t.click(); return true;");
        if (std::string(view) == "editor") {
            // The editor's terms come first: tick and enter.
            (void)d.wait_for("return !!document.querySelector('[role=dialog] input[type=checkbox]');", std::chrono::seconds(10));
            (void)d.execute("const c = document.querySelector('[role=dialog] input[type=checkbox]'); if (c && !c.checked) c.click(); return true;");
            (void)d.execute("const b = [...document.querySelectorAll('[role=dialog] button')].find((e) => e.textContent.includes('Enter editor')); if (b) b.click(); return true;");
        }
        if (!d.wait_for(std::string("return !!document.querySelector('[data-view=") + view +
                        "]') && !document.querySelector('[data-testid=view-loading]');", std::chrono::seconds(20)).ok()) {
            std::fprintf(stderr, "the %s view did not open\n", view);
            return 1;
        }
        if (std::string(view) == "discover" &&
            !d.wait_for("return document.querySelectorAll('[data-testid=popular-row]').length >= 3;").ok()) {
            std::fprintf(stderr, "Discover never showed the fixture's packs\n");
            return 1;
        }
        if (!measured) continue;
        double share = idle_share(d, settle, seconds);
        rows.push_back({std::string("view ") + view, share, running_animations(d)});
    }
    driver.value().reset();
    std::filesystem::remove_all(home);

    double worst = 0;
    for (const auto& row : rows) {
        worst = std::max(worst, row.share);
        std::printf("  %-28s %6.2f %% of a core   (%+.2f points against the bare window)\n", row.label.c_str(),
                    row.share * 100, (row.share - baseline) * 100);
        if (!row.animations.empty()) std::printf("      still running: %s\n", row.animations.c_str());
    }
    std::printf("\n  worst view: %.2f %% of a core; goal under 5 %%: %s\n", worst * 100, worst < 0.05 ? "met" : "NOT met");
    if (baseline > 0.0005) std::printf("  worst view / bare window: %.1fx\n", worst / baseline);
    return 0;
}
