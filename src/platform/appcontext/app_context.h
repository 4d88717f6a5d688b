// The application context: everything the shell needs before the first window exists —
// product data, the window "main", the permission tables of the shell's built-in commands
// and the table of embedded interface files. All of it is fixed at build time: the build
// turns config/ and the built interface into data (tools/appgen) compiled into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::app {

struct WindowConfig {
    std::string label;        // "main"
    std::string page;         // "index.html", served from the embedded assets
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool decorations = false;
    bool resizable = true;
    bool maximizable = true, minimizable = true, closable = true;
    bool visible = true, focus = true;
    bool maximized = false, fullscreen = false, always_on_top = false;
    // The remaining options of the window; the shell applies those GTK can express.
    std::optional<int> max_width, max_height;  // none: no maximum
    bool center = false;                       // false: the desktop places the window
    bool create_at_start = true;
    bool focusable = true;
    bool shadow = true;
    bool drag_drop = true;  // the shell's own file drag-and-drop handling
    bool transparent = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> theme;  // none: follows the desktop's colour scheme
    bool prevent_overflow = false;
    // Web view options.
    bool incognito = false;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool https_scheme = false;
    bool javascript_disabled = false;
    bool link_preview = true;
    bool autofill = true;
};

struct PackageInfo {
    std::string name;         // "Tarnwick Launcher"
    std::string version;      // "0.1.0"
    std::string authors;
    std::string description;
    std::string crate_name;   // "tarnwick-launcher"
};

// One embedded file: the path inside dist with a leading "/", its MIME type and its bytes as
// one Brotli stream.
struct EmbeddedAsset {
    std::string_view path;
    std::string_view mime;
    std::string_view brotli;
};

class AssetTable {
public:
    AssetTable(const EmbeddedAsset* entries, size_t count, std::string_view script_hash);

    // Exact-key lookup ("/index.html"; "index.html" finds nothing); decompressed per call.
    // Nothing also when the stored stream does not decode (the build never produces one).
    std::optional<std::string> lookup(std::string_view path) const;
    std::optional<std::string_view> mime(std::string_view path) const;
    // The stored Brotli stream, for a caller that decodes it piecewise.
    std::optional<std::string_view> compressed(std::string_view path) const;
    std::vector<std::string_view> paths() const;
    size_t size() const { return m_count; }
    // "'sha256-<base64>'" of the uncompressed script bundle.
    std::string_view script_hash() const { return m_script_hash; }

private:
    const EmbeddedAsset* find(std::string_view path) const;
    const EmbeddedAsset* m_entries;
    size_t m_count;
    std::string_view m_script_hash;
};

// Decodes one complete Brotli stream; nullopt when it is damaged or truncated.
std::optional<std::string> brotli_decode(std::string_view stream);

// A built-in command of the shell, "<area>:<command>", allowed for a window label pattern.
struct PermissionEntry {
    std::string_view area;
    std::string_view command;
};

// One resolved capability: the windows (label patterns, "*" matches any text) and content it
// applies to, and the built-in commands it grants.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    bool local_only = true;  // applies to the application's own content only
    std::vector<std::string> commands;  // "<area>:<command>"
    std::vector<std::string> url_scope;  // the opener's URL patterns
};

class PermissionAuthority {
public:
    PermissionAuthority() = default;  // grants nothing
    explicit PermissionAuthority(std::vector<Capability> capabilities);

    // True when the resolved table holds area:command for a window matching `window_label`
    // and the content is the application's own (local).
    bool allowed(std::string_view area, std::string_view command, std::string_view window_label,
                 bool local_content) const;
    // The opener's URL scope: "mailto:*", "tel:*", "http://*", "https://*".
    bool url_in_opener_scope(std::string_view url) const;
    size_t size() const;  // 97
    std::vector<PermissionEntry> entries() const;
    const std::vector<Capability>& capabilities() const { return m_capabilities; }

private:
    std::vector<Capability> m_capabilities;
};

// True when `text` matches `pattern`, where "*" stands for any run of characters (also
// none) and every other character for itself; case-sensitive.
bool glob_match(std::string_view pattern, std::string_view text);

struct AppContext {
    std::string product_name;  // "Tarnwick Launcher"
    std::string version;       // "0.1.0"
    std::string identifier;
    std::vector<WindowConfig> windows;
    PackageInfo package;
    std::vector<uint8_t> default_icon_rgba;  // 32 x 32 RGBA, 4096 bytes
    int default_icon_width = 32, default_icon_height = 32;
    PermissionAuthority permissions;
    const AssetTable* assets = nullptr;
    // Build settings of the interface.
    std::string frontend_dist;                     // "../dist", relative to config/
    std::string dev_url;                           // development server (development builds only)
    std::optional<std::string> content_security_policy;  // none configured
    std::vector<std::string> packaging_icons;
};

// The table compiled into the executable from dist/.
const AssetTable& embedded_assets();

// Builds a context from a configuration document as the build generates it (the resolved
// capabilities included) and a 32 x 32 RGBA icon; throws on any value that does not parse.
AppContext build_context(std::string_view context_json, std::string_view icon_rgba,
                         const AssetTable& assets);

// Creates the context from the generated configuration. Has no error result: a generated
// value that does not parse ends it abnormally (throws), which start-up reports.
AppContext inner(const AssetTable& assets);

}  // namespace tw::app
