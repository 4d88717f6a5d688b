// The checked join: text from downloads and packs never leads outside its folder.
#include "platform/fs/safe_join.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw::fs {
namespace {

using ::testing::HasSubstr;
using namespace std::string_view_literals;

// Shows what the join accepts and the exact text it builds: empty and dot components vanish, and
// all other components pass through byte for byte.
TEST(SafeJoin, relative_paths_inside_the_root_are_joined_component_by_component) {
    struct Case {
        const char* reason;
        std::string_view rel;
        const char* joined;
    };
    const Case cases[] = {
        {"a maven path", "org/ow2/asm/asm/9.6/asm-9.6.jar", "/cache/libraries/org/ow2/asm/asm/9.6/asm-9.6.jar"},
        {"a plain name", "1.20.1.json", "/cache/libraries/1.20.1.json"},
        {"doubled slashes are empty components and dropped", "a//b", "/cache/libraries/a/b"},
        {"a trailing slash is dropped", "a/b/", "/cache/libraries/a/b"},
        {"dot components are dropped", "./a/./b", "/cache/libraries/a/b"},
        {"dots inside a name are only a name", "..a/b..c/...", "/cache/libraries/..a/b..c/..."},
        {"a backslash is an ordinary byte on Linux", "..\\x", "/cache/libraries/..\\x"},
        {"a Windows drive letter is an ordinary name", "C:/x", "/cache/libraries/C:/x"},
    };
    for (const auto& c : cases) {
        auto joined = safe_join("/cache/libraries", c.rel);
        ASSERT_TRUE(joined.ok()) << c.reason << ": " << joined.error();
        // The native text is compared because path equality works by component and would take a//b
        // and a/b as equal.
        EXPECT_EQ(joined->native(), c.joined) << c.reason;
        // The predicate and the join must agree on every path, or a caller that checks with one
        // and joins with the other would be misled.
        EXPECT_TRUE(is_safe_relative(c.rel)) << c.reason;
    }
}

// Refusal goes by the text alone, without resolving it: a/../b would end inside the root and is
// still turned down.
TEST(SafeJoin, paths_that_would_leave_or_name_the_root_are_refused_with_their_text) {
    struct Case {
        const char* reason;
        std::string_view rel;
        const char* message;
    };
    // The NUL case needs the sv suffix, since a conversion from a plain literal would stop at a.
    // Its message is a raw string, so the expected text holds a visible backslash and zero, not a
    // NUL byte.
    const Case cases[] = {
        {"an absolute path would replace the root", "/etc/passwd",
         R"(refusing path "/etc/passwd": it is an absolute path)"},
        {"a doubled leading slash is still absolute", "//etc/passwd",
         R"(refusing path "//etc/passwd": it is an absolute path)"},
        {"a parent component at the start", "../outside",
         R"(refusing path "../outside": it has a parent-directory component)"},
        {"a parent component in the middle", "a/../../b",
         R"(refusing path "a/../../b": it has a parent-directory component)"},
        {"a parent component that would stay inside is refused too", "a/../b",
         R"(refusing path "a/../b": it has a parent-directory component)"},
        {"a lone parent component", "..",
         R"(refusing path "..": it has a parent-directory component)"},
        {"a trailing parent component", "a/..",
         R"(refusing path "a/..": it has a parent-directory component)"},
        {"a NUL byte would cut the name short", "a\0/etc"sv,
         R"(refusing path "a\0/etc": it contains a NUL byte)"},
        {"empty text names the root itself", "", R"(refusing path "": it names the folder itself)"},
        {"a lone dot names the root itself", ".", R"(refusing path ".": it names the folder itself)"},
        {"only dots and slashes name the root itself", "././/",
         R"(refusing path "././/": it names the folder itself)"},
    };
    for (const auto& c : cases) {
        auto joined = safe_join("/cache/libraries", c.rel);
        // A path wrongly accepted prints where it would have led.
        ASSERT_FALSE(joined.ok()) << c.reason << " -> " << joined->native();
        EXPECT_EQ(joined.error(), c.message) << c.reason;
        EXPECT_FALSE(is_safe_relative(c.rel)) << c.reason;
    }
}

TEST(SafeJoin, path_objects_are_checked_by_their_bytes) {
    // The plain / operator of std::filesystem drops the left side when the right is absolute:
    // /root joined with /etc/passwd would be /etc/passwd.
    EXPECT_FALSE(safe_join("/root", std::filesystem::path("/etc/passwd")).ok());
    EXPECT_FALSE(safe_join("/root", std::filesystem::path("x/../../y")).ok());
    EXPECT_EQ(safe_join("/root", std::filesystem::path("x/y"))->native(), "/root/x/y");
}

// The parent component causes the refusal; the byte 0xFF, which cannot occur in UTF-8, only has to
// be quoted. It is replaced by U+FFFD, the bytes EF BF BD, so the message can be shown or put into
// JSON.
TEST(SafeJoin, a_refusal_of_bytes_that_are_not_utf8_is_still_valid_text) {
    auto joined = safe_join("/root", "\xff/../x"sv);
    ASSERT_FALSE(joined.ok());
    EXPECT_THAT(joined.error(), HasSubstr("\xEF\xBF\xBD/../x"));
}

}  // namespace
}  // namespace tw::fs
