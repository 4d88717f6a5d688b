#include "platform/dirs/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tw::dirs {
namespace {

constexpr const char* kLauncherFolder = "Tarnwick Launcher";

std::optional<std::string> env_var(const char* name) {
    // NB: getenv is only unsafe against a concurrent setenv; this program sets its environment
    // only at its start, before any thread.
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::string> user_database_home() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0')
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

Environment process_environment() {
    return Environment{
        .xdg_data_home = env_var("XDG_DATA_HOME"),
        .home = env_var("HOME"),
        .user_database_home = [] { return user_database_home(); },
    };
}

std::optional<std::filesystem::path> home_dir(const Environment& env) {
    if (env.home && !env.home->empty()) return std::filesystem::path(*env.home);
    if (env.user_database_home) {
        if (auto from_db = env.user_database_home(); from_db && !from_db->empty())
            return std::filesystem::path(*from_db);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> data_home(const Environment& env) {
    // A relative XDG_DATA_HOME is invalid by the base-directory rule and is ignored.
    if (env.xdg_data_home && !env.xdg_data_home->empty() && env.xdg_data_home->front() == '/')
        return std::filesystem::path(*env.xdg_data_home);
    if (auto home = home_dir(env)) return *home / ".local" / "share";
    return std::nullopt;
}

std::filesystem::path launcher_data_dir(const Environment& env) {
    // The data home exists whenever a home does, so the home is covered by it.
    if (auto data = data_home(env)) return *data / kLauncherFolder;
    return std::filesystem::path(".") / kLauncherFolder;
}

std::filesystem::path launcher_data_dir() { return launcher_data_dir(process_environment()); }

std::filesystem::path default_instance_dir_path(const Environment& env) {
    return launcher_data_dir(env) / "instances";
}

std::filesystem::path default_instance_dir_path() {
    return default_instance_dir_path(process_environment());
}

}  // namespace tw::dirs
