// The text caret blinks only for a while after the user's last key, click or return to the
// window, and then stays still, as the desktop's own entries do after
// gtk-cursor-blink-timeout. WebKit follows changes of gtk-cursor-blink at once but has no such
// timeout; and where the web view composites in software every blink recomposites the
// whole window, which under a blurred layer costs more than a core. So the shell turns the
// setting on at each interaction and off again once the timeout has passed.
#include "platform/shell/shell_internal.h"

namespace tw::shell::detail {

namespace {

// GTK's own default; a desktop that asks for longer still gets a caret that rests.
constexpr int kLongestBlinkSeconds = 10;

// WebKit stops the blink in whatever phase it is in, which may be the hidden one. A caret
// whose field turns read-only and back in a later frame starts anew, shown, and with blinking
// off it stays so. A key pressed in between gives the field back at once, before the key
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

void set_blink(bool on) {
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-cursor-blink", on ? TRUE : FALSE, nullptr);
}

gboolean on_rest(gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    shell.caret.timer = 0;
    shell.caret.blinking = false;
    set_blink(false);
    if (shell.view && view_shows_app_page(shell))
        webkit_web_view_evaluate_javascript(shell.view, kShowRestingCaret, -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    return G_SOURCE_REMOVE;
}

void wake(Shell& shell) {
    if (!shell.caret.desktop_blinks) return;
    if (!shell.caret.blinking) {
        shell.caret.blinking = true;
        set_blink(true);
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
    gint timeout = kLongestBlinkSeconds;
    g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-timeout", &timeout, nullptr);
    shell.caret.desktop_blinks = blink;
    shell.caret.timeout_seconds = timeout < 1 ? 1 : timeout > kLongestBlinkSeconds ? kLongestBlinkSeconds : timeout;
    shell.caret.blinking = false;
    // Nobody has typed yet: a field the page focuses by itself shows a still caret.
    if (blink) set_blink(false);
    GtkWidget* view = GTK_WIDGET(shell.view);
    gtk_widget_add_events(view, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_interaction), &shell);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_interaction), &shell);
    g_signal_connect(shell.window, "focus-in-event", G_CALLBACK(on_interaction), &shell);
}

void stop_caret_rest(Shell& shell) {
    if (shell.caret.timer) g_source_remove(shell.caret.timer);
    shell.caret.timer = 0;
    // The setting is the process's, not the window's: the desktop's own value comes back.
    if (shell.caret.desktop_blinks) set_blink(true);
}

}  // namespace tw::shell::detail
