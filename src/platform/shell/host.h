// The running shell's GTK objects, for tests and tools that drive the real window from the
// main thread (size checks, scripts evaluated in the page). Back-end modules never use this.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tw::shell::host {

// The window "main" and its web view while the shell runs; null otherwise. Main thread only.
GtkWindow* main_window();
WebKitWebView* main_view();

}  // namespace tw::shell::host
