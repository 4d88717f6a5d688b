// Idle cost of the launcher's window: the CPU time the launcher and its web processes use while
// nobody touches the window, on the sign-in screen and every view, with a text field focused
// (Settings, the add-mod and new-instance dialogs; the pointer moved on after the focus, so the
// page repainted around the field), with those dialogs open, and on every view while a game
// runs (the game's own processes not counted), next to a bare WebKitGTK window measured the
// same way in the same run: as it is, with a focused text field, and with one on
// a full-window blurring layer. The mod platform and the game's version are loopback fixtures,
// so nothing leaves the machine; the game is the launch tests' stand-in, which sleeps.
//   idle_bench <launcher> <bare_webview> [settle seconds] [measured seconds] [view,view,...]
// TW_IDLE_GAME_JAR names the stand-in game's jar (run.sh builds it); without it the states with
// a game running are left out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <openssl/sha.h>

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
// A game the launcher started (java) and what runs below it are not the window's cost.
double idle_share(WebDriver& driver, int settle, int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const long hz = sysconf(_SC_CLK_TCK);
    auto before = bench::tree_cpu_ticks(driver.driver_pid(), "java");
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto after = bench::tree_cpu_ticks(driver.driver_pid(), "java");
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

std::string sha1_hex(const std::string& data) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// The stand-in game as version 1.20.1 on a loopback server: the version list, the version
// document, the client jar (the game) and an empty asset index. No libraries, no natives.
class GameFixture {
public:
    explicit GameFixture(std::string jar) : m_jar(std::move(jar)) {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
        const std::string index = R"({"objects":{}})";
        const auto ref = [&](const std::string& body, const std::string& path) {
            return R"("sha1":")" + sha1_hex(body) + R"(","size":)" + std::to_string(body.size()) + R"(,"url":")" +
                   base + path + R"(")";
        };
        m_files["/mc/game/version_manifest_v2.json"] =
            R"({"latest":{"release":"1.20.1","snapshot":"1.20.1"},"versions":[{"id":"1.20.1","type":"release","url":")" +
            base + R"(/versions/1.20.1.json","sha1":"x"}]})";
        m_files["/versions/1.20.1.json"] =
            R"({"id":"1.20.1","type":"release","mainClass":"TestGame","assets":"5","assetIndex":{"id":"5",)" +
            ref(index, "/indexes/5.json") + R"(,"totalSize":0},"downloads":{"client":{)" + ref(m_jar, "/client.jar") +
            R"(}},"libraries":[],"arguments":{"jvm":["-Djava.library.path=${natives_directory}","-cp","${classpath}"],)"
            R"("game":["--username","${auth_player_name}"]}})";
        m_files["/indexes/5.json"] = index;
        m_files["/client.jar"] = m_jar;
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            auto found = m_files.find(req.path);
            if (found == m_files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(found->second, "application/octet-stream");
        });
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~GameFixture() {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    std::string m_jar;
    std::map<std::string, std::string> m_files;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// A real click (the driver's, through the window) on the element the script returns, once it
// holds still: an element still moving in would be missed.
bool click(WebDriver& d, const std::string& element_script) {
    if (!d.wait_for("return !!(" + element_script + ");", std::chrono::seconds(20)).ok()) return false;
    auto found = d.execute("return " + element_script + ";");
    if (!found.ok() || !found.value().is_object() || !found.value().contains(kElementKey)) return false;
    const std::string id = found.value()[kElementKey].get<std::string>();
    (void)d.execute(
        "const el = arguments[0]; const at = () => JSON.stringify(el.getBoundingClientRect());"
        "return new Promise(done => { let last = at(), still = 0, n = 0; setTimeout(() => done(false), 2000);"
        "  const step = () => { const now = at(); still = now === last ? still + 1 : 0; last = now;"
        "    if (still >= 3 || ++n > 240) done(true); else requestAnimationFrame(step); }; requestAnimationFrame(step); });",
        nlohmann::json::array({nlohmann::json{{kElementKey, id}}}));
    return d.command("POST", "/element/" + id + "/click").ok();
}

// The pointer moved onto the element the script returns, through the driver, as a hand resting
// on the mouse does now and then: the page repaints its hover look. A focused field must not
// keep the page drawing after such a repaint.
void hover(WebDriver& d, const std::string& element_script) {
    auto found = d.execute("return " + element_script + ";");
    if (!found.ok() || !found.value().is_object() || !found.value().contains(kElementKey)) return;
    const nlohmann::json move = {{"type", "pointerMove"}, {"duration", 0}, {"x", 0}, {"y", 0},
                                 {"origin", found.value()}};
    (void)d.command("POST", "/actions",
                    {{"actions", nlohmann::json::array({{{"type", "pointer"}, {"id", "mouse"},
                                                         {"parameters", {{"pointerType", "mouse"}}},
                                                         {"actions", nlohmann::json::array({move})}}})}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <tarnwick_launcher> <bare_webview> [settle s] [measured s] [views]\n", argv[0]);
        return 2;
    }
    const std::string launcher = argv[1], bare = argv[2];
    const int settle = argc > 3 ? std::max(0, std::atoi(argv[3])) : 30;
    const int seconds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
    const std::string only = argc > 5 ? std::string(",") + argv[5] + "," : "";
    const char* game_jar = std::getenv("TW_IDLE_GAME_JAR");
    bench::CatalogueFixture fixture;
    std::string home = fresh_home();
    const std::string endpoints = home + "/endpoints.json";
    fixture.write_endpoints(endpoints);
    std::unique_ptr<GameFixture> game;
    if (game_jar && *game_jar) {
        const std::string jar = slurp(game_jar);
        if (jar.empty()) {
            std::fprintf(stderr, "no stand-in game at %s\n", game_jar);
            return 1;
        }
        game = std::make_unique<GameFixture>(jar);
        // The game's version comes from the game fixture; everything else stays as written.
        std::ifstream in(endpoints);
        auto table = nlohmann::json::parse(in);
        in.close();
        table["VERSION_MANIFEST"] = game->base();
        table["ASSETS"] = game->base();
        std::ofstream(endpoints) << table.dump(2);
    }
    const std::map<std::string, std::string> env = {
        {"HOME", home}, {"XDG_DATA_HOME", home + "/data"}, {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_CACHE_HOME", home + "/cache"}, {"TARNWICK_TEST_ENDPOINTS", endpoints}};

    std::printf("Idle CPU of the window and its web processes: %d s of rest, then %d s measured\n", settle, seconds);
    std::printf("(share of one core; goal: under 5 %% in every state; x = times the bare window's cost)\n\n");

    // The bare window: as it is, with a focused text field, and with one on a blurring layer.
    std::vector<Row> bare_rows;
    for (const auto& [label, page] : std::vector<std::pair<std::string, std::string>>{
             {"bare WebKitGTK window", "/bare.html"},
             {"bare window, text field focused", "/bare-field.html"},
             {"bare window, field over a blur", "/bare-blurred-field.html"}}) {
        auto driver = WebDriver::start({.binary = bare, .args = {fixture.base() + page}, .env = env});
        if (!driver.ok() || !driver.value()->wait_for("return !!(document.body && document.body.dataset.doneAt);").ok()) {
            std::fprintf(stderr, "the bare window did not start: %s\n", driver.ok() ? "page never done" : driver.error().c_str());
            return 1;
        }
        bare_rows.push_back({label, idle_share(*driver.value(), settle, seconds), ""});
    }
    const double baseline = bare_rows.front().share;

    auto driver = WebDriver::start({.binary = launcher, .env = env});
    if (!driver.ok() || !driver.value()->wait_for("return document.readyState === 'complete' && !!window.__TARNWICK__;").ok()) {
        std::fprintf(stderr, "the launcher did not start: %s\n", driver.ok() ? "page never ready" : driver.error().c_str());
        return 1;
    }
    WebDriver& d = *driver.value();
    std::vector<Row> rows;
    const auto wanted = [&](const std::string& key) {
        return only.empty() || only.find("," + key + ",") != std::string::npos;
    };
    const auto measure = [&](const std::string& key, const std::string& label) {
        if (wanted(key)) rows.push_back({label, idle_share(d, settle, seconds), running_animations(d)});
    };
    const auto fail = [&](const std::string& what) {
        auto text = d.execute("return document.body.innerText.slice(0, 1500);");
        std::fprintf(stderr, "%s\n%s\n", what.c_str(), text.ok() ? text.value().dump().c_str() : text.error().c_str());
        driver.value().reset();
        std::filesystem::remove_all(home);
        return 1;
    };

    const std::string continue_button =
        "[...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Continue without an account')";
    if (!d.wait_for("return !!" + continue_button + ";").ok()) return fail("no sign-in screen");
    measure("signin", "sign-in screen");

    // The library holds one pack whose instance runs the stand-in game, which sleeps for an hour.
    const std::filesystem::path instance = std::filesystem::path(home) / "data" / "Tarnwick Launcher" / "instances" / "Idle Pack";
    std::filesystem::create_directories(instance);
    std::ofstream(instance / "tarnwick-pack.json") << R"({"title":"Idle Pack","minecraft":"1.20.1"})";
    std::ofstream(instance / "game-control.txt") << "out ready\nsleep 3600000\n";
    const nlohmann::json pack = {{"id", "idle"}, {"slug", "idle-pack"}, {"name", "Idle Pack"}, {"author", "Bench"},
                                 {"description", "The stand-in game."}, {"version", "1.0"}, {"iconUrl", nullptr},
                                 {"installedAt", "2024-01-01T00:00:00.000Z"}, {"lastPlayedAt", nullptr}, {"sizeBytes", 0},
                                 {"instancePath", instance.string()}, {"loader", nullptr}, {"minecraftVersion", "1.20.1"}};
    (void)d.execute("localStorage.setItem('modpack.launcher.library', arguments[0]);"
                    "localStorage.setItem('modpack.launcher.prefs', arguments[1]); return true;",
                    nlohmann::json::array({nlohmann::json{{"installed", nlohmann::json::array({pack})},
                                                          {"downloads", nlohmann::json::array()}}
                                               .dump(),
                                           nlohmann::json{{"javaPath", "/usr/bin/java"}}.dump()}));
    // The page reads its stored records as it starts.
    (void)d.execute("window.__idleOldPage = true; setTimeout(() => location.reload(), 0); return true;");
    if (!d.wait_for("return !window.__idleOldPage && !!" + continue_button + ";", std::chrono::seconds(60)).ok())
        return fail("no sign-in screen after the reload");
    (void)d.execute(continue_button + ".click(); return true;");
    if (!d.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok()) return fail("the preview did not open");

    const char* views[] = {"discover", "modpacks", "servers", "browse", "editor", "news",
                           "installed", "downloads", "profile", "settings"};
    bool terms_taken = false;
    const auto open_view = [&](const std::string& view) {
        (void)click(d, "document.querySelector('[data-tab=" + view + "]')");
        if (view == "editor" && !terms_taken) {
            // The editor's terms come first: tick and enter.
            (void)d.wait_for("return !!document.querySelector('[role=dialog] input[type=checkbox]');", std::chrono::seconds(10));
            (void)d.execute("const c = document.querySelector('[role=dialog] input[type=checkbox]'); if (c && !c.checked) c.click(); return true;");
            (void)d.execute("const b = [...document.querySelectorAll('[role=dialog] button')].find((e) => e.textContent.includes('Enter editor')); if (b) b.click(); return true;");
            terms_taken = true;
        }
        return d.wait_for("return !!document.querySelector('[data-view=" + view +
                              "]') && !document.querySelector('[data-testid=view-loading]');",
                          std::chrono::seconds(20))
            .ok();
    };
    for (const char* view : views) {
        if (!open_view(view)) return fail(std::string("the ") + view + " view did not open");
        if (std::string(view) == "discover" &&
            !d.wait_for("return document.querySelectorAll('[data-testid=popular-row]').length >= 3;").ok())
            return fail("Discover never showed the fixture's packs");
        measure(view, std::string("view ") + view);
    }

    // A text field focused by a click, as a user does (Settings' Java path), the pointer then moving on.
    if (!click(d, "document.querySelector('[data-view=settings] input[type=text]')")) return fail("no Java path field");
    hover(d, "document.querySelector('[data-tab=discover]')");
    measure("settings-field", "Settings, text field focused");

    // The dialogs over their blurred layers: with their text field focused (as they open) and the
    // pointer moved onto a button, then with the focus on a button.
    const auto rest_on_a_button = [&](const std::string& dialog) {
        (void)d.execute("const b = document.querySelector('[data-testid=" + dialog +
                        "] button'); if (b) b.focus(); return true;");
    };
    const auto close_dialog = [&](const std::string& dialog) {
        (void)d.execute("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;");
        return d.wait_for("return !document.querySelector('[data-testid=" + dialog + "]');", std::chrono::seconds(10)).ok();
    };
    if (!open_view("editor")) return fail("the editor did not open");
    if (!click(d, "[...document.querySelectorAll('[data-testid=editor-action]')].find((e) => e.textContent.includes('Create instance'))"))
        return fail("no Create instance button");
    if (!d.wait_for("return document.activeElement && document.activeElement.closest('[data-testid=new-instance-dialog]') &&"
                    " document.activeElement.tagName === 'INPUT';", std::chrono::seconds(10)).ok())
        return fail("the new-instance dialog did not focus its field");
    hover(d, "[...document.querySelectorAll('[data-testid=new-instance-dialog] button')].find((e) => e.textContent.trim() === 'Cancel')");
    measure("new-instance-field", "new-instance dialog, field focused");
    rest_on_a_button("new-instance-dialog");
    measure("new-instance", "new-instance dialog open");
    if (!close_dialog("new-instance-dialog")) return fail("the new-instance dialog did not close");

    if (!click(d, "document.querySelector('[data-testid=editor-pack-row]')")) return fail("no pack in the editor");
    if (!click(d, "[...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Add mod')"))
        return fail("no Add mod button");
    if (!d.wait_for("return document.activeElement && document.activeElement.closest('[data-testid=add-mod-dialog]') &&"
                    " document.activeElement.tagName === 'INPUT';", std::chrono::seconds(10)).ok())
        return fail("the add-mod dialog did not focus its field");
    hover(d, "document.querySelector('[data-testid=add-mod-dialog] button[aria-label=Close]')");
    measure("add-mod-field", "add-mod dialog, field focused");
    rest_on_a_button("add-mod-dialog");
    measure("add-mod", "add-mod dialog open");
    if (!close_dialog("add-mod-dialog")) return fail("the add-mod dialog did not close");

    // Every view again with the game running. Its console opens with the launch; the player
    // closes it and plays.
    if (game) {
        if (!open_view("modpacks")) return fail("My Modpacks did not open");
        if (!click(d, "[...document.querySelectorAll('[data-pack=idle] button')].find((e) => e.textContent.trim() === 'Play')"))
            return fail("no Play button");
        if (!d.wait_for("const m = document.querySelector('[data-pack=idle] [data-testid=pack-running]');"
                        "return !!m && m.textContent.includes('Running');", std::chrono::seconds(120)).ok()) {
            auto text = d.execute("return document.body.innerText;");
            return fail("the game did not start: " + (text.ok() ? text.value().dump() : text.error()));
        }
        (void)click(d, "[...document.querySelectorAll('[data-testid=game-console] button')].find((e) => e.title === 'Close' || e.getAttribute('aria-label') === 'Close')");
        (void)d.wait_for("return !document.querySelector('[data-testid=game-console]');", std::chrono::seconds(10));
        for (const char* view : views) {
            if (!open_view(view)) return fail(std::string("the ") + view + " view did not open with the game running");
            measure(std::string("game-") + view, std::string("game running, ") + view);
        }
    }
    driver.value().reset();
    std::filesystem::remove_all(home);

    const auto print = [&](const Row& row) {
        std::printf("  %-38s %6.2f %% of a core", row.label.c_str(), row.share * 100);
        if (baseline > 0.0005) std::printf("   %5.1fx", row.share / baseline);
        std::printf("\n");
        if (!row.animations.empty()) std::printf("      still running: %s\n", row.animations.c_str());
    };
    for (const auto& row : bare_rows) print(row);
    std::printf("\n");
    double worst = 0;
    std::string worst_label;
    for (const auto& row : rows) {
        if (row.share > worst) worst = row.share, worst_label = row.label;
        print(row);
    }
    std::printf("\n  worst state: %s, %.2f %% of a core; goal under 5 %%: %s\n", worst_label.c_str(), worst * 100,
                worst < 0.05 ? "met" : "NOT met");
    for (const auto& row : rows)
        if (row.share >= 0.05) std::printf("  over 5 %%: %s\n", row.label.c_str());
    return 0;
}
