// Maven coordinates to repository paths, and the callers' guard against hostile names.
#include "mojang/maven.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/fs/safe_join.h"

namespace tw::mojang {
namespace {

// One row for both tests: `path` is the exact text expected from the mapping, and `reason` is
// printed when a row fails.
struct PathCase {
    const char* reason;
    const char* name;
    const char* path;
};

TEST(MavenPath, coordinates_become_repository_paths) {
    // With three or more pieces the path is
    // group/artifact/version/artifact-version[-classifier].jar, with slashes for the group's dots.
    // With fewer, colons become slashes and nothing else changes, so "a:b" gives "a/b" without a
    // file name. "g:a:" still counts as three pieces, the last one empty, hence the double slash.
    const std::vector<PathCase> cases = {
        {"group, artifact, version", "com.example:util:2.0", "com/example/util/2.0/util-2.0.jar"},
        {"a classifier joins the file name", "com.example:util:2.0:natives", "com/example/util/2.0/util-2.0-natives.jar"},
        {"pieces after the fourth are ignored", "com.example:util:2.0:natives:extra",
         "com/example/util/2.0/util-2.0-natives.jar"},
        {"an empty classifier is no classifier", "com.example:util:2.0:", "com/example/util/2.0/util-2.0.jar"},
        {"only the group's dots become folders", "g:a.b:1.0", "g/a.b/1.0/a.b-1.0.jar"},
        {"an at-sign extension is not recognised", "g:a:1.0@zip", "g/a/1.0@zip/a-1.0@zip.jar"},
        {"a trailing colon adds an empty version", "g:a:", "g/a//a-.jar"},
        {"an empty artifact stays empty", "g::1.0", "g//1.0/-1.0.jar"},
        {"two pieces only swap the colon", "a:b", "a/b"},
        {"one piece comes back unchanged, dots included", "a.b.c", "a.b.c"},
        {"the empty name gives the empty path", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(maven_path_from_name(c.name), c.path) << c.reason;
}

TEST(MavenPath, hostile_names_give_paths_that_the_checked_join_refuses) {
    const std::filesystem::path libraries = "/cache/libraries";
    // In "..:a:1" both dots of the group become slashes and the separator adds a third, giving
    // "///a/1/a-1.jar".
    const std::vector<PathCase> cases = {
        {"an absolute name stays absolute", "/etc/passwd", "/etc/passwd"},
        {"a group starting with a dot becomes absolute", ".x:y:1", "/x/y/1/y-1.jar"},
        {"a parent component in the artifact", "g:..:1", "g/../1/..-1.jar"},
        {"a group of dots becomes an absolute path", "..:a:1", "///a/1/a-1.jar"},
    };
    for (const auto& c : cases) {
        const std::string path = maven_path_from_name(c.name);
        // The mapped text is pinned before the join is tried, so a refusal is known to concern
        // this very path and not some other result of the mapping.
        EXPECT_EQ(path, c.path) << c.reason;
        auto joined = fs::safe_join(libraries, std::string_view(path));
        // The message reads the joined path, which is fine because gtest evaluates it just when
        // the expectation fails, that is, when a path exists.
        EXPECT_FALSE(joined.ok()) << c.reason << ": joined to " << joined->string();
    }
    // A sound name still joins.
    const std::string asm_path = maven_path_from_name("org.ow2.asm:asm:9.6");
    // Guards against a join that passes the rows above by refusing whatever it gets.
    auto sound = fs::safe_join(libraries, std::string_view(asm_path));
    ASSERT_TRUE(sound.ok()) << sound.error();
    EXPECT_EQ(sound->string(), "/cache/libraries/org/ow2/asm/asm/9.6/asm-9.6.jar");
}

}  // namespace
}  // namespace tw::mojang
