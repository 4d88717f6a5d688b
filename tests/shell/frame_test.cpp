// The undecorated window's own frame under Xvfb: a press on the interface's drag region moves
// the window natively, a press on its edge resizes it, and controls inside the region do not
// start a move. Xvfb has no window manager, so GDK carries out the move and resize itself.
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/shell/host.h"
#include "x_input.h"  // last: the X11 macros (None, Bool, Status) clash with the headers above

namespace tw::shell::testing {
namespace {

std::pair<int, int> window_position() {
    int x = 0, y = 0;
    gdk_window_get_root_origin(gtk_widget_get_window(GTK_WIDGET(host::main_window())), &x, &y);
    return {x, y};
}

std::pair<int, int> window_size() {
    int w = 0, h = 0;
    gtk_window_get_size(host::main_window(), &w, &h);
    return {w, h};
}

class FrameTest : public OwnDisplayTest {};

TEST_F(FrameTest, pressing_on_the_drag_region_moves_the_window) {
    run([&] {
        auto pointer = Pointer::of_view();
        auto before = window_position();
        pointer.move_to(300, 20);
        pointer.button(true);
        pointer.move_by_root(60, 40);
        pointer.button(false);
        auto after = window_position();
        EXPECT_EQ(after.first - before.first, 60);
        EXPECT_EQ(after.second - before.second, 40);
    });
}

TEST_F(FrameTest, pressing_on_a_control_inside_the_drag_region_does_not_move_the_window) {
    run([&] {
        auto button = page_call("const r = document.getElementById('close').getBoundingClientRect();"
                                "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
        ASSERT_TRUE(button.ok) << button.error;
        int x = button.value[0], y = button.value[1];
        auto pointer = Pointer::of_view();
        auto before = window_position();
        pointer.move_to(x, y);
        pointer.button(true);
        pointer.move_by_root(60, 40);
        pointer.button(false);
        EXPECT_EQ(window_position(), before);
    });
}

TEST_F(FrameTest, pressing_outside_the_drag_region_does_not_move_the_window) {
    run([&] {
        auto pointer = Pointer::of_view();
        auto before = window_position();
        pointer.move_to(300, 400);
        pointer.button(true);
        pointer.move_by_root(60, 40);
        pointer.button(false);
        EXPECT_EQ(window_position(), before);
    });
}

TEST_F(FrameTest, pressing_on_the_right_edge_resizes_the_window) {
    run([&] {
        auto pointer = Pointer::of_view();
        auto [width, height] = window_size();
        int edge_x = width - 2, mid_y = height / 2;
        pointer.move_to(edge_x, mid_y);
        pointer.button(true);
        pointer.move_by_root(-100, 0);
        pointer.button(false);
        auto after = window_size();
        EXPECT_EQ(after.first, width - 100);
        EXPECT_EQ(after.second, height);
    });
}

}  // namespace
}  // namespace tw::shell::testing
