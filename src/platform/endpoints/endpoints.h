// The base address of every network service the launcher talks to. Each one is a build
// setting (CMake cache variable TARNWICK_URL_<KEY>) whose default is the real service.
// Callers append the service's fixed paths to the base exactly as written below.
//
// Test builds (TARNWICK_AUTOMATION) also read the JSON file named by the environment variable
// TARNWICK_TEST_ENDPOINTS, an object from key name ("VERSION_MANIFEST", ...) to base, so an
// end-to-end test can point the real executable at fixture servers. Release builds never
// compile that code. In-process tests pass loopback bases to the functions directly.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace tw::endpoints {

enum class Key {
    VERSION_MANIFEST,  // game version manifest service; + "/mc/game/version_manifest_v2.json"
    ASSETS,            // asset object host; + "/<hh>/<hash>"
    FABRIC_META,       // Fabric metadata API root, ends in "/v2"; + "/versions/loader/..."
    QUILT_META,        // Quilt metadata API root, ends in "/v3"; + "/versions/loader/..."
    MAVEN_CENTRAL,     // Maven Central root, ends in "/maven2/" (the Fabric default repository)
    QUILT_MAVEN,       // Quilt release repository, ends in "/repository/release/"
    FORGE_MAVEN,       // Forge maven root, no trailing "/"; installers under "/net/minecraftforge/forge"
    NEOFORGE_MAVEN,    // NeoForge maven root, no trailing "/"; its release repository is
                       // + "/releases/", installers under "/releases/net/neoforged/neoforge"
    MS_IDENTITY,       // Microsoft identity platform, scheme and host; + "/consumers/oauth2/v2.0/..."
    XBL_AUTH,          // Xbox Live user authentication; + "/user/authenticate"
    XSTS_AUTH,         // XSTS authorization; + "/xsts/authorize"
    MC_SERVICES,       // game services; + "/authentication/login_with_xbox", "/minecraft/profile"
    MODRINTH_API,      // mod platform API version 2, ends in "/v2"; + "/project/{id}/version"
    MODRINTH_SITE,     // mod platform web site (pages opened in the browser)
    MODRINTH_CDN,      // mod platform file CDN; its host name marks file URLs ("<host>/data/")
    PANEL,             // hosting panel web site root, no trailing "/"; + "/api/launcher/..."
    AVATAR,            // head-image service; + "/avatar/{name}/{size}"
};

inline constexpr std::array<Key, 17> kAllKeys = {
    Key::VERSION_MANIFEST, Key::ASSETS,      Key::FABRIC_META,    Key::QUILT_META,
    Key::MAVEN_CENTRAL,    Key::QUILT_MAVEN, Key::FORGE_MAVEN,    Key::NEOFORGE_MAVEN,
    Key::MS_IDENTITY,      Key::XBL_AUTH,    Key::XSTS_AUTH,      Key::MC_SERVICES,
    Key::MODRINTH_API,     Key::MODRINTH_SITE, Key::MODRINTH_CDN, Key::PANEL,
    Key::AVATAR,
};

// The services the interface calls itself, from the web view. Their bases reach the page
// through its own build settings (the Vite variables of the same names).
inline constexpr std::array<Key, 5> kPageKeys = {
    Key::MODRINTH_API, Key::MODRINTH_SITE, Key::MODRINTH_CDN, Key::PANEL, Key::AVATAR,
};

// "VERSION_MANIFEST", ...: the key as the build setting and the test file name it.
std::string_view key_name(Key key);

// The base as built into this executable (the cache variable's value).
std::string_view built_in(Key key);

// The base to use: built_in(key), or in test builds the TARNWICK_TEST_ENDPOINTS entry.
// NB: a test build whose override file is unreadable or malformed stops the process with a
// message on standard error rather than quietly reaching the real services.
std::string get(Key key);

// get(key) followed by `path` verbatim.
std::string url(Key key, std::string_view path);

// The host (and port, when given) of a base address: "cdn.modrinth.com" for
// "https://cdn.modrinth.com", "127.0.0.1:4000" for "http://127.0.0.1:4000/x".
std::string host_of(std::string_view base);

// The page's share of the test overrides: the TARNWICK_TEST_ENDPOINTS entries of kPageKeys,
// by key name, for the shell to hand to the page at start-up. Release builds: always empty,
// so the page keeps the bases compiled into its bundle.
std::map<std::string, std::string> page_overrides();

// The entries of `overrides` whose key is one of kPageKeys, by key name.
std::map<std::string, std::string> page_entries(const std::map<Key, std::string>& overrides);

// Reads an override document: one JSON object from key name to base text. Unknown keys,
// non-text values and malformed JSON are errors. Exposed for tests of the test-build path.
Result<std::map<Key, std::string>> parse_overrides(std::string_view json_text);

}  // namespace tw::endpoints
