// When the web engine's web process ends under the window (a crash, the engine's memory kill,
// the system's out-of-memory killer), the view is left blank and starts no new process by
// itself. The shell loads the page again with the reason, and the page restores the user's
// tab and picks up the running games and installs from the back end. When the process keeps
// ending, a native page (GTK only, so it needs no web process at all) says so and offers to
// try again, instead of reloading for ever. The back end is never touched by any of this.
#include <string>

#include "platform/shell/recovery.h"
#include "platform/shell/shell_internal.h"

namespace tw::shell::detail {

namespace {

constexpr const char* kStoppedPageName = "web-process-stopped";

// The native page in the interface's colours: its backdrop, light text, the accent on the
// button that brings the window back.
constexpr const char* kStoppedPageCss =
    "#web-process-stopped { background-color: #08080a; color: #e4e4e7; }"
    "#web-process-stopped .stopped-title { font-size: 20px; font-weight: bold; }"
    "#web-process-stopped .stopped-text { color: #a1a1aa; }";

WebProcessEnd end_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return WebProcessEnd::ExceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return WebProcessEnd::EndedOnRequest;
        case WEBKIT_WEB_PROCESS_CRASHED: break;
    }
    return WebProcessEnd::Crashed;
}

std::string stopped_text(WebProcessEnd last) {
    return "The window's web process " + std::string(end_in_words(last)) + ", " +
           std::to_string(kEndsBeforeGivingUp) + " times within a minute, so the launcher stopped bringing it back. " +
           "Games and installs keep running while this window stays open.";
}

void load_restored_page(Shell& shell) {
    webkit_web_view_load_uri(shell.view, restore_url(shell.page_url, shell.recovery.last).c_str());
}

void show_view(Shell& shell) {
    gtk_stack_set_visible_child(GTK_STACK(shell.recovery.stack), GTK_WIDGET(shell.view));
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

void show_stopped_page(Shell& shell) {
    auto& recovery = shell.recovery;
    gtk_label_set_text(GTK_LABEL(recovery.stopped_text), stopped_text(recovery.last).c_str());
    gtk_stack_set_visible_child(GTK_STACK(recovery.stack), recovery.stopped_page);
    gtk_widget_grab_focus(recovery.try_again);
}

void on_try_again(GtkButton*, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // The user asked: the count starts afresh, and three more ends bring this page back.
    shell.recovery.ends.clear();
    show_view(shell);
    load_restored_page(shell);
}

// The page is undecorated and draws its own title bar; on the native page its background
// moves the window, and Close ends the launcher (the games run on).
gboolean on_stopped_page_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY || !shell.window) return FALSE;
    gtk_window_begin_move_drag(GTK_WINDOW(shell.window), static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

// For this window only: the provider is given to each widget it styles.
void add_css(GtkWidget* widget, GtkCssProvider* css) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWidget* label_with_class(const char* text, const char* style_class, GtkCssProvider* css) {
    GtkWidget* label = gtk_label_new(text);
    add_css(label, css);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
    return label;
}

GtkWidget* build_stopped_page(Shell& shell) {
    GtkWidget* page = gtk_event_box_new();
    gtk_widget_set_name(page, kStoppedPageName);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStoppedPageCss, -1, nullptr);
    add_css(page, css);
    g_signal_connect(page, "button-press-event", G_CALLBACK(on_stopped_page_press), &shell);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(page), column);

    gtk_box_pack_start(GTK_BOX(column), label_with_class("The window keeps stopping", "stopped-title", css), FALSE, FALSE, 0);
    shell.recovery.stopped_text = label_with_class("", "stopped-text", css);
    gtk_box_pack_start(GTK_BOX(column), shell.recovery.stopped_text, FALSE, FALSE, 0);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
    GtkWidget* try_again = gtk_button_new_with_label("Try again");
    gtk_style_context_add_class(gtk_widget_get_style_context(try_again), "suggested-action");
    g_signal_connect(try_again, "clicked", G_CALLBACK(on_try_again), &shell);
    GtkWidget* close = gtk_button_new_with_label("Close");
    g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { quit(); }), nullptr);
    gtk_box_pack_start(GTK_BOX(buttons), try_again, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), close, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
    shell.recovery.try_again = try_again;
    g_object_unref(css);
    return page;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // The window is closing: nothing to bring back.
    if (!shell.window) return;
    auto& recovery = shell.recovery;
    recovery.last = end_of(reason);
    recovery.page_gone = true;
    forget_listeners(shell);
    restart_event_delivery();
    if (recovery.ends.note_end(EndHistory::Clock::now())) {
        if (recovery.reload_source) g_source_remove(recovery.reload_source);
        recovery.reload_source = 0;
        show_stopped_page(shell);
        return;
    }
    // Loaded from the main loop, not inside the engine's own signal.
    if (recovery.reload_source) return;
    recovery.reload_source = g_idle_add(
        [](gpointer data) -> gboolean {
            auto& shell = *static_cast<Shell*>(data);
            shell.recovery.reload_source = 0;
            if (shell.window) load_restored_page(shell);
            return G_SOURCE_REMOVE;
        },
        &shell);
}

}  // namespace

void build_window_content(Shell& shell) {
    auto& recovery = shell.recovery;
    recovery.stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(recovery.stack), GTK_STACK_TRANSITION_TYPE_NONE);
    gtk_container_add(GTK_CONTAINER(recovery.stack), GTK_WIDGET(shell.view));
    recovery.stopped_page = build_stopped_page(shell);
    gtk_container_add(GTK_CONTAINER(recovery.stack), recovery.stopped_page);
    gtk_container_add(GTK_CONTAINER(shell.window), recovery.stack);
}

void watch_web_process(Shell& shell) {
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
}

void stop_watching_web_process(Shell& shell) {
    if (shell.recovery.reload_source) g_source_remove(shell.recovery.reload_source);
    shell.recovery.reload_source = 0;
    if (shell.view) g_signal_handlers_disconnect_by_func(shell.view, reinterpret_cast<gpointer>(on_web_process_terminated), &shell);
}

}  // namespace tw::shell::detail
