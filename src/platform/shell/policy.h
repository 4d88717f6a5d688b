// The shell's rules as plain functions, kept free of GTK so that they read (and test) as
// tables: which addresses belong to the application, where a navigation may go, the content
// security policy of its pages, the content type of an embedded file, and the JSON text
// that carries replies and events into the page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::shell {

// The application's pages are served under this scheme and host; bridge calls go to the
// second scheme, which nothing else may use.
inline constexpr std::string_view kAppScheme = "tarnwick";
inline constexpr std::string_view kBridgeScheme = "tarnwick-ipc";
inline constexpr std::string_view kAppOrigin = "tarnwick://localhost";
inline constexpr std::string_view kBridgeBase = "tarnwick-ipc://localhost/";

// True for an address of the application's own pages ("tarnwick://localhost/...").
bool is_app_url(std::string_view url);

// The lower-case scheme of an absolute URL ("https"), empty when it has none.
std::string url_scheme(std::string_view url);

// What the shell does with an address the main frame wants to show.
enum class NavigationVerdict {
    Load,          // one of the application's own pages
    HandToOpener,  // http, https, mailto, tel: the desktop's default handler
    Refuse,        // everything else
};
NavigationVerdict navigation_verdict(std::string_view url);

// What the shell does with a request for a new window (no second web view ever exists).
enum class NewWindowVerdict {
    HandToOpener,  // http, https, mailto, tel
    OpenFolder,    // a file:// URL naming an existing folder under the launcher's data folder
    Refuse,
};
NewWindowVerdict new_window_verdict(std::string_view url, const std::filesystem::path& data_dir);

// The local folder a file:// URL names, when it is one (percent-decoded, absolute, no host
// other than "localhost"); empty otherwise.
std::filesystem::path file_url_path(std::string_view url);

// `folder` with every link resolved, when that exists, is a folder and lies under `data_dir`;
// nothing otherwise. NB: open the path this returns, never `folder` again: a link on the way
// may be flipped between the check and a second resolution.
std::optional<std::filesystem::path> resolved_folder_under(const std::filesystem::path& folder,
                                                           const std::filesystem::path& data_dir);

// True when resolved_folder_under finds one.
bool is_folder_under(const std::filesystem::path& folder, const std::filesystem::path& data_dir);

// The content security policy sent with every page: scripts only from the bundle, no
// objects, frames or base changes; images and connections to https and the bridge (and to
// loopback in test builds).
std::string content_security_policy();

// The Content-Type of an embedded file, by its extension.
std::string content_type_for(std::string_view path);

// Compact JSON that never throws: text that is not valid UTF-8 becomes U+FFFD.
std::string to_json_text(const nlohmann::ordered_json& value);

// JSON text made safe to paste into a script source: also escapes U+2028, U+2029 and "</".
std::string to_script_literal(const nlohmann::ordered_json& value);
std::string escape_for_script(std::string_view json_text);

}  // namespace tw::shell
