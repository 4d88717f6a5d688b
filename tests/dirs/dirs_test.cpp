/*
 * Pins the order in which the launcher's data folder is chosen, using hand-built Environment
 * values instead of the process's own variables. Each value holds XDG_DATA_HOME, then HOME, then a
 * callable that looks up the home folder in the user database. Expected paths are mostly compared
 * through native(), so the exact text counts, including the leading "./" of the last fallback.
 */
#include "platform/dirs/dirs.h"

#include <gtest/gtest.h>

namespace {

using tw::dirs::Environment;

// Stands in for the user database; nullopt means it knows no home. The lambda copies the value, so
// it stays usable after this function returns.
std::function<std::optional<std::string>()> db(std::optional<std::string> home) {
    return [home] { return home; };
}

TEST(DataRoot, follows_xdg_then_home_then_user_database_then_current_folder) {
    struct Case {
        Environment env;
        std::string expected;
        const char* reason;
    } cases[] = {
        {{"/data/x", "/home/u", db("/db")}, "/data/x/Tarnwick Launcher/instances",
         "an absolute XDG_DATA_HOME wins"},
        {{"rel/x", "/home/u", db("/db")}, "/home/u/.local/share/Tarnwick Launcher/instances",
         "a relative XDG_DATA_HOME is ignored"},
        {{"", "/home/u", db("/db")}, "/home/u/.local/share/Tarnwick Launcher/instances",
         "an empty XDG_DATA_HOME is ignored"},
        {{std::nullopt, "/home/u", db("/db")}, "/home/u/.local/share/Tarnwick Launcher/instances",
         "HOME when XDG_DATA_HOME is unset"},
        {{std::nullopt, "", db("/db")}, "/db/.local/share/Tarnwick Launcher/instances",
         "an empty HOME falls back to the user database"},
        {{std::nullopt, std::nullopt, db("/db")}, "/db/.local/share/Tarnwick Launcher/instances",
         "an unset HOME falls back to the user database"},
        {{std::nullopt, "", db(std::nullopt)}, "./Tarnwick Launcher/instances",
         "no home at all gives the relative fallback"},
        {{"/data/x", std::nullopt, db(std::nullopt)}, "/data/x/Tarnwick Launcher/instances",
         "an absolute XDG_DATA_HOME needs no home"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::dirs::default_instance_dir_path(c.env).native(), c.expected) << c.reason;
}

TEST(DataRoot, instances_root_lies_in_the_launcher_data_folder) {
    Environment env{"/d", std::nullopt, db(std::nullopt)};
    EXPECT_EQ(tw::dirs::launcher_data_dir(env).native(), "/d/Tarnwick Launcher");
    EXPECT_EQ(tw::dirs::default_instance_dir_path(env), tw::dirs::launcher_data_dir(env) / "instances");
}

TEST(DataRoot, keeps_non_utf8_bytes_of_the_environment) {
    // A lone 0xE9 is not valid UTF-8, so a detour through checked or converted text would fail or
    // change the folder name. Linux paths are plain bytes and must come back unchanged.
    Environment env{std::string("/d/caf\xE9"), std::nullopt, db(std::nullopt)};
    EXPECT_EQ(tw::dirs::default_instance_dir_path(env).native(),
              std::string("/d/caf\xE9/Tarnwick Launcher/instances"));
}

}  // namespace
