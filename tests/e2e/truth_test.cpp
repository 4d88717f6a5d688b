// What the window says is true: a game that runs shows as running on its pack and can be
// stopped, also after the page reloads, and a second game in the same folder is refused; a
// slow Java probe never holds the window; the folder button opens the folder with the
// desktop's handler.
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"
#include "stand_in_version.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;

// The stored records the page starts from: a signed-in preview session, the tab, and a
// library holding one pack whose instance is `instance`.
Json stored_start(const std::string& tab, const fs::path& instance, const std::string& java_path) {
    const Json session = {{"source", "preview"},
                          {"session", {{"token", "sample-bearer"}, {"email", "p@example.invalid"}, {"username", "tester"}}}};
    const Json pack = {{"id", "p1"}, {"slug", "long-pack"}, {"name", "Long Pack"}, {"author", "Tester"},
                       {"description", "d"}, {"version", "1.0"}, {"iconUrl", nullptr},
                       {"installedAt", "2024-01-01T00:00:00.000Z"}, {"lastPlayedAt", nullptr}, {"sizeBytes", 0},
                       {"instancePath", instance.string()}, {"loader", nullptr}, {"minecraftVersion", "1.20.1"}};
    return {{"modpack.launcher.session", session.dump()},
            {"modpack.launcher.prefs", Json{{"lastTab", tab}, {"javaPath", java_path}}.dump()},
            {"modpack.launcher.library", Json{{"installed", Json::array({pack})}, {"downloads", Json::array()}}.dump()}};
}

// Reloads the page, having first written `records` into its storage, and waits for the new
// page (the old one is marked, so its sidebar does not count).
void reload_page(Launcher& app, const Json& records = Json::object()) {
    // The old page writes nothing more once the records are in: what it still holds in memory
    // must not land over them while it goes away.
    ASSERT_TRUE(app.page("for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);"
                         "Storage.prototype.setItem = function () {}; Storage.prototype.removeItem = function () {};"
                         "window.__e2eOldPage = true; setTimeout(() => location.reload(), 0); return true;",
                         Json::array({records}))
                    .ok());
    ASSERT_TRUE(app.wait_for("return !window.__e2eOldPage && !!document.querySelector('[data-testid=sidebar]') &&"
                             " !!window.__TARNWICK__;",
                             std::chrono::seconds(120))
                    .ok());
}

// Writes the records, reloads the page into them and shows the records' tab once `ready`
// holds. The page that was there may still store its own tab while it goes away, and the new
// one settles its sign-in after its first frame, so the tab is pressed until it stays.
void start_page_from(Launcher& app, const Json& records, const std::string& ready) {
    ASSERT_NO_FATAL_FAILURE(reload_page(app, records));
    const std::string tab = Json::parse(records["modpack.launcher.prefs"].get<std::string>())["lastTab"];
    for (int attempt = 0; attempt < 5; ++attempt) {
        (void)app.click_xpath("//aside//button[@data-tab='" + tab + "']");
        if (app.wait_for(ready, std::chrono::seconds(20)).ok()) return;
    }
    auto seen = app.page("return JSON.stringify({library: localStorage.getItem('modpack.launcher.library'),"
                         " prefs: localStorage.getItem('modpack.launcher.prefs'), text: document.body.innerText});");
    FAIL() << "the " << tab << " tab did not show: " << (seen.ok() ? seen->dump() : seen.error());
}

const char* kCardRunning = "return !!document.querySelector('[data-pack=p1][data-running=true]') && "
                           "document.querySelector('[data-pack=p1] [data-testid=pack-running]').textContent.includes('Running');";
const char* kCardIdle = "return !!document.querySelector('[data-pack=p1]') && "
                        "!document.querySelector('[data-pack=p1][data-running]');";

TEST(EndToEndTruth, a_running_game_holds_its_folder_and_is_stopped_from_its_card_after_a_reload) {
    FixtureServer server;
    serve_stand_in_version(server);
    Sandbox sandbox;
    const fs::path dir = sandbox.instances() / "long";
    write_waiting_instance(dir);
    ReleaseFile release{dir / "release"};

    auto started = Launcher::start(sandbox, stand_in_settings(server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& app = **started;
    ASSERT_NO_FATAL_FAILURE(start_page_from(app, stored_start("modpacks", dir, "/usr/bin/java"), kCardIdle));
    {
        const Status clicked = app.click_xpath("//article[@data-pack='p1']//button[normalize-space()='Play']");
        ASSERT_TRUE(clicked.ok()) << clicked.error();
    }
    ASSERT_TRUE(app.wait_for(kCardRunning, std::chrono::seconds(120)).ok()) << page_text(app);
    // Play has become the running state: there is nothing to press twice on the card.
    auto play = app.page("return !!document.evaluate(\"//article[@data-pack='p1']//button[normalize-space()='Play']\","
                         " document, null, 9, null).singleNodeValue;");
    ASSERT_TRUE(play.ok());
    EXPECT_EQ(*play, false);

    PageCall sessions = page_invoke(app, "running_sessions");
    ASSERT_TRUE(sessions.ok) << sessions.error;
    const Json listed = Json::parse(sessions.json);
    ASSERT_EQ(listed.size(), 1u) << sessions.json;
    const std::string first_id = listed[0]["sessionId"];
    const std::uint64_t pid = listed[0]["pid"];

    // A second game in the same folder under another session id is refused; the first runs on.
    const Json second = {{"sessionId", "p1.second"}, {"instancePath", dir.string()}, {"ramMb", 512},
                         {"javaPath", "/usr/bin/java"}};
    PageCall again = page_invoke(app, "launch_instance", {{"options", second}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, "Instance \"long\" is already running");
    EXPECT_EQ(page_invoke(app, "running_sessions").json, sessions.json);

    // After a reload the page finds the game again and Stop on the card ends it.
    ASSERT_NO_FATAL_FAILURE(reload_page(app));
    ASSERT_TRUE(app.wait_for(kCardRunning).ok()) << page_text(app);
    {
        const Status clicked = app.click_xpath("//article[@data-pack='p1']//button[normalize-space()='Stop']");
        ASSERT_TRUE(clicked.ok()) << clicked.error();
    }
    ASSERT_TRUE(app.wait_for(kCardIdle).ok()) << page_text(app);
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); })) << "the game is gone";
    EXPECT_EQ(page_invoke(app, "running_sessions").json, "[]");
    EXPECT_EQ(page_invoke(app, "kill_instance", {{"sessionId", first_id}}).error, "session not running");
}

TEST(EndToEndTruth, save_and_probe_with_a_slow_java_probes_once_and_the_window_keeps_answering) {
    Sandbox sandbox;
    const fs::path java = sandbox.root() / "slow-jdk" / "java";
    const fs::path runs = sandbox.root() / "probe-runs.txt";
    // A stand-in runtime that answers only once the test lets it (a slow one, as long as the
    // test needs), and notes each time it is asked.
    const fs::path release = sandbox.root() / "answer-now";
    write_file(java, "#!/bin/sh\necho run >> '" + runs.string() + "'\n"
                     "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\n"
                     "echo 'openjdk version \"17.0.9\" 2023-10-17' >&2\n"
                     "echo 'OpenJDK Runtime Environment (build 17.0.9)' >&2\n");
    fs::permissions(java, fs::perms::owner_all);
    fs::create_directories(sandbox.instances());

    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& app = **started;
    ASSERT_NO_FATAL_FAILURE(start_page_from(app, stored_start("settings", sandbox.instances() / "none", ""),
                                            "const s = document.querySelector('[data-testid=java-status-text]');"
                                            "return !!s && !s.textContent.includes('Probing');"));

    // Types the path the way React hears it, then presses "Save & probe" with a page counter running.
    ASSERT_TRUE(app.page("const input = document.querySelector('input[placeholder*=\"bin/java\"]');"
                         "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);"
                         "input.dispatchEvent(new Event('input', {bubbles: true}));"
                         "window.__ticks = 0; setInterval(() => { window.__ticks += 1; }, 10); return true;",
                         Json::array({java.string()}))
                    .ok());
    {
        const Status clicked = app.click_xpath(by_text("button", "Save & probe"));
        ASSERT_TRUE(clicked.ok()) << clicked.error();
    }
    ASSERT_TRUE(app.wait_for("return document.querySelector('[data-testid=java-status-text]').textContent.includes('Probing');")
                    .ok());
    // While the probe runs, the window answers the driver and the page's timer moves on.
    auto before = app.page("return window.__ticks;");
    ASSERT_TRUE(before.ok()) << before.error();
    ASSERT_TRUE(app.wait_for("return window.__ticks >= " + std::to_string(before->get<int>() + 5) + ";").ok());
    auto during = app.page("return document.querySelector('[data-testid=java-status-text]').textContent;");
    ASSERT_TRUE(during.ok());
    EXPECT_EQ(*during, "Probing…") << "the page was answering while the probe still ran";
    write_file(release, "");

    ASSERT_TRUE(app.wait_for("return document.querySelector('[data-testid=java-status-text]').textContent.includes('Java 17');")
                    .ok())
        << page_text(app);
    EXPECT_EQ(slurp(runs), "run\n") << "one probe for one press";
}

TEST(EndToEndTruth, the_folder_button_opens_the_instances_folder_with_the_desktops_handler) {
    Sandbox sandbox;
    fs::create_directories(sandbox.instances());
    // A stand-in file manager: the desktop's default handler for folders in this sandbox.
    const fs::path opened = sandbox.root() / "opened.txt";
    const fs::path handler = sandbox.root() / "bin" / "open-folder";
    write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    write_file(sandbox.data() / "applications" / "standin-files.desktop",
               "[Desktop Entry]\nType=Application\nName=Stand-in Files\nExec=" + handler.string() +
                   " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
    const std::string defaults = "[Default Applications]\ninode/directory=standin-files.desktop\n";
    write_file(sandbox.data() / "applications" / "mimeapps.list", defaults);
    write_file(sandbox.root() / "config" / "mimeapps.list", defaults);

    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& app = **started;
    ASSERT_NO_FATAL_FAILURE(start_page_from(app, stored_start("settings", sandbox.instances() / "none", ""),
                                            "return !!document.querySelector('[data-testid=instance-path]');"));
    {
        const Status clicked = app.click_xpath(by_text("button", "Open in Finder"));
        ASSERT_TRUE(clicked.ok()) << clicked.error();
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(opened) && !slurp(opened).empty(); })) << page_text(app);
    // The handler is handed the resolved folder (GIO gives a local file as its path).
    EXPECT_EQ(slurp(opened), fs::canonical(sandbox.instances()).string() + "\n");
}

}  // namespace
}  // namespace tw::e2e
