// The script the shell puts into the application's own pages before their script runs:
// the bridge object window.__TARNWICK__, event delivery, the link-click rule of the URL
// opener and the native drag region of the undecorated window.
#pragma once

#include <string>
#include <string_view>

namespace tw::shell {

// Names of the script message handlers the page script talks to.
inline constexpr const char* kBridgeHandler = "tarnwick";        // fallback for bridge calls
inline constexpr const char* kWindowHandler = "tarnwickWindow";  // drag and double-click

std::string page_script(std::string_view window_label);

}  // namespace tw::shell
