// A reload while a pack's update runs: the page sent the install once, the back end ran it
// once (each file fetched once from the stand-in mod platform), and the reloaded page picks
// up that one run's report, so Downloads says which file was kept aside, and where.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "stand_in_pack.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Gate;

// How often the back end (not the page) asked for each path since request number `from`.
std::map<std::string, int> back_end_fetches(const FixtureServer& server, std::size_t from) {
    std::map<std::string, int> out;
    const auto requests = server.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        const auto agent = requests[i].header("user-agent");
        if (agent && agent->starts_with("TarnwickLauncher/")) ++out[requests[i].path];
    }
    return out;
}

bool was_requested(const FixtureServer& server, const std::string& path, std::size_t from) {
    const auto requests = server.requests();
    for (std::size_t i = from; i < requests.size(); ++i)
        if (requests[i].path == path) return true;
    return false;
}

TEST(EndToEndReload, a_reload_during_an_update_runs_it_once_and_the_row_tells_what_was_kept_aside) {
    FixtureServer server;
    Gate first_gate;
    first_gate.release();
    serve_stand_in_pack(server,
                        {.mod = "mod bytes of version 1", .override_path = "config/settings.toml",
                         .override_content = "speed = 1\n"},
                        first_gate);
    Sandbox sandbox;
    LaunchSettings settings{.endpoints = {{"MODRINTH_API", server.url("/v2")}}};
    auto started = Launcher::start(sandbox, settings);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& app = **started;

    // The pack is already in its folder, and the user has changed its config since.
    auto first = app.invoke("install_modpack", {{"slug", "stand-in-pack"}, {"jobId", "stand-in-pack.1"}});
    ASSERT_TRUE(first.ok()) << first.error();
    const fs::path instance = sandbox.instances() / "Stand-in Pack (stand-in-pack)";
    ASSERT_EQ(slurp(instance / "config" / "settings.toml"), "speed = 1\n");
    write_file(instance / "config" / "settings.toml", "speed = 9 # mine\n");

    // The next version changes that config and its mod; the mod is held back until the test
    // lets it go, so the install is surely running when the page reloads.
    Gate held;
    serve_stand_in_pack(server,
                        {.mod = "mod bytes of version 2", .override_path = "config/settings.toml",
                         .override_content = "speed = 2\n"},
                        held);
    const std::size_t mark = server.request_count();
    ASSERT_TRUE(app.wait_for("return !!document.evaluate(" + Json(by_text("button", "Continue without an account")).dump() +
                             ", document, null, 9, null).singleNodeValue;")
                    .ok());
    ASSERT_TRUE(app.click_xpath(by_text("button", "Continue without an account")).ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok());
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='browse']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-view=browse] button", "Install")).ok()) << page_text(app);
    ASSERT_TRUE(app.click_xpath("//*[@data-view='browse']//button[normalize-space()='Install']").ok());
    ASSERT_TRUE(eventually([&] { return was_requested(server, "/files/helper.jar", mark); })) << page_text(app);

    ASSERT_TRUE(app.page("window.__e2eOldPage = true; setTimeout(() => location.reload(), 0); return true;").ok());
    ASSERT_TRUE(app.wait_for("return !window.__e2eOldPage && !!document.querySelector('[data-testid=sidebar]');",
                             std::chrono::seconds(120))
                    .ok());
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='downloads']").ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=download-row][data-state=downloading]');")
                    .ok())
        << "the reloaded page shows the job it still runs: " << page_text(app);

    held.release();
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=download-row][data-state=done] "
                             "[data-testid=download-kept]');",
                             std::chrono::seconds(60))
                    .ok())
        << page_text(app);
    auto kept = app.page(
        "const row = document.querySelector('[data-testid=download-row]');"
        "return {rows: document.querySelectorAll('[data-testid=download-row]').length,"
        "        line: row.querySelector('[data-testid=download-kept]').textContent,"
        "        folder: row.querySelector('[data-testid=download-kept-folder]').textContent};");
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ((*kept)["rows"], 1);
    EXPECT_NE((*kept)["line"].get<std::string>().find("1 file you changed was kept aside in"), std::string::npos)
        << kept->dump();
    const fs::path backup = (*kept)["folder"].get<std::string>();
    EXPECT_EQ(backup.parent_path(), instance / ".tarnwick" / "backup") << kept->dump();
    EXPECT_EQ(slurp(backup / "config" / "settings.toml"), "speed = 9 # mine\n");
    EXPECT_EQ(slurp(instance / "config" / "settings.toml"), "speed = 2\n");

    // One run of the update: every file it needs fetched once, whatever the reload did.
    const std::map<std::string, int> fetched = back_end_fetches(server, mark);
    for (const char* path : {"/v2/project/stand-in-pack/version", "/cdn/pack.mrpack", "/files/helper.jar"})
        EXPECT_TRUE(fetched.contains(path)) << path;
    for (const auto& [path, count] : fetched) EXPECT_EQ(count, 1) << path << " fetched again";
    std::size_t backups = 0;
    for (const auto& entry : fs::directory_iterator(instance / ".tarnwick" / "backup")) backups += entry.is_directory();
    EXPECT_EQ(backups, 1u) << "a second run would have kept a second copy aside";
}

}  // namespace
}  // namespace tw::e2e
