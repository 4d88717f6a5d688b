/*
 * Decides where an address may go and builds the policy, type and JSON texts the shell hands to
 * its pages. Both verdict functions judge by url_scheme; the one for new windows goes on through
 * file_url_path to resolved_folder_under, which looks at the disk. The functions share no state
 * and report a refusal by their result, such as an empty path, nullopt or Refuse.
 */
#include "platform/shell/policy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include <glib.h>

namespace tw::shell {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, which bytes above 127 can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_opener_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace

std::string url_scheme(std::string_view url) {
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    size_t i = 0;
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    if (i >= url.size() || url[i] != ':') return {};
    return lower(url.substr(0, i));
}

bool is_app_url(std::string_view url) {
    const std::string prefix = std::string(kAppOrigin) + "/";
    if (url.size() < prefix.size()) return false;
    // Scheme and host compare without case; the rest (the path) is the page's own business.
    return lower(url.substr(0, prefix.size())) == prefix;
}

NavigationVerdict navigation_verdict(std::string_view url) {
    if (is_app_url(url)) return NavigationVerdict::Load;
    if (is_opener_scheme(url_scheme(url))) return NavigationVerdict::HandToOpener;
    return NavigationVerdict::Refuse;
}

std::filesystem::path file_url_path(std::string_view url) {
    if (url_scheme(url) != "file") return {};
    std::string text(url);
    gchar* host = nullptr;
    GError* error = nullptr;
    gchar* name = g_filename_from_uri(text.c_str(), &host, &error);
    std::filesystem::path out;
    bool local_host = host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0;
    if (name && local_host && g_path_is_absolute(name)) out = name;
    // `out` holds its own copy of the name by now, so the GLib strings can go; g_free accepts null
    // after a failed conversion.
    g_free(name);
    g_free(host);
    if (error) g_error_free(error);
    return out;
}

std::optional<std::filesystem::path> resolved_folder_under(const std::filesystem::path& folder,
                                                           const std::filesystem::path& data_dir) {
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    // Resolve once and judge only the result: it holds no link left to follow.
    auto real_folder = std::filesystem::canonical(folder, ec);
    if (ec || !std::filesystem::is_directory(std::filesystem::symlink_status(real_folder, ec))) return std::nullopt;
    // The root is resolved too: were it reached through a link, its unresolved path would not
    // match the folder's resolved one.
    auto real_root = std::filesystem::canonical(data_dir, ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not characters: /data/app2 is not under /data/app, because
    // "app2" and "app" differ. The root itself counts as under itself.
    auto [root_end, folder_it] =
        std::mismatch(real_root.begin(), real_root.end(), real_folder.begin(), real_folder.end());
    if (root_end != real_root.end()) return std::nullopt;
    return real_folder;
}

bool is_folder_under(const std::filesystem::path& folder, const std::filesystem::path& data_dir) {
    return resolved_folder_under(folder, data_dir).has_value();
}

NewWindowVerdict new_window_verdict(std::string_view url, const std::filesystem::path& data_dir) {
    if (is_opener_scheme(url_scheme(url))) return NewWindowVerdict::HandToOpener;
    auto folder = file_url_path(url);
    // The verdict carries no path, so open_new_window_target resolves the folder again and opens
    // that result.
    if (!folder.empty() && is_folder_under(folder, data_dir)) return NewWindowVerdict::OpenFolder;
    return NewWindowVerdict::Refuse;
}

std::string content_security_policy() {
    // Without the bridge scheme in connect-src the page's fetch probe would fail, and its calls
    // would go as script messages.
    std::string bridge = std::string(kBridgeScheme) + ":";
    std::string connect = "connect-src 'self' " + bridge + " https:";
    std::string img = "img-src 'self' data: blob: https:";
#ifdef TARNWICK_AUTOMATION
    // Test builds talk to fixture servers on loopback ports chosen at run time.
    const char* loopback = " http://127.0.0.1:* http://localhost:* ws://127.0.0.1:* ws://localhost:*";
    // Sources are separated by spaces, hence the leading one in the added text.
    connect += loopback;
    img += " http://127.0.0.1:* http://localhost:*";
#endif
    return "default-src 'self'; "
           "script-src 'self'; "
           // The interface sets style attributes from script (animations, measured sizes).
           "style-src 'self' 'unsafe-inline'; " +
           img + "; " + "font-src 'self' data:; " + connect + "; " +
           "media-src 'self' data: blob: https:; "
           "object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'self'; "
           "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
}

std::string content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Only the last extension of the file name counts: app.js.map is looked up as ".map".
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext = lower(name.substr(dot));
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

std::string to_json_text(const nlohmann::ordered_json& value) {
    try {
        // No indent gives one line, and text beyond ASCII stays UTF-8.
        return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (...) {
        return "null";
    }
}

std::string escape_for_script(std::string_view json) {
    std::string out;
    out.reserve(json.size() + 16);
    for (size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        // U+2028 and U+2029 end a line in older script parsers; "</" could close a script
        // element if the text ever lands in HTML. Both only occur inside JSON strings, where
        // the escaped forms mean the same.
        if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
            (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // The loop's own step skips the third byte.
            i += 2;
        } else if (c == '<' && i + 1 < json.size() && json[i + 1] == '/') {
            out += "<\\/";
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string to_script_literal(const nlohmann::ordered_json& value) {
    // JSON comes first, since the escapes are valid only inside its strings.
    return escape_for_script(to_json_text(value));
}

}  // namespace tw::shell
