/* Baseline for the window benchmarks: the smallest WebKitGTK program that opens one window
 * with one page and lets WebDriver drive it, built and measured the same way as the launcher.
 *   bare_webview [address]   (the page at the address, else a one-line page) */
#include <stdlib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view;

static WebKitWebView* create_web_view(WebKitAutomationSession* session, gpointer data) { return view; }

static void automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view), NULL);
}

static void close_view(WebKitWebView* v, GtkWidget* window) { gtk_widget_destroy(window); }

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), NULL);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                        getenv("WEBKIT_INSPECTOR_SERVER") != NULL, NULL));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1460, 920);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(view, "close", G_CALLBACK(close_view), window);
    if (argc > 1)
        webkit_web_view_load_uri(view, argv[1]);
    else
        webkit_web_view_load_html(view, "<!doctype html><title>baseline</title><p>baseline</p>", "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
