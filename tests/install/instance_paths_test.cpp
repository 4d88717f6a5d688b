// The checked join for pack paths and the instance folder's name.
#include "install/instance_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/install_fixture.h"

namespace tw::install {
namespace {

using ::testing::StartsWith;
using namespace std::string_literals;
using namespace test;

// Each row goes through the same call with root /i. A refusal quotes the path exactly as the pack
// wrote it, not a tidied form, so ".//./.tarnwick/game.lock/x" appears whole in its error.
TEST(InstancePaths, safe_join_follows_the_pack_rules) {
    struct Case {
        const char* reason;
        std::string rel;
        std::string result;  // a path, or the error text
    };
    // Components are judged one at a time after splitting on "/": "./a//./b/" loses its dots and
    // empty parts and leaves a and b, giving /i/a/b. A ".." is refused even where the path would
    // end inside the root, as in "a/../a/x". The .tarnwick rule looks at the first component left
    // after that dropping, is case-sensitive, and does not apply deeper down. The NUL row needs
    // the s suffix, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"a plain path", "mods/a.jar", "/i/mods/a.jar"},
        {"dot and empty components are dropped", "./a//./b/", "/i/a/b"},
        {"the empty text gives the root", "", "/i"},
        {"a backslash and a colon are ordinary", "C:\\x", "/i/C:\\x"},
        {"dots inside names are names", "..a/b..", "/i/..a/b.."},
        {"absolute", "/etc/passwd", "Refusing absolute path in pack: /etc/passwd"},
        {"a parent component", "../x", "Refusing unsafe path component in pack: ../x"},
        {"a parent component that would come back", "a/../a/x", "Refusing unsafe path component in pack: a/../a/x"},
        {"a NUL byte", "a\0b"s, "Refusing unsafe path component in pack: a"s + '\0' + "b"},
        {"the launcher's records", ".tarnwick/overrides.json",
         "Refusing path in pack inside the instance's .tarnwick folder, which holds the launcher's own records: "
         ".tarnwick/overrides.json"},
        {"the launcher's records however spelled", ".//./.tarnwick/game.lock/x",
         "Refusing path in pack inside the instance's .tarnwick folder, which holds the launcher's own records: "
         ".//./.tarnwick/game.lock/x"},
        {"the launcher's folder itself", ".tarnwick",
         "Refusing path in pack inside the instance's .tarnwick folder, which holds the launcher's own records: "
         ".tarnwick"},
        {"a way back into the launcher's folder", "mods/../.tarnwick/x",
         "Refusing unsafe path component in pack: mods/../.tarnwick/x"},
        {"another spelling is another folder", ".Tarnwick/x", "/i/.Tarnwick/x"},
        {"the name deeper down is the pack's", "config/.tarnwick/x", "/i/config/.tarnwick/x"},
    };
    for (const auto& c : cases) {
        // Path and error share one string column, so a path accepted where a refusal was expected
        // fails as a plain text mismatch.
        auto joined = safe_join("/i", c.rel);
        EXPECT_EQ(joined.ok() ? joined->string() : joined.error(), c.result) << c.reason;
    }
}

TEST(InstancePaths, the_folder_name_is_the_sanitised_name_and_slug_in_one_component) {
    struct Case {
        const char* reason;
        std::string slug;
        std::string name;
        std::string result;  // the folder name, or the error text
    };
    // The suffix " (slug)" takes 7 bytes, so 250 + 7 = 257 would pass the 255-byte limit. The name
    // is cut to 248 and the slug stays whole.
    const std::string long_name(250, 'n');
    // Dropping the slashes is what keeps the result a single component: "a/../../x" becomes
    // "a....x", whose dots no longer form a parent component. A slug of ".." with no name to wrap
    // it would still be one, so it is refused.
    const Case cases[] = {
        {"a plain name", "cool", "Cool Pack", "Cool Pack (cool)"},
        {"slashes, colons and question marks are dropped", "cool", "a/b:c?d", "abcd (cool)"},
        {"a name of dots leaves the slug alone", "cool", "...", "cool"},
        {"an empty name leaves the slug alone", "cool", "", "cool"},
        {"a hostile slug is sanitised like the name", "a/../../x", "", "a....x"},
        {"a hostile slug inside the parentheses", "a/../../x", "P", "P (a....x)"},
        {"a slug of two dots is refused", "..", "", "refusing instance folder name \"\""},
        {"an empty slug and name are refused", "", "", "refusing instance folder name \"\""},
        {"a 250-byte name is cut so the whole fits in 255 bytes", "slug", long_name,
         std::string(255 - 7, 'n') + " (slug)"},
    };
    for (const auto& c : cases) {
        auto name = instance_folder_name(c.slug, c.name);
        EXPECT_EQ(name.ok() ? *name : name.error(), c.result) << c.reason;
        if (name.ok()) {
            // The limit counts bytes, not characters, and is checked only on success because an
            // error text is not a folder name.
            EXPECT_LE(name->size(), 255u) << c.reason;
        }
    }
}

TEST(InstancePaths, the_instance_folder_is_made_once_and_reused_but_never_through_a_link) {
    tw::test::TempDir dir;
    // Neither "deep" nor "instances" exists yet, so the first call has to make the parents as
    // well.
    const auto root = dir / "deep" / "instances";
    // The long name takes the call through the shortening too. The second call must shorten it the
    // same way, or it would make a second folder instead of finding this one.
    auto made = build_instance_dir(root, "slug", std::string(250, 'n'));
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made->parent_path(), root);
    // This file shows that the second call keeps the folder's contents rather than emptying or
    // remaking it.
    write_text(*made / "keep", "k");
    auto again = build_instance_dir(root, "slug", std::string(250, 'n'));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *made);
    EXPECT_EQ(read_text(*made / "keep"), "k");

    fsys::create_directories(dir / "elsewhere");
    // The link bears exactly the name that slug "slug" and name "linked" produce. With any other
    // name the call would make a fresh folder and never meet the link.
    fsys::create_directory_symlink(dir / "elsewhere", root / "linked (slug)");
    EXPECT_THAT(build_instance_dir(root, "slug", "linked").error(), StartsWith("mkdir instance: refusing to follow"));
    EXPECT_THAT(build_instance_dir(root, "..", "").error(), StartsWith("mkdir instance: refusing instance folder name"));
    // A regular file stands where the root should be, so no folder can be made in it. Only the
    // prefix is compared here.
    write_text(dir / "file-root", "x");
    EXPECT_THAT(build_instance_dir(dir / "file-root", "s", "n").error(), StartsWith("mkdir instance: "));
}

TEST(InstancePaths, folders_are_made_level_by_level_inside_the_root) {
    tw::test::TempDir dir;
    ASSERT_TRUE(make_folders_inside(dir.path(), dir / "a" / "b" / "c", "mkdir ").ok());
    EXPECT_TRUE(fsys::is_directory(dir / "a/b/c"));
    write_text(dir / "file", "x");
    // The error names the level that blocked the way, dir/file, not the requested dir/file/sub,
    // and starts with the caller's text unchanged. Code 20 is ENOTDIR on Linux.
    EXPECT_EQ(make_folders_inside(dir.path(), dir / "file" / "sub", "Failed to mkdir ").error(),
              "Failed to mkdir " + (dir / "file").string() + ": Not a directory (os error 20)");
    // The root dir/a exists from the first step, so the failure comes from the target lying beside
    // it.
    EXPECT_FALSE(make_folders_inside(dir / "a", dir / "other", "mkdir ").ok()) << "outside the root";
}

}  // namespace
}  // namespace tw::install
