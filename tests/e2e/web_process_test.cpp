// The real window when its web process is killed (as the system's out-of-memory killer would):
// the page comes back on the tab it showed, says why, and asks the back end again for what
// runs there: the install goes on to its end and the game still shows as running.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "install/pack_fixture.h"
#include "page_call.h"
#include "platform/digest/sha1.h"
#include "stand_in_version.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Gate;
using test::Reply;

Reply cors_json(std::string body) {
    Reply reply = Reply::json(std::move(body));
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return reply;
}

// One pack on the loopback mod platform: a search hit for Browse, and for the back end its
// versions, archive and one pack file, which waits behind `file_gate`.
void serve_held_pack(FixtureServer& server, const Gate& file_gate) {
    const std::string mod = "stand-in mod bytes";
    const std::string files = R"([{"path":"mods/helper.jar","downloads":[")" + server.url("/files/helper.jar") +
                              R"("],"hashes":{"sha1":")" + digest::sha1_hex(mod) + R"(","sha512":"x"},"fileSize":)" +
                              std::to_string(mod.size()) + "}]";
    const std::string archive = install::test::mrpack_bytes(
        {{.name = "modrinth.index.json", .content = install::test::index_json(files, "Held Pack")}});
    const std::string versions = R"([{"id":"v1","name":"Version 1","version_number":"1.0.0","loaders":["fabric"],)"
                                 R"("game_versions":["1.20.1"],"date_published":"2024-01-01","files":[{"url":")" +
                                 server.url("/cdn/pack.mrpack") + R"(","filename":"pack.mrpack","primary":true,"size":)" +
                                 std::to_string(archive.size()) + R"(,"hashes":{"sha1":")" + digest::sha1_hex(archive) +
                                 R"("}}]}])";
    const std::string hit = R"({"project_id":"H1","slug":"held-pack","title":"Held Pack","author":"Tester",)"
                            R"("description":"A pack held half way","downloads":10,"follows":1,"icon_url":null,)"
                            R"("latest_version":"1.0.0","game_versions":["1.20.1"],"license":"MIT",)"
                            R"("date_modified":"2024-01-01T00:00:00Z","date_created":"2024-01-01T00:00:00Z"})";
    server.route("GET", "/v2/search", cors_json(R"({"hits":[)" + hit + R"(],"offset":0,"limit":24,"total_hits":1})"));
    server.route("GET", "/v2/project/held-pack/version", Reply::json(versions));
    server.route("GET", "/v2/project/held-pack",
                 cors_json(R"({"id":"H1","slug":"held-pack","title":"Held Pack","description":"d","body":""})"));
    server.route("GET", "/cdn/pack.mrpack", Reply{.body = archive});
    server.route("GET", "/files/helper.jar", Reply{.body = mod, .gate = file_gate});
}

// What a previous run left: a preview session, Downloads as the last tab, and one installed
// pack whose instance is `instance`.
Json stored_start(const fs::path& instance) {
    const Json session = {{"source", "preview"},
                          {"session", {{"token", "sample-bearer"}, {"email", "p@example.invalid"}, {"username", "tester"}}}};
    const Json pack = {{"id", "p1"}, {"slug", "long-pack"}, {"name", "Long Pack"}, {"author", "Tester"},
                       {"description", "d"}, {"version", "1.0"}, {"iconUrl", nullptr},
                       {"installedAt", "2024-01-01T00:00:00.000Z"}, {"lastPlayedAt", nullptr}, {"sizeBytes", 0},
                       {"instancePath", instance.string()}, {"loader", nullptr}, {"minecraftVersion", "1.20.1"}};
    return {{"modpack.launcher.session", session.dump()},
            {"modpack.launcher.prefs", Json{{"lastTab", "downloads"}, {"javaPath", "/usr/bin/java"}}.dump()},
            {"modpack.launcher.library", Json{{"installed", Json::array({pack})}, {"downloads", Json::array()}}.dump()}};
}

const char* kHeldRow = "return !!document.querySelector('[data-testid=download-row][data-state=downloading]');";
const char* kCardRunning = "return !!document.querySelector('[data-pack=p1][data-running=true]');";

TEST(EndToEndWebProcess, a_killed_web_process_brings_the_window_back_on_its_tab_with_its_install_and_game) {
    FixtureServer server;
    Gate file_gate;
    serve_stand_in_version(server);
    serve_held_pack(server, file_gate);
    Sandbox sandbox;
    const fs::path game_dir = sandbox.instances() / "long";
    write_waiting_instance(game_dir);
    ReleaseFile release_game{game_dir / "release"};
    LaunchSettings settings = stand_in_settings(server);
    settings.endpoints["MODRINTH_API"] = server.url("/v2");

    auto started = Launcher::start(sandbox, settings);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& app = **started;

    // Once the first page has settled, what a previous run left, and a fresh start of the page.
    ASSERT_TRUE(app.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === "
                             "'Continue without an account');")
                    .ok())
        << page_text(app);
    ASSERT_TRUE(app.page("for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);"
                         "Storage.prototype.setItem = function () {}; Storage.prototype.removeItem = function () {};"
                         "window.__e2eOldPage = true;"
                         "setTimeout(() => location.reload(), 0); return true;",
                         Json::array({stored_start(game_dir)}))
                    .ok());
    ASSERT_TRUE(app.wait_for("return !window.__e2eOldPage && !!document.querySelector('[data-view=downloads]');",
                             std::chrono::seconds(120))
                    .ok())
        << page_text(app);

    // A game runs from the stored pack's folder, and an install is held half way.
    const Json options = {{"sessionId", "p1.1"}, {"instancePath", game_dir.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}};
    PageCall launched = page_invoke(app, "launch_instance", {{"options", options}});
    ASSERT_TRUE(launched.ok) << launched.error;
    ASSERT_TRUE(eventually([&] { return page_invoke(app, "running_sessions").json.find("p1.1") != std::string::npos; }));
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='browse']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-view=browse] button", "Install")).ok()) << page_text(app);
    ASSERT_TRUE(app.click_xpath("//*[@data-view='browse']//button[normalize-space()='Install']").ok());
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='downloads']").ok());
    ASSERT_TRUE(app.wait_for(kHeldRow).ok()) << page_text(app);

    // The web process goes, killed from outside.
    ASSERT_TRUE(app.page("window.__e2eOldPage = true; return true;").ok());
    const auto web = app.web_processes();
    ASSERT_FALSE(web.empty()) << "the launcher shows its page through a web process";
    for (pid_t pid : web) ::kill(pid, SIGKILL);

    // The page comes back by itself, on the tab it showed, and says why.
    ASSERT_TRUE(app.wait_for("return !window.__e2eOldPage && !!document.querySelector('[data-testid=sidebar]');",
                             std::chrono::seconds(120))
                    .ok())
        << page_text(app);
    for (pid_t pid : web) EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-view=downloads]');").ok()) << page_text(app);
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=restored-banner]",
                                      "The window was restored: its web process stopped unexpectedly."))
                    .ok())
        << page_text(app);
    auto address = app.page("return location.search;");
    ASSERT_TRUE(address.ok()) << address.error();
    EXPECT_EQ(*address, "") << "the notice is read once: a later reload does not repeat it";

    // The install the back end still runs is followed again, and ends installed.
    ASSERT_TRUE(app.wait_for(kHeldRow).ok()) << "a job the back end still runs is not interrupted: " << page_text(app);
    file_gate.release();
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=download-row][data-state=done]');",
                             std::chrono::seconds(60))
                    .ok())
        << page_text(app);
    EXPECT_TRUE(fs::exists(sandbox.instances() / "Held Pack (held-pack)" / "mods" / "helper.jar"));

    // The game ran on, and its card shows it running again.
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='modpacks']").ok());
    ASSERT_TRUE(app.wait_for(kCardRunning).ok()) << page_text(app);
    EXPECT_NE(page_invoke(app, "running_sessions").json.find("p1.1"), std::string::npos);
}

}  // namespace
}  // namespace tw::e2e
