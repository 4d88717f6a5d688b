// Open folder on a desktop where nothing opens folders: the page hears that in a sentence,
// with the folder's plain path, instead of the desktop library's words about a file:// address.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "harness.h"

namespace tw::shell::testing {
namespace {

bool no_commands(Invocation&) { return false; }

TEST(FolderOpener, a_desktop_without_a_program_for_folders_is_named_as_the_cause_with_the_plain_path) {
    TempHome home;
    // Only this test's empty folders are searched for programs and their defaults.
    const auto empty = home.path() / "no-programs";
    std::filesystem::create_directories(empty);
    setenv("XDG_DATA_DIRS", empty.c_str(), 1);
    setenv("XDG_CONFIG_HOME", empty.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", empty.c_str(), 1);
    const auto folder = home.launcher_data() / "instances" / "My Pack (my-pack)" / ".tarnwick" / "backup" / "20260101T000000Z";
    std::filesystem::create_directories(folder);

    TestAssets assets{default_test_files()};
    app::AppContext context = app::inner(assets.table());
    // No open_uri hook: the desktop's own lookup runs.
    auto result = run_shell(context, RunOptions{.handler = no_commands}, [&] {
        auto opened = page_call("return window.__TARNWICK__.invoke('opener:open_folder', {path: " +
                                nlohmann::json(folder.string()).dump() + "});");
        ASSERT_FALSE(opened.ok);
        EXPECT_EQ(opened.error, "No program on this desktop opens folders: " + folder.string());
        EXPECT_EQ(opened.error.find("file:"), std::string::npos);
        EXPECT_EQ(opened.error.find("%20"), std::string::npos);
    });
    ASSERT_TRUE(result.ok()) << result.error();
}

}  // namespace
}  // namespace tw::shell::testing
