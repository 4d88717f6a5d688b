// The text caret under Xvfb: it blinks for the desktop's cursor-blink timeout after a real key
// reaches the window and then rests, shown and still, with its field still taking keys; a
// resting caret asks for no frames, also after the page repainted around its field; a
// desktop that never blinks never gets a blinking caret; the desktop's settings come back
// when the window closes.
#include <dirent.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/shell/host.h"
#include "x_input.h"  // last: the X11 macros (None, Bool, Status) clash with the headers above

namespace tw::shell::testing {
namespace {

constexpr int kDesktopBlinkTime = 900;

struct CursorSettings {
    bool blink = false;
    int time = 0;
};

CursorSettings cursor_settings() {
    gboolean blink = FALSE;
    gint time = 0;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time, nullptr);
    return {blink != FALSE, time};
}

// Whether a caret changes phase while someone could be watching: within a minute.
bool caret_blinks() {
    auto now = cursor_settings();
    return now.blink && now.time < 60 * 1000;
}

// The desktop's cursor settings as the window finds them.
void desktop_cursor(bool blink, int timeout_seconds) {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", blink ? TRUE : FALSE, "gtk-cursor-blink-time",
                 kDesktopBlinkTime, "gtk-cursor-blink-timeout", timeout_seconds, nullptr);
}

// Context switches so far of WebKit's display-refresh thread in this process, which wakes at
// the display's rate while the page asks for frames and sleeps otherwise.
std::optional<long long> display_refresh_wakes() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return std::nullopt;
    std::optional<long long> wakes;
    while (dirent* task = readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::string name;
        std::getline(std::ifstream(dir + "/comm"), name);
        if (name != "VBlankMonitor") continue;
        std::ifstream status(dir + "/status");
        long long sum = 0;
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos) sum += std::stoll(line.substr(line.find(':') + 1));
        wakes = wakes.value_or(0) + sum;
    }
    closedir(tasks);
    return wakes;
}

// The page asks for no frames: the display-refresh thread stays asleep for half a second.
bool display_refresh_rests() {
    auto before = display_refresh_wakes();
    spin_for(500);
    return display_refresh_wakes() == before;
}

// A repaint around the focused field after it took the focus, as a dialog growing in does.
const char* kRepaint =
    "document.body.style.background = document.body.style.background ? '' : '#234';"
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
    "return document.activeElement === document.getElementById('field');";

// A focused text field in the page, given focus by script (no user input); answers its text
// and whether it is read-only.
const char* kField =
    "let f = document.getElementById('field');"
    "if (!f) { f = document.createElement('input'); f.id = 'field';"
    "  f.style.cssText = 'position:fixed;left:20px;top:80px;width:300px'; document.body.append(f); }"
    "f.focus();"
    "return {value: f.value, readOnly: f.readOnly, focused: document.activeElement === f};";

class CaretTest : public OwnDisplayTest {
protected:
    void SetUp() override {
        OwnDisplayTest::SetUp();
        gtk_init_check(nullptr, nullptr);
    }
    void TearDown() override { desktop_cursor(true, 10); }
};

TEST_F(CaretTest, the_caret_blinks_after_a_key_then_rests_and_its_field_still_takes_keys) {
    ASSERT_TRUE(gdk_display_get_default()) << "no display";
    desktop_cursor(true, 1);
    run([&] {
        auto pointer = Pointer::of_view();
        pointer.move_to(100, 90);  // the keyboard follows the pointer without a window manager
        // The window coming to the front woke the caret too; once it rests, a field that the
        // page focuses by itself does not wake it.
        ASSERT_TRUE(spin_until([] { return !caret_blinks(); }, 30));
        auto field = page_call(kField);
        ASSERT_TRUE(field.ok) << field.error;
        EXPECT_TRUE(field.value.value("focused", false)) << field.value.dump();
        EXPECT_FALSE(caret_blinks());

        pointer.key(XK_x);
        ASSERT_TRUE(spin_until([] { return caret_blinks(); }, 30)) << "a key wakes the caret";
        ASSERT_TRUE(spin_until([] { return !caret_blinks(); }, 30)) << "the caret rests after the timeout";
        // The step that shows the resting caret gives the field back.
        ASSERT_TRUE(spin_until([] { return page_call(kField).value.value("readOnly", true) == false; }, 30));

        pointer.key(XK_y);
        ASSERT_TRUE(spin_until([] { return caret_blinks(); }, 30));
        ASSERT_TRUE(spin_until([] { return page_call(kField).value.value("value", "") == "xy"; }, 30))
            << page_call(kField).value.dump();
    });
    EXPECT_TRUE(caret_blinks()) << "the desktop's setting is back once the window is gone";
    EXPECT_EQ(cursor_settings().time, kDesktopBlinkTime);
}

TEST_F(CaretTest, a_resting_caret_asks_for_no_frames_after_the_page_repainted_around_its_field) {
    ASSERT_TRUE(gdk_display_get_default()) << "no display";
    desktop_cursor(true, 1);
    run([&] {
        auto pointer = Pointer::of_view();
        pointer.move_to(100, 90);
        ASSERT_TRUE(spin_until([] { return !caret_blinks(); }, 30));
        ASSERT_TRUE(display_refresh_wakes().has_value()) << "no display-refresh thread to watch";
        ASSERT_TRUE(page_call(kField).value.value("focused", false));
        auto repaint = page_call(kRepaint);
        ASSERT_TRUE(repaint.ok && repaint.value == true) << repaint.error;
        EXPECT_TRUE(spin_until(display_refresh_rests, 30)) << "a field focused at rest keeps the page drawing";

        // The same once a key woke the caret and it came to rest again.
        pointer.key(XK_x);
        ASSERT_TRUE(spin_until([] { return caret_blinks(); }, 30));
        ASSERT_TRUE(spin_until([] { return !caret_blinks(); }, 30));
        ASSERT_TRUE(spin_until([] { return page_call(kField).value.value("readOnly", true) == false; }, 30));
        repaint = page_call(kRepaint);
        ASSERT_TRUE(repaint.ok && repaint.value == true) << repaint.error;
        EXPECT_TRUE(spin_until(display_refresh_rests, 30)) << "a caret come to rest keeps the page drawing";
    });
}

TEST_F(CaretTest, a_desktop_that_never_blinks_the_caret_gets_no_blinking_from_keys) {
    ASSERT_TRUE(gdk_display_get_default()) << "no display";
    desktop_cursor(false, 1);
    run([&] {
        ASSERT_TRUE(page_call(kField).ok);
        auto pointer = Pointer::of_view();
        pointer.move_to(100, 90);
        pointer.key(XK_x);
        ASSERT_TRUE(spin_until([] { return page_call(kField).value.value("value", "") == "x"; }, 30));
        EXPECT_FALSE(caret_blinks());
    });
    EXPECT_FALSE(cursor_settings().blink) << "the desktop's setting is back once the window is gone";
    EXPECT_EQ(cursor_settings().time, kDesktopBlinkTime);
}

}  // namespace
}  // namespace tw::shell::testing
