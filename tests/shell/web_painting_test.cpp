// The web process paints on the CPU where its GL could only be the software rasteriser (no GPU
// render node), and a choice in the user's environment stays theirs.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/shell/web_painting.h"
#include "support/temp_dir.h"

namespace tw::shell {
namespace {

TEST(WebPainting, a_render_node_is_told_from_other_devices_and_from_no_folder) {
    tw::test::TempDir dri;
    EXPECT_FALSE(has_render_node(dri.path() / "missing")) << "a machine without /dev/dri";
    EXPECT_FALSE(has_render_node(dri.path())) << "an empty folder";
    std::ofstream(dri.path() / "card0").put('\0');
    EXPECT_FALSE(has_render_node(dri.path())) << "a display device alone is not a render node";
    std::ofstream(dri.path() / "renderD128").put('\0');
    EXPECT_TRUE(has_render_node(dri.path()));
}

TEST(WebPainting, cpu_painting_only_without_a_render_node_and_never_over_the_users_choice) {
    struct Case {
        bool render_node;
        const char* current;
        const char* expected;  // nullptr: the environment is left as it is
    };
    const Case cases[] = {
        {false, nullptr, "1"},
        {true, nullptr, nullptr},
        {false, "0", nullptr},
        {false, "", nullptr},
        {true, "1", nullptr},
    };
    for (const auto& c : cases) {
        const auto value = cpu_painting_value(c.render_node, c.current);
        SCOPED_TRACE(std::string("render node ") + (c.render_node ? "yes" : "no") + ", variable " +
                     (c.current ? std::string("\"") + c.current + "\"" : "unset"));
        if (c.expected) {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, c.expected);
        } else {
            EXPECT_FALSE(value.has_value());
        }
    }
}

}  // namespace
}  // namespace tw::shell
