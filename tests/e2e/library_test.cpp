// The library as a user meets it in the real window: a pack found in Browse is installed by
// the real back end from a loopback mod platform (with its progress in Downloads), appears in
// My Modpacks, is played with the real java running the stand-in game, shows the game's
// output and end in the console, and is still in the library after the launcher restarts.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "stand_in_pack.h"
#include "stand_in_version.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Gate;

// An XPath expression, used both for clicking and, quoted as a script string, for waiting on the
// button.
const std::string kContinue = by_text("button", "Continue without an account");

// The stand-in pack whose override `game_control` says what the stand-in game does.
constexpr const char* kHelloAndExit = "out hello from the pack\nerr a warning from the pack\nexit 0\n";
// The gate holds back the pack file until it is released, which lets a test look at a job in
// progress. The control text is shipped as an override of the pack, so the install itself puts the
// game's script into the instance folder.
void serve_pack(FixtureServer& server, const Gate& file_gate, const std::string& game_control = kHelloAndExit) {
    serve_stand_in_pack(server, {.mod = "stand-in mod bytes", .override_path = "game-control.txt",
                                 .override_content = game_control},
                        file_gate);
}

// Waits on Downloads until the install is done, then until My Modpacks lists the pack.
void wait_until_listed(Launcher& app) {
    // The job must be done before the tab changes, because the download row is looked for on the
    // Downloads view. The caller therefore has to be on Downloads already, with the gate released.
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=download-row][data-state=done]');",
                             std::chrono::seconds(60))
                    .ok())
        << page_text(app);
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='modpacks']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=pack-card]", "Stand-in Pack")).ok()) << page_text(app);
}

// Continues without an account, presses Install on Browse and opens Downloads.
void press_install_in_browse(Launcher& app) {
    // dump() turns the XPath into a quoted and escaped script string. Result type 9 asks for the
    // first matching node, and singleNodeValue is null while there is none, so the wait goes on
    // until the button exists.
    ASSERT_TRUE(app.wait_for("return !!document.evaluate(" + Json(kContinue).dump() +
                             ", document, null, 9, null).singleNodeValue;")
                    .ok());
    ASSERT_TRUE(app.click_xpath(kContinue).ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok());
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='browse']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-view=browse] button", "Install")).ok()) << page_text(app);
    // The text must equal "Install" once surrounding spaces are removed, so a button reading
    // "Installed" would not be clicked.
    ASSERT_TRUE(app.click_xpath("//*[@data-view='browse']//button[normalize-space()='Install']").ok());
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='downloads']").ok());
}

// Starts the install from Browse and waits in Downloads for its job to run (held at its pack
// file).
void install_from_browse(Launcher& app) {
    // A failed ASSERT inside a helper returns from that helper alone. Without this wrapper the
    // caller would carry on against a page in the wrong state.
    ASSERT_NO_FATAL_FAILURE(press_install_in_browse(app));
    // The gate has to be closed here. With an open one the row could pass through "downloading" to
    // "done" between two looks, and the wait would time out.
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=download-row][data-state=downloading]');")
                    .ok())
        << page_text(app);
}

// Takes one pack through its whole life: install, play, end of the game, restart. The gate splits
// the install in two, so the progress display is read while the job can't move on.
TEST(EndToEndLibrary, a_pack_installed_from_browse_is_played_from_my_modpacks_and_stays_after_a_restart) {
    FixtureServer server;
    Gate file_gate;
    serve_stand_in_version(server);
    serve_pack(server, file_gate);
    Sandbox sandbox;
    // The mod platform, the version manifest and the assets all point to the same fixture server,
    // so the pack and the game version are both fetched over loopback.
    LaunchSettings settings{.endpoints = {{"MODRINTH_API", server.url("/v2")},
                                         {"VERSION_MANIFEST", server.base_url()},
                                         {"ASSETS", server.base_url()}}};

    auto started = Launcher::start(sandbox, settings);
    ASSERT_TRUE(started.ok()) << started.error();
    // The launcher is moved into a pointer of its own so that it can be closed in the middle of
    // the test. The reference app must not be used after that.
    std::unique_ptr<Launcher> launcher = std::move(*started);
    Launcher& app = *launcher;

    // Browse → Install; Downloads shows the job running while its pack file is held back, then installed.
    ASSERT_NO_FATAL_FAILURE(install_from_browse(app));
    auto running = app.page(
        "const row = document.querySelector('[data-testid=download-row]');"
        "return {detail: row.querySelector('[data-testid=download-detail]').textContent,"
        "        width: parseFloat(row.querySelector('[data-testid=download-bar]').style.width)};");
    ASSERT_TRUE(running.ok()) << running.error();
    // The bar's width is a style text such as "35%", of which parseFloat takes the number. It must
    // be above zero although the pack file is still held back.
    EXPECT_GT((*running)["width"].get<double>(), 0.0) << running->dump();
    EXPECT_NE((*running)["detail"].get<std::string>().find("Downloading"), std::string::npos) << running->dump();
    EXPECT_EQ((*running)["detail"].get<std::string>().find(" B"), std::string::npos) << "no made-up byte figures";
    // From here the job can finish. The row was read above, while its state could not change.
    file_gate.release();
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=download-row][data-state=done]');",
                             std::chrono::seconds(60))
                    .ok())
        << page_text(app);
    auto done = app.page("return document.querySelector('[data-testid=download-detail]').textContent;");
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(*done, "done Just now");
    // The folder name is made of the pack's title and, in brackets, its slug. The mod file and the
    // override must both have arrived in it.
    const fs::path instance = sandbox.instances() / "Stand-in Pack (stand-in-pack)";
    EXPECT_TRUE(fs::exists(instance / "mods" / "helper.jar"));
    EXPECT_TRUE(fs::exists(instance / "game-control.txt"));

    // My Modpacks lists it; Play runs the stand-in game and the console follows it to its end.
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='modpacks']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=pack-card]", "Stand-in Pack")).ok()) << page_text(app);
    ASSERT_TRUE(app.click_xpath("//*[@data-testid='pack-card']//button[normalize-space()='Play']").ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=game-console]');").ok());
    // The code 0 comes from the "exit 0" line of the control file that the pack brought along. The
    // limit is long because the game version is installed first.
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=console-status]", "Exited (code 0)"), std::chrono::seconds(120)).ok())
        << page_text(app);
    // Waited for separately, since the end of the game may be shown before its last output lines.
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=console-line]", "hello from the pack")).ok()) << page_text(app);
    // Each console line becomes a pair of its kind and the text of its last child element, so
    // anything shown in front of the text is left out.
    auto lines = app.page(
        "return [...document.querySelectorAll('[data-testid=console-line]')].map(e => [e.dataset.kind, "
        "e.lastElementChild.textContent]);");
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ((*lines)[0], Json::array({"system", "Launching: Stand-in Pack (vanilla \xC2\xB7 MC 1.20.1)"})) << lines->dump();
    // Searches the dumped list for the complete pair, so the kind and the text must belong to the
    // same line. Its place is left open, because stdout and stderr are separate streams.
    EXPECT_NE(lines->dump().find(R"(["stderr","a warning from the pack"])"), std::string::npos) << lines->dump();
    auto stop = app.page("return !!document.querySelector('[data-testid=game-console] button[aria-label=Stop]');");
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(*stop, false) << "no Stop once the game has ended";
    auto played = app.page("return document.querySelector('[data-testid=pack-card]').textContent;");
    ASSERT_TRUE(played.ok());
    EXPECT_NE(played->get<std::string>().find("Played Just now"), std::string::npos) << played->dump();

    // A restart of the launcher keeps the library (the web view's storage is on disk).
    launcher.reset();
    auto again = Launcher::start(sandbox, settings);
    ASSERT_TRUE(again.ok()) << again.error();
    Launcher& second = **again;
    // The sidebar must appear without another press of the button that continues without an
    // account, so that choice has to survive the restart too.
    ASSERT_TRUE(second.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok()) << page_text(second);
    ASSERT_TRUE(second.click_xpath("//aside//button[@data-tab='modpacks']").ok());
    ASSERT_TRUE(second.wait_for(has_text("[data-testid=pack-card]", "Stand-in Pack")).ok()) << page_text(second);
    auto sizes = second.page(
        "return [document.querySelector('[data-testid=pack-size]').textContent,"
        "        document.querySelector('[data-testid=library-summary]').textContent];");
    ASSERT_TRUE(sizes.ok()) << sizes.error();
    const std::string card_size = (*sizes)[0];
    EXPECT_NE(card_size, "0 B") << "an installed pack is never shown as empty";
    // With one pack installed the total equals the size on its card, so the summary can be built
    // from the card's own text.
    EXPECT_EQ((*sizes)[1].get<std::string>(), "1 installed · " + card_size + " total");
}

// Adds up the sizes of the regular files at any depth. Folders add nothing, and a folder that
// doesn't exist makes the iterator throw.
std::uintmax_t bytes_under(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

// Reloads the page while the gate holds the job, then checks that the new page picks the job up
// again and stores the right size once it ends. No game version is served, because no game is
// played here.
TEST(EndToEndLibrary, a_reload_during_an_install_keeps_the_job_running_and_it_ends_installed_with_its_size) {
    FixtureServer server;
    Gate file_gate;
    serve_pack(server, file_gate);
    Sandbox sandbox;
    LaunchSettings settings{.endpoints = {{"MODRINTH_API", server.url("/v2")}}};
    auto started = Launcher::start(sandbox, settings);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& app = **started;

    ASSERT_NO_FATAL_FAILURE(install_from_browse(app));

    // The page reloads while the back end holds the job at its pack file.
    ASSERT_TRUE(app.page("window.__e2eOldPage = true; setTimeout(() => location.reload(), 0); return true;").ok());
    ASSERT_TRUE(app.wait_for("return !window.__e2eOldPage && !!document.querySelector('[data-testid=sidebar]');",
                             std::chrono::seconds(120))
                    .ok());
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='downloads']").ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=download-row]');").ok()) << page_text(app);
    // Read once and not waited for: the gate is still closed, so a job that survived the reload
    // can be in no other state than "downloading".
    auto state = app.page("return document.querySelector('[data-testid=download-row]').dataset.state;");
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(*state, "downloading") << "a job the back end still runs is not interrupted: " << page_text(app);

    file_gate.release();
    ASSERT_NO_FATAL_FAILURE(wait_until_listed(app));
    // Reads the shown sizes together with the number kept in the page's storage, so that the
    // display and the stored value come from the same moment.
    auto shown = app.page(
        "return {card: document.querySelector('[data-testid=pack-size]').textContent,"
        "        summary: document.querySelector('[data-testid=library-summary]').textContent,"
        "        stored: JSON.parse(localStorage.getItem('modpack.launcher.library')).installed[0].sizeBytes};");
    ASSERT_TRUE(shown.ok()) << shown.error();
    const std::string card = (*shown)["card"];
    EXPECT_EQ((*shown)["summary"].get<std::string>(), "1 installed · " + card + " total");
    const Json& stored = (*shown)["stored"];
    // Stops the test if no number was stored, since get<double>() below would throw on anything
    // else.
    ASSERT_TRUE(stored.is_number()) << "the install reports the bytes it wrote: " << shown->dump();
    // The size is what the install wrote: more than nothing, no more than the folder holds.
    const fs::path instance = sandbox.instances() / "Stand-in Pack (stand-in-pack)";
    EXPECT_GT(stored.get<double>(), 0.0);
    // The folder may hold more than the install counted, so its content is an upper bound and not
    // an exact match.
    EXPECT_LE(stored.get<double>(), static_cast<double>(bytes_under(instance)));
    EXPECT_NE(card, "0 B");
    // A dash in place of a size would mean that the card doesn't know it.
    EXPECT_NE(card, "\u2014");
}

// Installs the pack from Browse and waits until My Modpacks lists it.
void install_from_browse_until_listed(Launcher& app) {
    // Goes without the wait for "downloading", so it suits an open gate, where the job may finish
    // before anyone looks.
    ASSERT_NO_FATAL_FAILURE(press_install_in_browse(app));
    ASSERT_NO_FATAL_FAILURE(wait_until_listed(app));
}

// Left open on purpose of its use: the caller adds the label and the closing part, so adding
// "Play']" gives the full path of the Play button.
const std::string kCardButton = "//*[@data-testid='pack-card']//button[normalize-space()='";

// A game must outlive the launcher that started it, and a new launcher on the same data must find
// it, offer Stop in place of Play, and be able to end it.
TEST(EndToEndLibrary, a_game_left_running_by_a_closed_launcher_shows_on_its_card_with_stop_after_a_restart) {
    FixtureServer server;
    Gate open_gate;
    // Released before the install begins, so the pack file is served without a pause.
    open_gate.release();
    serve_stand_in_version(server);
    // The game prints "ready" and then waits for a file named release, so it is still running when
    // the first launcher closes.
    serve_pack(server, open_gate, "out ready\nwait-file release\nout released\n");
    Sandbox sandbox;
    // The folder doesn't exist yet. Its path is worked out beforehand so that the release file is
    // set up before anything that could start the game.
    const fs::path instance = sandbox.instances() / "Stand-in Pack (stand-in-pack)";
    ReleaseFile release{instance / "release"};
    LaunchSettings settings{.endpoints = {{"MODRINTH_API", server.url("/v2")},
                                         {"VERSION_MANIFEST", server.base_url()},
                                         {"ASSETS", server.base_url()}}};

    auto started = Launcher::start(sandbox, settings);
    ASSERT_TRUE(started.ok()) << started.error();
    std::unique_ptr<Launcher> first = std::move(*started);
    ASSERT_NO_FATAL_FAILURE(install_from_browse_until_listed(*first));
    ASSERT_TRUE(first->click_xpath(kCardButton + "Play']").ok());
    // Closing before this line shows up could catch the launch half way, with no game left running
    // to find again.
    ASSERT_TRUE(first->wait_for(has_text("[data-testid=console-line]", "ready"), std::chrono::seconds(120)).ok())
        << page_text(*first);
    first.reset();  // closed while its game runs

    auto again = Launcher::start(sandbox, settings);
    ASSERT_TRUE(again.ok()) << again.error();
    Launcher& second = **again;
    ASSERT_TRUE(second.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok()) << page_text(second);
    ASSERT_TRUE(second.click_xpath("//aside//button[@data-tab='modpacks']").ok());
    ASSERT_TRUE(second.wait_for(has_text("[data-testid=pack-card] button", "Stop")).ok()) << page_text(second);
    // Asked once, after the wait for Stop, so the card has already taken up the running state when
    // Play is looked for.
    auto play = second.page("return !!document.evaluate(" + Json(kCardButton + "Play']").dump() +
                            ", document, null, 9, null).singleNodeValue;");
    ASSERT_TRUE(play.ok());
    EXPECT_EQ(*play, false) << "no Play while its game runs";

    ASSERT_TRUE(second.click_xpath(kCardButton + "Stop']").ok());
    // Play comes back when the card learns that the game has ended, which shows that the second
    // launcher follows a process it did not start itself.
    ASSERT_TRUE(second.wait_for(has_text("[data-testid=pack-card] button", "Play"), std::chrono::seconds(60)).ok())
        << page_text(second);
    auto running = second.invoke("running_sessions");
    ASSERT_TRUE(running.ok()) << running.error();
    // The back end must agree with the card: an empty list means that the adopted session has been
    // removed as well.
    EXPECT_EQ(*running, Json::array());
}

}  // namespace
}  // namespace tw::e2e
