// The text caret under Xvfb: it blinks for the desktop's cursor-blink timeout after a real key
// reaches the window and then rests, shown and still, with its field still taking keys; a
// desktop that never blinks never gets a blinking caret; the desktop's setting comes back
// when the window closes.
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/shell/host.h"
#include "x_input.h"  // last: the X11 macros (None, Bool, Status) clash with the headers above

namespace tw::shell::testing {
namespace {

bool caret_blinks() {
    gboolean blink = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blink, nullptr);
    return blink;
}

// The desktop's cursor settings as the window finds them.
void desktop_cursor(bool blink, int timeout_seconds) {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", blink ? TRUE : FALSE, "gtk-cursor-blink-timeout",
                 timeout_seconds, nullptr);
}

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
    EXPECT_FALSE(caret_blinks());
}

}  // namespace
}  // namespace tw::shell::testing
