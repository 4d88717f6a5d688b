// A saved panel session when the panel never answers: the real window must not wait for ever
// on "Restoring session...". Within the page's time bound (shortened for the test, handed over
// by the shell the way a test build does) the application shows with a notice that the panel
// cannot be reached, and an installed pack plays from My Modpacks with the real java.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "stand_in_version.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Gate;
using test::LoggedRequest;
using test::Reply;

TEST(EndToEndPanelOutage, a_saved_session_with_a_silent_panel_shows_the_application_and_plays_an_installed_pack) {
    FixtureServer game_server;
    serve_stand_in_version(game_server);
    // The panel accepts every connection and answers nothing (the gate opens when the test ends).
    FixtureServer panel;
    Gate never;
    panel.fallback([never](const LoggedRequest&) { return Reply{.body = "{}", .gate = never}; });

    Sandbox sandbox;
    const fs::path instance = sandbox.instances() / "Kept Pack";
    write_file(instance / "tarnwick-pack.json", R"({"title":"Kept Pack","minecraft":"1.20.1"})");
    write_file(instance / "game-control.txt", "out hello while the panel is away\nexit 0\n");

    LaunchSettings settings{.endpoints = {{"PANEL", panel.base_url()},
                                          {"VERSION_MANIFEST", game_server.base_url()},
                                          {"ASSETS", game_server.base_url()}},
                            .env = {{"TARNWICK_TEST_REQUEST_BOUND_MS", "1500"}}};
    auto started = Launcher::start(sandbox, settings);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& app = **started;

    // Once the page has settled on its sign-in screen (its stores have written what they hold),
    // the session and the library a previous run left behind, then a fresh start of the page.
    ASSERT_TRUE(app.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === "
                             "'Continue without an account');")
                    .ok())
        << page_text(app);
    const Json session = {{"source", "api"}, {"session", {{"token", "saved-token"}, {"email", "al@example.org"}, {"username", "Al_Player"}}}};
    const Json library = {{"installed", Json::array({{{"id", "kept"}, {"slug", "kept-pack"}, {"name", "Kept Pack"}, {"author", "Someone"},
                                                      {"description", "Installed before the outage"}, {"version", "1.0"}, {"iconUrl", nullptr},
                                                      {"installedAt", "2026-01-01T00:00:00Z"}, {"lastPlayedAt", nullptr}, {"sizeBytes", 0},
                                                      {"instancePath", instance.string()}, {"loader", nullptr}, {"minecraftVersion", "1.20.1"}}})},
                          {"downloads", Json::array()}};
    auto seeded = app.page(
        "localStorage.setItem('modpack.launcher.session', arguments[0]);"
        "localStorage.setItem('modpack.launcher.library', arguments[1]);"
        "setTimeout(() => location.reload(), 0); return true;",
        Json::array({session.dump(), library.dump()}));
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    // A loaded machine may take many seconds to reload the page before the restore asks.
    ASSERT_TRUE(panel.wait_for_requests(1, std::chrono::seconds(60))) << "the restore asks the panel\n" << page_text(app);

    // Within the bound: the application, with the notice, and the saved session kept.
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=sidebar]');", std::chrono::seconds(20)).ok())
        << page_text(app);
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=session-banner]", "The hosting panel did not answer in time.")).ok())
        << page_text(app);
    auto banner = app.page("return document.querySelector('[data-testid=session-banner]').textContent;");
    ASSERT_TRUE(banner.ok());
    EXPECT_NE(banner->get<std::string>().find("Your installed packs can still be played."), std::string::npos) << banner->dump();
    auto kept = app.page("return JSON.parse(localStorage.getItem('modpack.launcher.session'));");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, session);

    // My Modpacks plays the installed pack with the real java while the panel stays silent.
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='modpacks']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=pack-card]", "Kept Pack")).ok()) << page_text(app);
    ASSERT_TRUE(app.click_xpath("//*[@data-testid='pack-card']//button[normalize-space()='Play']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=console-status]", "Exited (code 0)"), std::chrono::seconds(120)).ok())
        << page_text(app);
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=console-line]", "hello while the panel is away")).ok()) << page_text(app);
}

}  // namespace
}  // namespace tw::e2e
