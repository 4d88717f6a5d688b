/*
 * Copies the desktop portal's colour-scheme value into GTK's prefer-dark setting. The work runs as
 * a chain of asynchronous D-Bus calls: the entry function requests a proxy, its callback
 * subscribes to changes and asks for the current value, and both the reply and later signals end
 * in the same apply step. The callbacks need a running GLib main loop, and a failed step leaves
 * the GTK setting as it was.
 */
#include "platform/shell/theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace tw::shell {

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// 0: no preference, 1: prefer dark, 2: prefer light.
void apply_color_scheme(GVariant* value) {
    // The number may arrive in further variant layers: a variant holding uint32 1 takes one pass
    // and leaves the uint32. The inner value has its own reference, so the outer one can go first.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    if (!value) return;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        // Only 1 gives dark; 0, 2 and unknown numbers all clear the preference.
        gboolean dark = g_variant_get_uint32(value) == 1;
        if (GtkSettings* settings = gtk_settings_get_default())
            g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    }
    g_variant_unref(value);
}

void on_setting_changed(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer) {
    if (g_strcmp0(signal, "SettingChanged") != 0) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The two strings are borrowed from parameters, but value is a new reference, so a signal for
    // another setting must release it here.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    if (g_strcmp0(ns, kNamespace) == 0 && g_strcmp0(key, kKey) == 0)
        apply_color_scheme(value);
    else if (value)
        g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
    GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, nullptr);
    if (!reply) return;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply_color_scheme(value);
    g_variant_unref(reply);
}

void on_proxy(GObject*, GAsyncResult* result, gpointer) {
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
    if (!proxy) return;
    g_signal_connect(proxy, "g-signal", G_CALLBACK(on_setting_changed), nullptr);
    // After 2000 ms without an answer the call fails and on_read gets no reply; the signal
    // connection stays.
    g_dbus_proxy_call(proxy, "ReadOne", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE,
                      2000, nullptr, on_read, nullptr);
    // The proxy lives as long as the process: it carries the change signal.
}

}  // namespace

void follow_desktop_theme() {
    // The flag has no lock, so calls must come from one thread; it keeps a second call from adding
    // another proxy and handler.
    static bool started = false;
    if (started) return;
    started = true;
    // Without a session bus there is no portal and GTK's own theme setting stands.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_NONE, nullptr,
                             "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                             "org.freedesktop.portal.Settings", nullptr, on_proxy, nullptr);
}

}  // namespace tw::shell
