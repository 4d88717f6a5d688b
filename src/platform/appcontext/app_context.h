// The application context: everything the shell needs before the first window exists —
// product data, the window "main", the permission tables of the shell's built-in commands
// and the table of embedded interface files. All of it is fixed at build time.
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
    std::optional<std::string> lookup(std::string_view path) const;
    std::optional<std::string_view> mime(std::string_view path) const;
    std::vector<std::string_view> paths() const;
    // "'sha256-<base64>'" of the uncompressed script bundle.
    std::string_view script_hash() const { return m_script_hash; }

private:
    const EmbeddedAsset* find(std::string_view path) const;
    const EmbeddedAsset* m_entries;
    size_t m_count;
    std::string_view m_script_hash;
};

// A built-in command of the shell, "<area>:<command>", allowed for a window label pattern.
struct PermissionEntry {
    std::string_view area;
    std::string_view command;
};

class PermissionAuthority {
public:
    // True when the resolved table holds area:command for a window matching `window_label`
    // and the content is the application's own (local).
    bool allowed(std::string_view area, std::string_view command, std::string_view window_label,
                 bool local_content) const;
    // The opener's URL scope: "mailto:*", "tel:*", "http://*", "https://*".
    bool url_in_opener_scope(std::string_view url) const;
    size_t size() const;  // 97
    std::vector<PermissionEntry> entries() const;
};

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
};

// The table compiled into the executable from dist/.
const AssetTable& embedded_assets();

// Creates the context from the generated configuration. Has no error result: a generated
// value that does not parse ends it abnormally (throws), which start-up reports.
AppContext inner(const AssetTable& assets);

}  // namespace tw::app
