// Bodies of the shell's own commands that the interface uses, "<area>:<command>". The
// permission check has already passed when these run (main thread).
#include <filesystem>
#include <string>

#include <gio/gio.h>

#include "platform/dirs/dirs.h"
#include "platform/process/process.h"
#include "platform/shell/policy.h"
#include "platform/shell/shell_internal.h"

namespace tw::shell::detail {

namespace {

using Json = nlohmann::ordered_json;
using Args = nlohmann::json;

// Returns a copy of the string under key, or a failure naming the command and the key, such as
// "event:listen: missing string argument `event`". The tests run in this order because indexing a
// const value by an absent key is undefined. An empty string passes. After a success the caller
// also knows that args is an object.
Result<std::string> string_arg(const Args& args, const char* key, std::string_view command) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string())
        return fail(std::string(command) + ": missing string argument `" + key + "`");
    return args[key].get<std::string>();
}

// The window a window command names: only "main" exists; no label means the caller's own.
Status check_window_label(Shell& shell, const Args& args) {
    // A payload that is not an object and a null label both count as no label.
    if (!args.is_object() || !args.contains("label") || args["label"].is_null()) return ok_status();
    if (!args["label"].is_string()) return fail("window label must be a string");
    auto label = args["label"].get<std::string>();
    if (label != shell.window_config->label) return fail("window not found: " + label);
    return ok_status();
}

// The GdkWindow exists only once the widget is realized. Before that the result has no bit set, so
// each state test made on it reads false.
GdkWindowState window_state(Shell& shell) {
    GdkWindow* gdk = shell.window ? gtk_widget_get_window(shell.window) : nullptr;
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// The fallback of 1 leaves sizes unchanged when they are multiplied by it.
int scale_factor(Shell& shell) { return shell.window ? gtk_widget_get_scale_factor(shell.window) : 1; }

// GTK measures in logical pixels, and the page gets device pixels: 800 by 600 at scale 2 is sent
// as 1600 by 1200.
Json size_json(int width, int height, int scale) {
    return Json{{"width", width * scale}, {"height", height * scale}};
}

// A null monitor becomes JSON null, so callers can pass on what GDK returns without a test. The
// factor used is the monitor's own, which can differ from the window's when several monitors are
// attached.
Json monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Json{{"name", model ? Json(model) : Json(nullptr)},
                {"size", size_json(area.width, area.height, scale)},
                {"position", Json{{"x", area.x * scale}, {"y", area.y * scale}}},
                {"scaleFactor", scale}};
}

// The label and the window are checked before the command name is compared, so each branch below
// can use the window. State and scale are read once here and describe the moment the call came in.
// A name that matches no branch reaches the failure at the end.
Result<Json> window_command(Shell& shell, std::string_view command, const Args& args) {
    TW_CHECK(check_window_label(shell, args));
    if (!shell.window) return fail("window not found: " + shell.window_config->label);
    GtkWindow* window = GTK_WINDOW(shell.window);
    GdkWindowState state = window_state(shell);
    int scale = scale_factor(shell);

    if (command == "minimize") {
        gtk_window_iconify(window);
        return Json(nullptr);
    }
    if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
        // The choice rests on the state read above. GTK only passes the request to the window
        // manager, so the reply does not confirm that the window has changed.
        if (state & GDK_WINDOW_STATE_MAXIMIZED)
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return Json(nullptr);
    }
    if (command == "close") {
        // Closing the only window ends the application once this reply has gone out.
        g_idle_add([](gpointer) -> gboolean {
            // The bridge answers on this same thread as soon as the command returns, and the idle
            // source runs on a later turn of the loop. Calling quit() directly would put it ahead
            // of the reply.
            quit();
            return G_SOURCE_REMOVE;
        }, nullptr);
        return Json(nullptr);
    }
    // A list with one element, since there is a single window.
    if (command == "get_all_windows") return Json::array({shell.window_config->label});
    // The mask leaves the flag's own bit, not 1, and gboolean is an int. The casts to bool here
    // and below make the page receive true or false instead of a number.
    if (command == "is_maximized") return Json(bool(state & GDK_WINDOW_STATE_MAXIMIZED));
    if (command == "is_minimized") return Json(bool(state & GDK_WINDOW_STATE_ICONIFIED));
    if (command == "is_fullscreen") return Json(bool(state & GDK_WINDOW_STATE_FULLSCREEN));
    if (command == "is_focused") return Json(bool(gtk_window_is_active(window)));
    if (command == "is_decorated") return Json(bool(gtk_window_get_decorated(window)));
    if (command == "is_resizable") return Json(bool(gtk_window_get_resizable(window)));
    // This and the next answer come from the configuration, not from the live window.
    if (command == "is_maximizable") return Json(shell.window_config->maximizable);
    if (command == "is_minimizable") return Json(shell.window_config->minimizable);
    if (command == "is_closable") return Json(bool(gtk_window_get_deletable(window)));
    if (command == "is_visible") return Json(bool(gtk_widget_is_visible(shell.window)));
    if (command == "is_enabled") return Json(bool(gtk_widget_is_sensitive(shell.window)));
    if (command == "is_always_on_top") return Json(bool(state & GDK_WINDOW_STATE_ABOVE));
    if (command == "title") {
        // A window without a title gives null, which must not reach the JSON string constructor.
        const char* title = gtk_window_get_title(window);
        return Json(title ? title : "");
    }
    if (command == "scale_factor") return Json(scale);
    if (command == "theme") {
        // g_object_get writes through an untyped pointer, so the variable has to be a gboolean; a
        // bool is smaller and would be overrun.
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return Json(dark ? "dark" : "light");
    }
    // Measures the web view's allocation, not the window around it.
    if (command == "inner_size") {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(GTK_WIDGET(shell.view), &allocation);
        return size_json(allocation.width, allocation.height, scale);
    }
    if (command == "outer_size") {
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        return size_json(width, height, scale);
    }
    if (command == "inner_position" || command == "outer_position") {
        int x = 0, y = 0;
        gtk_window_get_position(window, &x, &y);
        return Json{{"x", x * scale}, {"y", y * scale}};
    }
    if (command == "current_monitor") {
        // A window that is not yet realized has no GdkWindow to look up a monitor for, so the
        // answer is null.
        GdkWindow* gdk = gtk_widget_get_window(shell.window);
        return gdk ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk)) : Json(nullptr);
    }
    if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
    if (command == "available_monitors") {
        // Starts as an explicit array so that a display without monitors gives [] and not null.
        Json list = Json::array();
        GdkDisplay* display = gdk_display_get_default();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        return list;
    }
    return fail("window:" + std::string(command) + " is not available in this launcher");
}

// Keeps the page's subscriptions in shell.listeners, keyed by the handler number the page chose,
// and passes emitted events to the event sink.
Result<Json> event_command(Shell& shell, std::string_view command, const Args& args) {
    if (command == "listen") {
        TW_TRY(event, string_arg(args, "event", "event:listen"));
        // string_arg has already turned away a payload that is not an object.
        if (!args.contains("handler") || !args["handler"].is_number_integer())
            return fail("event:listen: missing integer argument `handler`");
        // The handler number doubles as the event id: handler 7 is stored under 7 and returned as
        // 7, and unlisten with eventId 7 removes it. Listening again with the same number replaces
        // the event name stored there.
        auto id = args["handler"].get<std::int64_t>();
        shell.listeners[id] = event;
        return Json(id);
    }
    if (command == "unlisten") {
        // No string_arg call comes first here, so the object test is needed.
        if (!args.is_object() || !args.contains("eventId") || !args["eventId"].is_number_integer())
            return fail("event:unlisten: missing integer argument `eventId`");
        // Erasing an id that is not in the map does nothing, so a repeated unlisten still
        // succeeds.
        shell.listeners.erase(args["eventId"].get<std::int64_t>());
        return Json(nullptr);
    }
    if (command == "emit" || command == "emit_to") {
        TW_TRY(event, string_arg(args, "event", "event:emit"));
        // A missing payload is emitted as null. The conversion is needed because arguments arrive
        // as plain json and the sink is given the ordered kind.
        Json payload = args.contains("payload") ? Json(args["payload"]) : Json(nullptr);
        event_sink().emit(event, payload);
        return Json(nullptr);
    }
    return fail("event:" + std::string(command) + " is not available in this launcher");
}

Result<Json> app_command(Shell& shell, std::string_view command) {
    const auto& context = *shell.context;
    // An empty package name falls back to the product name.
    if (command == "name") return Json(context.package.name.empty() ? context.product_name : context.package.name);
    if (command == "version") return Json(context.version);
    if (command == "identifier") return Json(context.identifier);
    // These functions report the WebKitGTK library loaded at run time, not the headers the
    // launcher was built with.
    if (command == "shell_version")
        return Json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                    "." + std::to_string(webkit_get_micro_version()));
    if (command == "bundle_type") return Json(nullptr);
    if (command == "supports_multiple_windows") return Json(false);
    return fail("app:" + std::string(command) + " is not available in this launcher");
}

void show_items_or_folder(Shell& shell, const std::filesystem::path& item);

Result<Json> opener_command(Shell& shell, std::string_view command, const Args& args) {
    if (command == "open_url") {
        TW_TRY(url, string_arg(args, "url", "opener:open_url"));
        // A null `with` counts as absent. Another value is refused, not ignored, so the page is
        // not told that its chosen program was used.
        if (args.contains("with") && !args["with"].is_null())
            return fail("opener:open_url: opening with a named application is not supported");
        // The scope admits mailto:, tel:, http:// and https:// only; file: and javascript: never.
        auto scheme = url_scheme(url);
        // The fixed list and the configured scope must both agree, so a wider scope alone cannot
        // admit another scheme.
        bool scheme_ok = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
        if (!scheme_ok || !shell.context->permissions.url_in_opener_scope(url))
            return fail("opener:open_url: not allowed to open " + url);
        TW_CHECK(open_with_desktop(shell, url));
        return Json(nullptr);
    }
    if (command == "reveal_item_in_dir") {
        std::string path;
        // Takes `path`, or `paths` with exactly one string in it; `path` wins when both are
        // present, and a list of two fails.
        if (args.is_object() && args.contains("path") && args["path"].is_string())
            path = args["path"].get<std::string>();
        else if (args.is_object() && args.contains("paths") && args["paths"].is_array() && args["paths"].size() == 1 &&
                 args["paths"][0].is_string())
            path = args["paths"][0].get<std::string>();
        else
            return fail("opener:reveal_item_in_dir: missing string argument `path`");
        std::filesystem::path item(path);
        std::error_code ec;
        // A relative path would depend on the process's working directory. With the error code
        // passed in, a failed lookup reads as "does not exist" instead of throwing.
        if (!item.is_absolute() || !std::filesystem::exists(item, ec))
            return fail("opener:reveal_item_in_dir: no such item: " + path);
        // Revealing opens a folder with the desktop's handler: only the launcher's own folders,
        // like every other file:// the shell opens.
        const bool is_folder = std::filesystem::is_directory(item, ec);
        // A folder is checked itself, a file through its parent. With the data folder /data, the
        // file /data/logs/a.txt has /data/logs resolved and checked, and its file name is then put
        // back on the result.
        const auto folder = resolved_folder_under(is_folder ? item : item.parent_path(), dirs::launcher_data_dir());
        if (!folder) return fail("opener:reveal_item_in_dir: not allowed to reveal " + path);
        // Show what was checked, not a second resolution of the path the page gave.
        show_items_or_folder(shell, is_folder ? *folder : *folder / item.filename());
        return Json(nullptr);
    }
    return fail("opener:" + std::string(command) + " is not available in this launcher");
}


// The file manager's "show items" call selects the item in its folder; without one, the
// folder itself opens.
void show_items_or_folder(Shell& shell, const std::filesystem::path& item) {
    std::string folder_uri = file_uri(std::filesystem::is_directory(item) ? item : item.parent_path());
    // With an open_uri hook set, or no session bus address, the folder goes through
    // open_with_desktop and the bus is not used.
    if (shell.options.open_uri || !g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
        (void)open_with_desktop(shell, folder_uri);
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(item).c_str());
    // On the heap because the bus call finishes after this function has returned. The callback
    // frees it, or the branch below does when there is no bus.
    auto* fallback = new std::string(folder_uri);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        (void)open_with_desktop(shell, *fallback);
        delete fallback;
        // g_variant_new would have consumed the builder; on this path it is not reached, so the
        // builder is released by hand.
        g_variant_builder_clear(&uris);
        return;
    }
    // The argument type "(ass)" is a list of strings followed by one string. The call does not
    // block, and after 5000 milliseconds without an answer it ends as an error.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* fallback = static_cast<std::string*>(data);
            // A null reply covers each way the call can fail, such as no file manager offering
            // this service or the timeout, and leads to opening the folder. The shell is fetched
            // anew through current() because it may be gone by then; in that case nothing opens.
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (reply)
                g_variant_unref(reply);
            else if (auto* shell = current())
                (void)open_with_desktop(*shell, *fallback);
            delete fallback;
        },
        fallback);
    // The call in progress holds its own reference to the connection.
    g_object_unref(bus);
}

// Why a folder did not open, as the one sentence the page shows, with the folder after it so
// that the user can find it by hand: its plain path, never its file:// address.
std::string folder_failure(std::string_view sentence, const std::string& path) {
    return std::string(sentence) + ": " + path;
}

// Opens one of the launcher's own folders (an instance, the instances root) with the
// desktop's default handler for folders. The page names it by path, so the path is checked
// as untrusted: absolute, no "..", a folder, and inside the data folder once every link in it
// is resolved. What opens is the resolved folder, never the text as given.
Result<Json> open_folder_command(Shell& shell, const Args& args) {
    TW_TRY(path, string_arg(args, "path", "opener:open_folder"));
    const std::filesystem::path given(path);
    // One sentence serves a malformed path, a path with ".." and a folder outside the data folder.
    const auto refused = [&] {
        return fail(folder_failure("The launcher opens only its own folders, and this is not one of them", path));
    };
    // JSON strings can hold a NUL, but system calls stop reading at it, so the path checked and
    // the path used could differ.
    if (path.find('\0') != std::string::npos || !given.is_absolute()) return refused();
    // Compares whole components: "/data/../etc" is refused, while a folder named "a..b" passes.
    for (const auto& part : given)
        if (part == "..") return refused();
    std::error_code ec;
    // Follows links, so a link whose target is gone is reported as a missing folder, and a link to
    // a file as a file.
    const auto status = std::filesystem::status(given, ec);
    if (ec || !std::filesystem::exists(status)) return fail(folder_failure("This folder no longer exists", path));
    if (!std::filesystem::is_directory(status)) return fail(folder_failure("This is a file, not a folder", path));
    // Runs after the existence and type tests, so those cases get their own sentences and a
    // failure here means the folder is not one of the launcher's.
    const auto real = resolved_folder_under(given, dirs::launcher_data_dir());
    if (!real) return refused();
    // GIO hands the address to the desktop portal by itself when the launcher runs sandboxed.
    switch (launch_with_desktop(shell, file_uri(*real)).kind) {
    case Launched::Yes: return Json(nullptr);
    case Launched::NoHandler: return fail(folder_failure("No program on this desktop opens folders", path));
    case Launched::Failed: break;
    }
    // Reached only through Launched::Failed.
    return fail(folder_failure("The desktop's program for folders did not start", path));
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// Opens the address with the open_uri hook if one is set, otherwise with the desktop's default
// handler. The hook replaces the desktop entirely and yields Yes or Failed, never NoHandler. The
// kind lets a caller word its own message, as open_folder_command does, while the detail holds the
// address and the error text.
LaunchOutcome launch_with_desktop(Shell& shell, const std::string& uri) {
    if (shell.options.open_uri) {
        Status hooked = shell.options.open_uri(uri);
        if (hooked.ok()) return {Launched::Yes, ""};
        return {Launched::Failed, hooked.error()};
    }
    GError* error = nullptr;
    // The desktop's handler is no helper of the web engine: it starts without their settings.
    GAppLaunchContext* launch = g_app_launch_context_new();
    // Changes only the environment of the program to be started, not the launcher's own.
    for (const auto& name : process::helper_only_names()) g_app_launch_context_unsetenv(launch, name.c_str());
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), launch, &error);
    g_object_unref(launch);
    if (launched) return {Launched::Yes, ""};
    // GIO says "no application is registered" with NOT_SUPPORTED; a handler it found but could
    // not start fails with another code.
    const bool no_handler = error == nullptr || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    // The message belongs to the error, so it is copied before the error is freed.
    std::string text = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return {no_handler ? Launched::NoHandler : Launched::Failed, "open " + uri + ": " + text};
}

// For callers that need only success or a message: NoHandler and Failed both become a failure with
// the detail text.
Status open_with_desktop(Shell& shell, const std::string& uri) {
    LaunchOutcome outcome = launch_with_desktop(shell, uri);
    if (outcome.kind == Launched::Yes) return ok_status();
    return fail(std::move(outcome.detail));
}

// Picks the function for the area, and that function picks the command. The result returns to the
// bridge, which sends it as the reply and also turns an exception thrown here into a failure.
// Unknown areas and commands fail with a text naming both.
Result<nlohmann::ordered_json> run_builtin(Shell& shell, std::string_view area, std::string_view command,
                                           const nlohmann::json& args) {
    if (area == "window") return window_command(shell, command, args);
    if (area == "event") return event_command(shell, command, args);
    if (area == "app") return app_command(shell, command);
    // Must stand before the general opener line, since opener_command does not know open_folder
    // and would report it as not available.
    if (area == "opener" && command == "open_folder") return open_folder_command(shell, args);
    if (area == "opener") return opener_command(shell, command, args);
    return fail(std::string(area) + ":" + std::string(command) + " is not available in this launcher");
}

}  // namespace tw::shell::detail
