// The script the shell puts into the application's own pages before their script runs:
// the bridge object window.__TARNWICK__, event delivery, the link-click rule of the URL
// opener, the native drag region of the undecorated window and, in test builds, the service
// addresses the page should use instead of its compiled-in ones.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tw::shell {

// Names of the script message handlers the page script talks to.
inline constexpr const char* kBridgeHandler = "tarnwick";        // fallback for bridge calls
inline constexpr const char* kWindowHandler = "tarnwickWindow";  // drag and double-click

// `page_endpoints` (key name to base address, as endpoints::page_overrides gives them, plus in
// test builds the page's request time bound as REQUEST_BOUND_MS) becomes the frozen object
// window.__TARNWICK_ENDPOINTS__; with none the property is not defined.
// `message_key` goes with every script message of the bridge fallback, which
// window.__TARNWICK_MESSAGE__(command, bodyText) also uses directly (its answer is the JSON
// text of the envelope {ok, value | error}); the key itself never becomes visible to other
// scripts.
std::string page_script(std::string_view window_label,
                        const std::map<std::string, std::string>& page_endpoints = {},
                        std::string_view message_key = {});

}  // namespace tw::shell
