// Real input for the window tests under Xvfb, through the XTest extension: the X server
// delivers it like a mouse and a keyboard. Include it last: the X11 macros (None, Bool,
// Status) clash with other headers.
#pragma once

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/shell/host.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace tw::shell::testing {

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
    // One key pressed and let go; without a window manager the keyboard follows the pointer,
    // so the key goes to the window under it.
    void key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        spin_for(200);
    }
};


// Tests that move the real pointer or press keys get an X server of their own when this process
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

// A window test on a display of its own, with the shell's test assets in a fresh home.
class OwnDisplayTest : public ::testing::Test {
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

}  // namespace tw::shell::testing
