#include "platform/shell/shell.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include <sys/random.h>
#include <sys/stat.h>

#include "platform/shell/host.h"
#include "platform/process/process.h"
#include "platform/shell/memory_pressure.h"
#include "platform/shell/web_painting.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/endpoints/endpoints.h"
#include "platform/shell/page_script.h"
#include "platform/shell/policy.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/theme.h"

namespace tw::shell {

namespace detail {

namespace {
Shell* g_current = nullptr;
}

Shell* current() { return g_current; }
void set_current(Shell* shell) { g_current = shell; }

bool view_shows_app_page(Shell& shell) {
    // After its web process ended, the view keeps the old page's address but shows nothing.
    if (shell.recovery.page_gone) return false;
    const char* uri = shell.view ? webkit_web_view_get_uri(shell.view) : nullptr;
    return uri && is_app_url(uri);
}

}  // namespace detail

namespace {

using detail::Shell;

const app::WindowConfig* find_main_window(const app::AppContext& context) {
    for (const auto& window : context.windows)
        if (window.label == "main") return &window;
    return context.windows.empty() ? nullptr : &context.windows.front();
}

void register_schemes(Shell& shell) {
    webkit_web_context_register_uri_scheme(
        shell.web_context, std::string(kAppScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            detail::serve_asset(*static_cast<Shell*>(data), request);
        },
        &shell, nullptr);
    webkit_web_context_register_uri_scheme(
        shell.web_context, std::string(kBridgeScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            detail::serve_bridge(*static_cast<Shell*>(data), request);
        },
        &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
    for (auto scheme : {kAppScheme, kBridgeScheme}) {
        std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
}

// 128 bits from the kernel's random source, as hex; empty only if none can be had, and an
// empty key is refused by the message handler.
std::string random_key() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key.push_back(kHex[b >> 4]);
        key.push_back(kHex[b & 0x0f]);
    }
    return key;
}

void add_page_script(Shell& shell) {
    // Only the application's own pages get the bridge object and the other page helpers; the
    // message handlers check the page again on every message.
    std::string allow = std::string(kAppOrigin) + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    shell.message_key = random_key();
    std::map<std::string, std::string> handed = endpoints::page_overrides();
#ifdef TARNWICK_AUTOMATION
    // Test builds: a shorter time bound for the page's own remote requests, so a test of a
    // silent service takes seconds. The page accepts digits only.
    if (const char* bound = std::getenv("TARNWICK_TEST_REQUEST_BOUND_MS"); bound != nullptr && bound[0] != '\0') {
        handed["REQUEST_BOUND_MS"] = bound;
    }
#endif
    std::string source = page_script(shell.window_config->label, handed, shell.message_key);
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(shell.content_manager, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(shell.content_manager,
                                                                           kBridgeHandler, nullptr);
    g_signal_connect(shell.content_manager,
                     (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(detail::on_bridge_message), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(shell.content_manager,
                                                                           kWindowHandler, nullptr);
    g_signal_connect(shell.content_manager,
                     (std::string("script-message-with-reply-received::") + kWindowHandler).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                         detail::on_window_message(manager, message, data);
                         webkit_script_message_reply_return_value(
                             reply, jsc_value_new_null(jsc_value_get_context(message)));
                         return TRUE;
                     }),
                     &shell);
}

#ifdef TARNWICK_AUTOMATION
// WebKitWebDriver starts the browser binary with the address of its inspector server in
// WEBKIT_INSPECTOR_SERVER (older drivers also passed "--automation"); the view must be created
// as controlled by automation then, or the session cannot use it.
bool started_by_webdriver() {
    if (const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER"); server && *server) return true;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (all.compare(start, end - start, "--automation") == 0) return true;
        start = end + 1;
    }
    return false;
}

void allow_automation(Shell& shell) {
    webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
    g_signal_connect(
        shell.web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
            auto* shell = static_cast<Shell*>(data);
            WebKitApplicationInfo* info = webkit_application_info_new();
            webkit_application_info_set_name(info, "tarnwick_launcher");
            webkit_application_info_set_version(info, 0, 1, 0);
            webkit_automation_session_set_application_info(session, info);
            webkit_application_info_unref(info);
            // The session asks for a browsing context: it gets the one window there is.
            g_signal_connect(session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                 return static_cast<Shell*>(data)->view;
                             }),
                             shell);
        }),
        &shell);
}
#endif

// The interface's backdrop colour (#08080a). The window and the web view show it until the
// page paints, so no light frame of the desktop's theme flashes up at start-up.
constexpr GdkRGBA kBackdrop{8 / 255.0, 8 / 255.0, 10 / 255.0, 1.0};
constexpr const char* kBackdropCss = "window { background-color: #08080a; }";

void paint_backdrop(Shell& shell) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kBackdropCss, -1, nullptr);
    // Above the theme's own rules, for this window only.
    gtk_style_context_add_provider(gtk_widget_get_style_context(shell.window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    webkit_web_view_set_background_color(shell.view, &kBackdrop);
}

void apply_window_config(Shell& shell) {
    const auto& config = *shell.window_config;
    GtkWindow* window = GTK_WINDOW(shell.window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = config.min_width;
        geometry.min_height = config.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, config.focus);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    gtk_window_set_keep_above(window, config.always_on_top);

    const auto& rgba = shell.context->default_icon_rgba;
    int w = shell.context->default_icon_width, h = shell.context->default_icon_height;
    if (w > 0 && h > 0 && rgba.size() == static_cast<size_t>(w) * h * 4) {
        GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
        GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, w, h, w * 4);
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
        g_bytes_unref(bytes);
    }
}

// WebKit's helper processes keep the private file mask they started with; the launcher's own
// files (instances, game cache) are created with the user's usual mask again.
void restore_umask(Shell& shell) {
    if (!shell.umask_private) return;
    umask(shell.saved_umask);
    shell.umask_private = false;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        detail::forget_listeners(shell);
        shell.recovery.page_gone = false;
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Normally restored once the network process answered; a failed start must not leave
    // the launcher's own files private.
    restore_umask(shell);
    if (shell.loaded_once) return;
    shell.loaded_once = true;
    if (shell.options.on_loaded)
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* shell = static_cast<Shell*>(data);
                if (detail::current() == shell && shell->options.on_loaded) shell->options.on_loaded();
                return G_SOURCE_REMOVE;
            },
            &shell, nullptr);
}

void start_network_process(Shell& shell) {
    // Asking for the stored data starts WebKit's network process now, while the private
    // file mask is in force; it writes local storage, cookies and caches.
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(shell.web_context);
    webkit_website_data_manager_fetch(
        manager, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GList* items = webkit_website_data_manager_fetch_finish(
                WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
            g_list_free_full(items, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            // The network process has answered, so it runs with the private mask.
            auto* shell = static_cast<Shell*>(data);
            if (detail::current() == shell) restore_umask(*shell);
        },
        &shell);
}

WebKitSettings* make_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, TRUE);
    webkit_settings_set_enable_html5_database(settings, TRUE);
#ifdef TARNWICK_AUTOMATION
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
    return settings;
}

}  // namespace

Result<int> run_application(const app::AppContext& context, RunOptions options) {
    if (detail::current()) return fail("the shell is already running");
    if (!context.assets) return fail("the application context holds no embedded assets");
    const app::WindowConfig* window_config = find_main_window(context);
    if (!window_config) return fail("the application configuration lists no window");
    // The desktop matches a running window with its desktop entry by these names (WM_CLASS
    // under X11, the application id under Wayland), and finds the installed icon by the same.
    if (!context.identifier.empty()) {
        g_set_prgname(context.identifier.c_str());
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return fail(std::string("cannot open display: ") + (display && *display ? display : "(DISPLAY is not set)"));
    }
    // NB: GDK derives the class from the program name (capitalised) while it initialises, so
    // the class is set after it.
    if (!context.identifier.empty()) {
        gdk_set_program_class(context.identifier.c_str());
        gtk_window_set_default_icon_name(context.identifier.c_str());
    }
    detail::WebData web_data = detail::prepare_web_data();

    Shell shell;
    shell.context = &context;
    shell.window_config = window_config;
    shell.options = std::move(options);
    shell.web_data_dir = web_data.root.value_or(std::filesystem::path());
    shell.page_url = std::string(kAppOrigin) + "/" + window_config->page;
    // Only the first load carries what became of the stored data: a reload must not repeat it.
    const std::string notice = notice_query(web_data.notice);
    const std::string first_url = notice.empty() ? shell.page_url : shell.page_url + "?" + notice;

    // Everything WebKit's helper processes write (local storage holds the panel's token) is
    // for the user alone; they inherit this mask when they start.
    shell.saved_umask = umask(077);
    shell.umask_private = true;

    WebKitWebsiteDataManager* data_manager = nullptr;
    if (web_data.root) {
        std::string data_base = (*web_data.root / "data").string();
        std::string cache_base = (*web_data.root / "cache").string();
        data_manager = webkit_website_data_manager_new("base-data-directory", data_base.c_str(),
                                                       "base-cache-directory", cache_base.c_str(), nullptr);
    } else {
        // The window still opens: its storage lives in memory for this run, and the page says so.
        data_manager = webkit_website_data_manager_new_ephemeral();
    }
    const WebMemoryPressure bound = web_memory_pressure(sysinfo::memory().total_bytes);
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, bound.limit_mib);
    // NB: the engine refuses a conservative threshold at or above the strict one, so the
    // strict one goes first.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, bound.strict);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, bound.conservative);
    // NB: and the kill after both, since it must lie above the strict threshold.
    webkit_memory_pressure_settings_set_kill_threshold(pressure, bound.kill);
    shell.web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data_manager);
    webkit_web_context_set_cache_model(shell.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_schemes(shell);

    bool automation = false;
#ifdef TARNWICK_AUTOMATION
    allow_automation(shell);
    automation = started_by_webdriver();
#endif

    shell.content_manager = webkit_user_content_manager_new();
    add_page_script(shell);

    WebKitSettings* settings = make_settings();
    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                              "user-content-manager", shell.content_manager,
                                              "settings", settings, "is-controlled-by-automation",
                                              automation, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(shell.view);

    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    apply_window_config(shell);
    paint_backdrop(shell);
    detail::build_window_content(shell);

    g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* shell = static_cast<Shell*>(data);
                         shell->window = nullptr;
                         gtk_main_quit();
                     }),
                     &shell);
    // window.close() from the page, or the automation session ending.
    g_signal_connect(shell.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto* shell = static_cast<Shell*>(data);
                         if (shell->window) gtk_widget_destroy(shell->window);
                     }),
                     &shell);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(detail::on_decide_policy), &shell);
    g_signal_connect(shell.view, "create", G_CALLBACK(detail::on_create_web_view), &shell);
    g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
    detail::watch_web_process(shell);
    detail::connect_window_frame(shell);
    detail::rest_caret_when_idle(shell);
    follow_desktop_theme();

    detail::set_current(&shell);
    detail::bind_events(&shell);

    start_network_process(shell);
    webkit_web_view_load_uri(shell.view, first_url.c_str());
    gtk_widget_show_all(shell.window);
    if (window_config->focus) gtk_window_present(GTK_WINDOW(shell.window));

    gtk_main();

    detail::bind_events(nullptr);
    detail::stop_watching_web_process(shell);
    detail::stop_caret_rest(shell);
    detail::set_current(nullptr);
    if (shell.umask_private) umask(shell.saved_umask);
    if (shell.window) gtk_widget_destroy(shell.window);
    if (shell.edge_cursor) g_object_unref(shell.edge_cursor);
    g_object_unref(shell.view);
    g_object_unref(shell.content_manager);
    g_object_unref(shell.web_context);
    // Let WebKit finish what the destroyed view left in the loop (its helper processes end).
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return shell.exit_status;
}

void prepare_helper_environment() {
    // A user's own tunables stand: they are left as they are, for every child.
    (void)process::set_for_helpers_only(kHelperMallocVariable, kHelperMallocTunables);
    choose_web_painting();
}

void quit() {
    auto* shell = detail::current();
    if (shell && shell->window) gtk_widget_destroy(shell->window);
}

namespace host {

GtkWindow* main_window() {
    auto* shell = detail::current();
    return shell && shell->window ? GTK_WINDOW(shell->window) : nullptr;
}

WebKitWebView* main_view() {
    auto* shell = detail::current();
    return shell ? shell->view : nullptr;
}

}  // namespace host

}  // namespace tw::shell
