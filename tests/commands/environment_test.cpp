// The data-root rule as the real process sees it: the test binary starts itself again with a
// controlled environment (and, for the case without a user-database entry, another user id)
// and prints what instance_dir and ensure_instance_dir answer there.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "commands/host.h"
#include "platform/process/process.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
using tw::test::TempDir;

constexpr const char* kChildVariable = "TW_COMMANDS_TEST_CHILD";

// In the child: answer the command named by the variable on stdout and exit before any test runs.
const bool k_is_child = [] {
    const char* mode = std::getenv(kChildVariable);
    if (mode == nullptr) return false;
    std::string out;
    if (std::string(mode) == "ensure_instance_dir") {
        auto r = tw::commands::ensure_instance_dir();
        out = r.ok() ? tw::commands::to_json(*r).dump() : "error: " + r.error();
    } else {
        out = tw::commands::to_json(tw::commands::instance_dir()).dump();
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

fs::path self_executable() { return fs::read_symlink("/proc/self/exe"); }

std::string run_child(const std::string& command, std::vector<std::string> env,
                      std::vector<std::string> prefix = {}, const fs::path& cwd = {}) {
    env.push_back(std::string(kChildVariable) + "=" + command);
    std::string program = prefix.empty() ? self_executable().string() : prefix.front();
    std::vector<std::string> args(prefix.empty() ? prefix.begin() : prefix.begin() + 1, prefix.end());
    if (!prefix.empty()) args.push_back(self_executable().string());
    auto r = tw::process::run_captured({.program = program, .args = args, .cwd = cwd, .environment = env});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok()) return {};
    EXPECT_EQ(r->status.code, 0) << r->err;
    return r->out;
}

std::string db_home() {
    passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(DataRootEnvironment, follows_xdg_home_and_the_user_database_in_a_real_process) {
    ASSERT_FALSE(k_is_child);
    std::string db = db_home();
    ASSERT_FALSE(db.empty()) << "the test user has a user-database entry";
    struct Case {
        std::vector<std::string> env;
        std::string root;
        const char* reason;
    } cases[] = {
        {{"XDG_DATA_HOME=/data/x", "HOME=/home/u"}, "/data/x/Tarnwick Launcher/instances", "absolute XDG_DATA_HOME"},
        {{"XDG_DATA_HOME=data/x", "HOME=/home/u"}, "/home/u/.local/share/Tarnwick Launcher/instances",
         "a relative XDG_DATA_HOME is ignored"},
        {{"HOME=/home/u"}, "/home/u/.local/share/Tarnwick Launcher/instances", "HOME alone"},
        {{"HOME="}, db + "/.local/share/Tarnwick Launcher/instances", "an empty HOME: the user database"},
        {{}, db + "/.local/share/Tarnwick Launcher/instances", "no HOME: the user database"},
    };
    for (const auto& c : cases) {
        // The real user's folder may exist on a developer's machine; the rule is about the path.
        std::error_code ec;
        const bool exists = fs::exists(c.root, ec);
        std::string expected = R"({"path":")" + c.root + R"(","exists":)" +
                               (exists ? "true" : "false") + "}";
        EXPECT_EQ(run_child("instance_dir", c.env), expected) << c.reason;
    }
}

TEST(DataRootEnvironment, without_home_or_user_database_entry_the_root_is_relative) {
    // The tests run as root (scripts/test.sh, CI); elsewhere this fails rather than hide the case.
    ASSERT_EQ(::geteuid(), 0u) << "changing the user id needs root: run the tests as root, as scripts/test.sh does";
    uid_t uid = 47000;
    while (::getpwuid(uid) != nullptr) ++uid;

    // A copy of this binary and a working folder that the other user can reach.
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    fs::path exe = dir.path() / "child";
    fs::copy_file(self_executable(), exe);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::path cwd = dir.path() / "cwd";
    fs::create_directories(cwd);
    fs::permissions(cwd, fs::perms::all);

    std::string id = std::to_string(uid);
    auto run_as_stranger = [&](const std::string& command, std::vector<std::string> env) {
        env.push_back(std::string(kChildVariable) + "=" + command);
        auto r = tw::process::run_captured({.program = "setpriv",
                                            .args = {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                                     exe.string()},
                                            .cwd = cwd,
                                            .environment = env});
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? r->out + r->err : std::string();
    };

    EXPECT_EQ(run_as_stranger("instance_dir", {"HOME="}),
              R"({"path":"./Tarnwick Launcher/instances","exists":false})");
    EXPECT_EQ(run_as_stranger("instance_dir", {"XDG_DATA_HOME=/data/x"}),
              R"({"path":"/data/x/Tarnwick Launcher/instances","exists":false})")
        << "an absolute XDG_DATA_HOME needs no home";
    EXPECT_EQ(run_as_stranger("ensure_instance_dir", {}),
              R"({"path":"./Tarnwick Launcher/instances","exists":true})");
    EXPECT_TRUE(fs::is_directory(cwd / "Tarnwick Launcher" / "instances"))
        << "the relative root lies under the working folder";
}

TEST(DataRootEnvironment, is_read_afresh_on_every_call) {
    TempDir dir;
    std::string a = run_child("instance_dir", {"XDG_DATA_HOME=" + (dir.path() / "a").string()});
    std::string b = run_child("instance_dir", {"XDG_DATA_HOME=" + (dir.path() / "b").string()});
    EXPECT_NE(a, b);
    // Within this process too: the answer follows the environment handed in.
    tw::dirs::Environment env{.xdg_data_home = "/x", .home = std::nullopt, .user_database_home = {}};
    EXPECT_EQ(tw::commands::instance_dir(env).path, "/x/Tarnwick Launcher/instances");
    env.xdg_data_home = "/y";
    EXPECT_EQ(tw::commands::instance_dir(env).path, "/y/Tarnwick Launcher/instances");
}

}  // namespace
