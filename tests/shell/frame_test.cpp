// The undecorated window's own frame under Xvfb: a press on the interface's drag region moves
// the window natively, a press on its edge resizes it, and controls inside the region do not
// start a move. Xvfb has no window manager, so GDK carries out the move and resize itself.
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "platform/shell/host.h"

// X11 headers last: their macros (None, Bool, Status) clash with the headers above.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace tw::shell::testing {
namespace {

// Real pointer input through the XTest extension: the X server delivers it like a mouse.
struct Pointer {
    GdkWindow* view_window;
    Display* display;

    static Pointer of_view() {
        return {gtk_widget_get_window(GTK_WIDGET(host::main_view())),
                gdk_x11_display_get_xdisplay(gdk_display_get_default())};
    }
    void move_to(int x, int y) {
        int rx = 0, ry = 0;
        gdk_window_get_root_coords(view_window, x, y, &rx, &ry);
        XTestFakeMotionEvent(display, -1, rx, ry, CurrentTime);
        XFlush(display);
        spin_for(200);
    }
    void move_by_root(int dx, int dy) {
        // In steps, as a hand would: the move follows each motion.
        for (int step = 1; step <= 4; ++step) {
            XTestFakeRelativeMotionEvent(display, dx / 4, dy / 4, CurrentTime);
            XFlush(display);
            spin_for(100);
        }
        spin_for(200);
    }
    void button(bool press) {
        XTestFakeButtonEvent(display, 1, press, CurrentTime);
        XFlush(display);
        spin_for(400);
    }
};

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

// These tests move the real pointer, so they get an X server of their own when this process
// has not opened a display yet (ctest runs each test in its own process, possibly in parallel
// with other window tests on the shared display). The server lives until the process ends.
class PrivateDisplay {
public:
    static void ensure() {
        static PrivateDisplay display;
    }

private:
    PrivateDisplay() {
        if (gdk_display_get_default()) return;  // GTK already runs on the shared display
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd_text = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1600x1000x24",
                              "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            close(fds[0]);
            return;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~PrivateDisplay() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t m_pid = -1;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { PrivateDisplay::ensure(); }

    TempHome home;
    TestAssets assets{default_test_files()};
    app::AppContext context = app::inner(assets.table());

    void run(const std::function<void()>& body) {
        auto result = run_shell(context, RunOptions{}, body);
        ASSERT_TRUE(result.ok()) << result.error();
    }
};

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
