// The shared game cache's roots and the game services' HTTP client.
#include "mojang/cache.h"
#include "mojang/http.h"

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mojang/maven.h"
#include "platform/dirs/dirs.h"
#include "platform/fs/safe_join.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

namespace tw::mojang {
namespace {

using ::testing::HasSubstr;
using test::FixtureServer;
using test::Reply;
using test::TempDir;

// Sets an environment variable for one scope and restores the old value.
class ScopedEnv {
public:
    // Reads the old value before changing anything, because the pointer from getenv may no longer
    // be valid after setenv, so the text is copied into a string first. A null `value` removes the
    // variable for the scope instead of setting it.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = ::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back exactly what the constructor found: a variable that was absent is removed again,
    // not set to an empty string. Nested or successive objects for one name work because scopes
    // end in reverse order.
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Kept as a bare pointer, so the name must outlive the object; the callers here pass string
    // literals.
    const char* m_name;
    // Empty means the variable did not exist, which is different from existing with an empty
    // value.
    std::optional<std::string> m_old;
};

TEST(CacheLayout, roots_lie_under_the_data_directory) {
    ScopedEnv data("XDG_DATA_HOME", "/home/u/.local/share");
    EXPECT_EQ(mc_cache_root(), "/home/u/.local/share/Tarnwick Launcher/minecraft-cache");
    EXPECT_EQ(versions_root(), "/home/u/.local/share/Tarnwick Launcher/minecraft-cache/versions");
    EXPECT_EQ(libraries_root(), "/home/u/.local/share/Tarnwick Launcher/minecraft-cache/libraries");
}

TEST(CacheLayout, without_data_or_home_directory_the_root_is_relative_to_the_current_folder) {
    // Neither of the two values is present and the callback returns nothing, so the fallback is
    // reached without touching the process environment.
    dirs::Environment nowhere{std::nullopt, std::nullopt, [] { return std::optional<std::string>(); }};
    EXPECT_EQ(mc_cache_root_in(dirs::launcher_data_dir(nowhere)),
              "./Tarnwick Launcher/minecraft-cache");
}

TEST(CacheLayout, roots_follow_the_environment_and_create_nothing) {
    TempDir dir;
    {
        // The path is a temporary, but it lives until the constructor returns, and setenv has
        // copied the text by then. The inner block restores the variable before the next value is
        // set.
        ScopedEnv data("XDG_DATA_HOME", (dir / "one").c_str());
        EXPECT_EQ(libraries_root(), dir / "one/Tarnwick Launcher/minecraft-cache/libraries");
    }
    // A second value in the same process shows that the root is computed again at each call; one
    // remembered from the first block would still end in "one".
    ScopedEnv data("XDG_DATA_HOME", (dir / "two").c_str());
    EXPECT_EQ(mc_cache_root(), dir / "two/Tarnwick Launcher/minecraft-cache");
    (void)versions_root();
    (void)libraries_root();
    // Runs after all three root functions have been called with this directory as their base, so a
    // folder created by any of them would show here.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CacheLayout, library_names_that_would_leave_the_libraries_folder_are_refused) {
    struct Case {
        const char* reason;
        const char* name;
    };
    // In the second case the group's dot turns into a slash, so ".x:y:1" maps to "/x/y/1/y-1.jar".
    // The last two keep their two dots as a whole folder name between slashes.
    const Case cases[] = {
        {"a name that is an absolute path", "/etc/passwd"},
        {"a group starting with a dot becomes an absolute path", ".x:y:1"},
        {"an artifact of two dots is a parent component", "g:..:1"},
        {"a version of two dots is a parent component", "g:a:.."},
    };
    const auto root = libraries_root_in("/cache");
    for (const auto& c : cases) {
        // The mapping does no checking of its own; the join with the root is what refuses the
        // path.
        auto joined = fs::safe_join(root, maven_path_from_name(c.name));
        ASSERT_FALSE(joined.ok()) << c.reason << " -> " << joined->native();
        // The error has to quote the mapped path, not the library name that produced it.
        EXPECT_THAT(joined.error(), HasSubstr(maven_path_from_name(c.name))) << c.reason;
    }
    // A sound name through the same two calls, so the refusals above can't come from a join that
    // refuses everything.
    EXPECT_EQ(fs::safe_join(root, maven_path_from_name("org.ow2.asm:asm:9.6"))->native(),
              "/cache/libraries/org/ow2/asm/asm/9.6/asm-9.6.jar");
}

TEST(GameServicesClient, each_call_builds_an_independent_client_with_the_agent_and_one_minute) {
    FixtureServer server;
    server.route("GET", "/mc/game/version_manifest_v2.json", Reply::json("{}"));
    auto first = http();
    auto second = http();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->options().timeout, std::chrono::seconds(60));
    ASSERT_TRUE(first->get(server.url("/mc/game/version_manifest_v2.json")).ok());
    ASSERT_TRUE(second->get(server.url("/mc/game/version_manifest_v2.json")).ok());
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    // Two live connections from one host to the same server port have different source ports, so
    // equal ports would point to a shared, kept-alive connection.
    EXPECT_NE(log[0].remote_port, log[1].remote_port) << "no connection is shared between clients";
    for (const auto& request : log) {
        EXPECT_THAT(*request.header("User-Agent"), ::testing::StartsWith("TarnwickLauncher/0.1 ("));
        EXPECT_EQ(request.header("User-Agent"), tw::http::user_agent());
    }
}

TEST(GameServicesClient, a_body_that_keeps_trickling_past_the_limit_times_out) {
    FixtureServer server;
    // Thirty bytes at one per 100 ms take about three seconds against a limit of one. No single
    // pause comes near the limit, so a timeout on idle time alone would let this reply through.
    server.route("GET", "/slow.json",
                 Reply{.body = std::string(30, ' '), .chunk_size = 1, .chunk_delay = std::chrono::milliseconds(100)});
    auto client = http_with_timeout(std::chrono::seconds(1));
    ASSERT_TRUE(client.ok());
    auto reply = client->get(server.url("/slow.json"));
    ASSERT_FALSE(reply.ok());
    // The failure is classed as one of the body, since the reply had already begun when time ran
    // out.
    EXPECT_EQ(reply.kind(), tw::http::FailureKind::body);
    EXPECT_THAT(reply.error(), HasSubstr("timed out"));
}

}  // namespace
}  // namespace tw::mojang
