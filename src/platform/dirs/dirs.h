// Where the launcher keeps its data: "<data home>/Tarnwick Launcher", with the data home
// found by the XDG base-directory rule and the home-directory fallbacks. Everything is read
// fresh from the environment on each call, so a changed environment is seen at once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tw::dirs {

// The inputs of the data-root rule. Values are raw bytes, as the environment holds them.
struct Environment {
    std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME, when set
    std::optional<std::string> home;           // HOME, when set
    // The home directory of the current user's entry in the user database; nullopt when
    // there is no entry (or its home field is empty).
    std::function<std::optional<std::string>()> user_database_home;
};

// The process's own environment and the user database entry of the real user id.
Environment process_environment();

// The home folder of the user database entry of the real user id, if any.
std::optional<std::string> user_database_home();

// The user's home: HOME when set and not empty, else the user database's entry; nullopt
// without either.
std::optional<std::filesystem::path> home_dir(const Environment& env);

// The user's data home: XDG_DATA_HOME when it is an absolute path, else ".local/share"
// under the home; nullopt when neither exists.
std::optional<std::filesystem::path> data_home(const Environment& env);

// "Tarnwick Launcher" under the data home, else under the home, else under "." (kept
// relative). Never fails and touches no file.
std::filesystem::path launcher_data_dir(const Environment& env);
std::filesystem::path launcher_data_dir();

// launcher_data_dir() / "instances": the instances root. Creates, resolves and checks
// nothing; callers that compare paths resolve it themselves.
std::filesystem::path default_instance_dir_path(const Environment& env);
std::filesystem::path default_instance_dir_path();

}  // namespace tw::dirs
