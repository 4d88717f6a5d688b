// The undecorated window's frame: the interface's top bar moves the window natively, its
// edges resize it. This is the shell's own behaviour; the page's start-dragging command
// stays refused.
#include <string>

#include "platform/shell/shell_internal.h"

namespace tw::shell::detail {

namespace {

// Measured inward from the view's border, so the strip lies over the page: at a width of 1000, x
// below 6 is left and x from 994 is right.
constexpr double kEdgeWidth = 6;

// A missing window counts as fixed, which also keeps on_press() from starting a resize without
// one. A window that has no GdkWindow yet has no state flags and counts as free.
bool frame_is_fixed(Shell& shell) {
    if (!shell.window || !gtk_window_get_resizable(GTK_WINDOW(shell.window))) return true;
    GdkWindow* gdk = gtk_widget_get_window(shell.window);
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    return state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);
}

bool edge_at(Shell& shell, double x, double y, GdkWindowEdge& edge) {
    if (frame_is_fixed(shell)) return false;
    double width = gtk_widget_get_allocated_width(GTK_WIDGET(shell.view));
    double height = gtk_widget_get_allocated_height(GTK_WIDGET(shell.view));
    bool left = x < kEdgeWidth, right = x >= width - kEdgeWidth;
    bool top = y < kEdgeWidth, bottom = y >= height - kEdgeWidth;
    // Corners come first, since a corner point also lies on two plain edges. In a view of 1000 by
    // 700 the point (3, 698) is left and bottom, hence south-west.
    if (top && left) edge = GDK_WINDOW_EDGE_NORTH_WEST;
    else if (top && right) edge = GDK_WINDOW_EDGE_NORTH_EAST;
    else if (bottom && left) edge = GDK_WINDOW_EDGE_SOUTH_WEST;
    else if (bottom && right) edge = GDK_WINDOW_EDGE_SOUTH_EAST;
    else if (top) edge = GDK_WINDOW_EDGE_NORTH;
    else if (bottom) edge = GDK_WINDOW_EDGE_SOUTH;
    else if (left) edge = GDK_WINDOW_EDGE_WEST;
    else if (right) edge = GDK_WINDOW_EDGE_EAST;
    else return false;
    return true;
}

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    return "default";
}

// Stores the press because a drag request from the page reaches on_window_message() only after
// this handler has returned. The extra events GDK sends for double and triple clicks are ignored,
// as their plain presses were recorded already.
gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    shell.press = {event->button, event->x_root, event->y_root, event->time, true};
    GdkWindowEdge edge{};
    if (event->button == GDK_BUTTON_PRIMARY && edge_at(shell, event->x, event->y, edge)) {
        // The window system takes over the pointer for the resize and the release may not arrive
        // here, so the press is used up beforehand.
        shell.press.held = false;
        gtk_window_begin_resize_drag(GTK_WINDOW(shell.window), edge, event->button, static_cast<int>(event->x_root),
                                     static_cast<int>(event->y_root), event->time);
        return TRUE;  // the page never sees a press on the frame
    }
    return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data) {
    static_cast<Shell*>(data)->press.held = false;
    return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkWindowEdge edge{};
    // With the primary button down the pointer may be dragging something in the page, such as a
    // selection, so the edges do not claim the cursor.
    bool on_edge = !(event->state & GDK_BUTTON1_MASK) && edge_at(shell, event->x, event->y, edge);
    if (on_edge) {
        // The shell owns one cursor reference and renews it only when the edge changes. If no
        // cursor of that name exists, the pointer stays null and the next motion tries again.
        if (!shell.edge_cursor || shell.cursor_edge != edge) {
            if (shell.edge_cursor) g_object_unref(shell.edge_cursor);
            shell.edge_cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge));
            shell.cursor_edge = edge;
        }
        if (gdk) gdk_window_set_cursor(gdk, shell.edge_cursor);
        return TRUE;  // keep WebKit from replacing the resize cursor
    }
    // Runs once on leaving the edge: the null cursor ends the override, and clearing the pointer
    // keeps later motions from touching the page's own cursor.
    if (shell.edge_cursor) {
        if (gdk) gdk_window_set_cursor(gdk, nullptr);
        g_object_unref(shell.edge_cursor);
        shell.edge_cursor = nullptr;
    }
    return FALSE;
}

}  // namespace

// These handlers run before the view's own, so returning TRUE withholds an event from WebKit. They
// hold a plain pointer to the shell, which must outlive the connections.
void connect_window_frame(Shell& shell) {
    GtkWidget* view = GTK_WIDGET(shell.view);
    gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), &shell);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), &shell);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), &shell);
}

void on_window_message(WebKitUserContentManager*, JSCValue* message, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (!shell.window || !view_shows_app_page(shell) || !jsc_value_is_string(message)) return;
    gchar* text = jsc_value_to_string(message);
    std::string request = text ? text : "";
    g_free(text);
    GtkWindow* window = GTK_WINDOW(shell.window);
    if (request == "toggle-maximize") {
        if (!shell.window_config->maximizable || !gtk_window_get_resizable(window)) return;
        GdkWindow* gdk = gtk_widget_get_window(shell.window);
        // Before the window is realized there is no state to read, so the request maximizes.
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return;
    }
    if (request == "drag") {
        // Only while the primary button that pressed on the view is still down: the page
        // cannot move the window on its own.
        if (!shell.press.held || shell.press.button != GDK_BUTTON_PRIMARY) return;
        // One press allows one move, even if its release never reaches on_release().
        shell.press.held = false;
        gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, static_cast<int>(shell.press.x_root),
                                   static_cast<int>(shell.press.y_root), shell.press.time);
    }
}

}  // namespace tw::shell::detail
