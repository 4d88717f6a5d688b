// The text caret blinks only for a while after the user's last key, click or return to the
// window, and then stays still, as the desktop's own entries do after
// gtk-cursor-blink-timeout. WebKit follows changes of the cursor settings at once but has no
// such timeout; and where the web view composites in software every blink recomposites the
// whole window, which under a blurred layer costs more than a core. So the shell sets the
// desktop's blinking at each interaction and a still caret once the timeout has passed.
//
// A still caret is not gtk-cursor-blink off: once a rendering update finds WebKit's shown
// caret with blinking off, it arms a zero-delay timer that asks for the next rendering
// update, which arms it again, so a repaint after the field took the focus (a dialog
// growing in, a hover, a toast) keeps the web process updating at the display's rate for as
// long as the field keeps the focus. A caret whose blink takes days wakes nothing.
#include "platform/shell/shell_internal.h"

namespace tw::shell::detail {

namespace {

// GTK's own default; a desktop that asks for longer still gets a caret that rests.
constexpr int kLongestBlinkSeconds = 10;
// The blink cycle of a still caret: WebKit shows it for half of it, four days. GTK's own
// entries scale the cycle by up to three, which stays in range.
constexpr int kStillBlinkTime = G_MAXINT / 3;

// WebKit stops the blink in whatever phase it is in, which may be the hidden one. A caret
// whose field turns read-only and back in a later frame starts anew, shown, and as a still
// caret it stays so. A key pressed in between gives the field back at once, before the key
// lands.
constexpr const char* kShowRestingCaret = R"JS((() => {
  const field = document.activeElement;
  if (!(field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)) return;
  if (field.selectionStart === null || field.readOnly || field.disabled) return;
  field.readOnly = true;
  const giveBack = () => {
    removeEventListener('keydown', giveBack, true);
    field.readOnly = false;
  };
  addEventListener('keydown', giveBack, true);
  requestAnimationFrame(() => requestAnimationFrame(giveBack));
})();)JS";

// The desktop's blinking, or a caret that stays as it is; a desktop that never blinks gets the
// still one too, since its own setting is the one that keeps WebKit busy.
void set_blink(const Shell& shell, bool on) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    const bool desktop = on && shell.caret.desktop_blinks;
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time",
                 desktop ? shell.caret.desktop_blink_time : kStillBlinkTime, nullptr);
}

gboolean on_rest(gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    shell.caret.timer = 0;
    shell.caret.blinking = false;
    set_blink(shell, false);
    if (shell.view && view_shows_app_page(shell))
        webkit_web_view_evaluate_javascript(shell.view, kShowRestingCaret, -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    return G_SOURCE_REMOVE;
}

void wake(Shell& shell) {
    if (!shell.caret.desktop_blinks) return;
    if (!shell.caret.blinking) {
        shell.caret.blinking = true;
        set_blink(shell, true);
    }
    if (shell.caret.timer) g_source_remove(shell.caret.timer);
    shell.caret.timer = g_timeout_add_seconds(static_cast<guint>(shell.caret.timeout_seconds), on_rest, &shell);
}

gboolean on_interaction(GtkWidget*, GdkEvent*, gpointer data) {
    wake(*static_cast<Shell*>(data));
    return FALSE;  // the event goes on to the page as before
}

}  // namespace

void rest_caret_when_idle(Shell& shell) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean blink = TRUE;
    gint time = 1200, timeout = kLongestBlinkSeconds;
    g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time, "gtk-cursor-blink-timeout",
                 &timeout, nullptr);
    shell.caret.desktop_blinks = blink;
    shell.caret.desktop_blink_time = time;
    shell.caret.timeout_seconds = timeout < 1 ? 1 : timeout > kLongestBlinkSeconds ? kLongestBlinkSeconds : timeout;
    shell.caret.blinking = false;
    // Nobody has typed yet: a field the page focuses by itself shows a still caret.
    set_blink(shell, false);
    GtkWidget* view = GTK_WIDGET(shell.view);
    gtk_widget_add_events(view, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_interaction), &shell);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_interaction), &shell);
    g_signal_connect(shell.window, "focus-in-event", G_CALLBACK(on_interaction), &shell);
}

void stop_caret_rest(Shell& shell) {
    if (shell.caret.timer) g_source_remove(shell.caret.timer);
    shell.caret.timer = 0;
    // The settings are the process's, not the window's: the desktop's own values come back.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-cursor-blink", shell.caret.desktop_blinks ? TRUE : FALSE, "gtk-cursor-blink-time",
                     shell.caret.desktop_blink_time, nullptr);
}

}  // namespace tw::shell::detail
