// What the parts of the shell share while it runs. Main thread only, unless a comment says
// otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include "platform/shell/recovery.h"
#include "platform/shell/shell.h"
#include "platform/shell/web_store.h"

namespace tw::shell::detail {

// The last press of a mouse button on the web view, kept for the native drag: the page's
// request to move the window arrives later, over a message, and GTK needs the press itself.
struct PressState {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
    bool held = false;
};

// The caret's blinking after the user's last interaction (caret.cpp).
struct CaretRest {
    bool desktop_blinks = true;  // the desktop's gtk-cursor-blink as the shell found it
    int desktop_blink_time = 1200;  // and its gtk-cursor-blink-time
    int timeout_seconds = 10;
    bool blinking = false;
    guint timer = 0;
};

// The web process's recent ends and the native page that stands in for the page when it keeps
// ending (web_process.cpp).
struct Recovery {
    EndHistory ends;
    WebProcessEnd last = WebProcessEnd::Crashed;
    // From an end until the next page commits: there is no page to deliver to or answer.
    bool page_gone = false;
    guint reload_source = 0;
    GtkWidget* stack = nullptr;  // the window's content: the web view or the native page
    GtkWidget* stopped_page = nullptr;
    GtkWidget* stopped_text = nullptr;
    GtkWidget* try_again = nullptr;
};

struct Shell {
    const app::AppContext* context = nullptr;
    const app::WindowConfig* window_config = nullptr;
    RunOptions options;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content_manager = nullptr;
    // Empty when the engine keeps nothing in this run.
    std::filesystem::path web_data_dir;
    std::string page_url;
    // Random per run; only the page script in the top frame of the application's own page
    // knows it, so a script message that carries it comes from there.
    std::string message_key;

    // Listener ids of the page, by id, with the event they listen to. Cleared when a new
    // page is committed: its table starts empty.
    std::map<std::int64_t, std::string> listeners;

    PressState press;
    CaretRest caret;
    Recovery recovery;
    GdkCursor* edge_cursor = nullptr;
    GdkWindowEdge cursor_edge{};

    mode_t saved_umask = 0;
    bool umask_private = false;
    bool loaded_once = false;
    int exit_status = 0;
};

// The running shell, or null. Main thread only.
Shell* current();
void set_current(Shell* shell);

// True when the view currently shows one of the application's own pages.
bool view_shows_app_page(Shell& shell);

// Asset scheme, bridge scheme and the fallback message handler.
void serve_asset(Shell& shell, WebKitURISchemeRequest* request);
void serve_bridge(Shell& shell, WebKitURISchemeRequest* request);
gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer shell);

// The shell's own commands, "<area>:<command>", already allowed by the permission check.
// Runs on the main thread and answers at once.
Result<nlohmann::ordered_json> run_builtin(Shell& shell, std::string_view area,
                                           std::string_view command, const nlohmann::json& args);

// The file:// address of a local path.
std::string file_uri(const std::filesystem::path& path);

// Hands a URL to the desktop (or to the test's hook) and says whether a program took it, none
// is set up for its kind, or the one that is could not be started (`detail` says why).
enum class Launched { Yes, NoHandler, Failed };
struct LaunchOutcome {
    Launched kind;
    std::string detail;
};
LaunchOutcome launch_with_desktop(Shell& shell, const std::string& uri);

// The same, as a status whose error text names the URL and the cause.
Status open_with_desktop(Shell& shell, const std::string& uri);

// Navigation and new-window policy.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer shell);
GtkWidget* on_create_web_view(WebKitWebView* view, WebKitNavigationAction* action, gpointer shell);

// Native move and resize of the undecorated window.
void connect_window_frame(Shell& shell);
void on_window_message(WebKitUserContentManager* manager, JSCValue* message, gpointer shell);

// The caret blinks for a while after each key, click or return to the window, then rests;
// stop_caret_rest ends that and gives the desktop's setting back.
void rest_caret_when_idle(Shell& shell);
void stop_caret_rest(Shell& shell);

// Event delivery: binds the process-wide sink to this shell, or unbinds it.
void bind_events(Shell* shell);
void forget_listeners(Shell& shell);
// The page went with its web process: an evaluation still out will never answer.
void restart_event_delivery();

// The window's content (the web view, and the native page for a web process that keeps
// ending), and the watch on the web process: an end reloads the page once, or shows the
// native page. stop_watching_web_process drops a reload still waiting.
void build_window_content(Shell& shell);
void watch_web_process(Shell& shell);
void stop_watching_web_process(Shell& shell);

// The web view's data folder, ready for the engine, and what the page is told of it.
struct WebData {
    // Null when the folder cannot be used in this run: the engine then keeps nothing.
    std::optional<std::filesystem::path> root;
    StoreNotice notice;
};

// Prepares the web view's data folder (created 0700, existing entries made owner-only, a link
// of the user's to a folder of theirs followed) and keeps its local storage sound. Never fails:
// a folder that cannot be used gives a run whose storage is not kept, and the notice says why.
WebData prepare_web_data();
void make_private(const std::filesystem::path& root);

}  // namespace tw::shell::detail
