// The real executable driven through WebKitWebDriver: the harness that end-to-end tests use.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "harness.h"
#include "support/local_store.h"
#include "support/webdriver.h"

namespace tw::shell::testing {
namespace {

// The checks run in dependency order: session, page, commands, screenshot. ASSERT guards results
// that later lines need, while EXPECT lets the test go on after a mismatch.
TEST(WebDriverSmoke, the_real_launcher_opens_answers_a_command_through_its_page_and_takes_a_screenshot) {
    TempHome home;
    auto driver = test::WebDriver::start({
        .binary = TW_BINARY_DIR "/tarnwick_launcher",
        .env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home.path() / "data").string()}},
    });
    ASSERT_TRUE(driver.ok()) << driver.error();
    // Refers into the object that `driver` holds, so `driver` has to stay in scope for as long as
    // `wd` is used.
    auto& wd = *driver.value();

    // `!!` turns the page's object into a plain true or false, so the script answers with a
    // boolean and not with the object itself.
    ASSERT_TRUE(wd.wait_for("return document.readyState === 'complete' && !!window.__TARNWICK__;").ok());
    auto url = wd.command("GET", "/url");
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url.value(), "tarnwick://localhost/index.html");

    auto name = wd.invoke("app:name", nlohmann::json::object());
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(name.value(), "Tarnwick Launcher");
    // Here failure is the expected result, and the exact error text is part of the check:
    // rewording that message breaks this test.
    auto refused = wd.invoke("window:set_title", {{"label", "main"}, {"value", "x"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "window:set_title not allowed");
    // An application command reaches the dispatcher: a reply or its error text, never silence.
    auto info = wd.invoke("system_info", nlohmann::json::object());
    EXPECT_TRUE(info.ok() || !info.error().empty());

    auto png = wd.screenshot_png();
    ASSERT_TRUE(png.ok()) << png.error();
    // More than 8 bytes means that something follows the 8-byte PNG signature compared next.
    ASSERT_GT(png.value().size(), 8u);
    EXPECT_EQ(png.value().substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::ofstream(home.path() / "screenshot.png", std::ios::binary) << png.value();
}

// Both launches use the same `options` and so the same home, which is what lets the second one
// find what the first one stored.
TEST(WebDriverSmoke, local_storage_of_the_real_launcher_is_private_and_survives_a_process_restart) {
    TempHome home;
    const test::WebDriverOptions options{
        .binary = TW_BINARY_DIR "/tarnwick_launcher",
        .env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home.path() / "data").string()}},
    };
    const std::string ready = "return document.readyState === 'complete' && !!window.__TARNWICK__;";
    {
        // This driver belongs to the inner block, so it is destroyed before the permission walk
        // and before the second start on the same home.
        auto driver = test::WebDriver::start(options);
        ASSERT_TRUE(driver.ok()) << driver.error();
        ASSERT_TRUE(driver.value()->wait_for(ready).ok());
        auto wrote = driver.value()->execute("localStorage.setItem('tw-restart-probe', 'kept'); return true;");
        ASSERT_TRUE(wrote.ok()) << wrote.error();
        // The engine writes its storage to disk in its own time: the process ends only once it has.
        EXPECT_TRUE(spin_until([&] {
            // Gives false while the database does not exist yet, so polling may begin before the
            // engine has created it.
            return test::local_store_holds(home.launcher_data() / "webview", {{"tw-restart-probe", "kept"}});
        })) << "the storage never reached the disk";
    }
    auto root = home.launcher_data() / "webview";
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
        // The mask keeps the nine rwx bits. A directory must be exactly 0700 and a file 0600, so a
        // directory with 0755 fails.
        auto perms = it->symlink_status().permissions() & std::filesystem::perms::all;
        if (it->is_directory()) EXPECT_EQ(perms, std::filesystem::perms::owner_all) << it->path();
        if (it->is_regular_file())
            EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << it->path();
    }
    auto driver = test::WebDriver::start(options);
    ASSERT_TRUE(driver.ok()) << driver.error();
    ASSERT_TRUE(driver.value()->wait_for(ready).ok());
    // This run never sets the key, and getItem gives null for a missing one, so 'kept' can only
    // come from the first run.
    auto read = driver.value()->execute("return localStorage.getItem('tw-restart-probe');");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), "kept");
}

}  // namespace
}  // namespace tw::shell::testing
