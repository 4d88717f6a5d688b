/*
 * Maps endpoint keys to base addresses and joins these with paths. get() answers from the
 * compiled-in table, but in automation builds a map of overrides, loaded from a JSON file on first
 * use, takes precedence. The same map, narrowed to the page keys, goes out through
 * page_overrides(). parse_overrides() turns the JSON text into that map and reports bad input as
 * an error, which the loader answers by aborting the process.
 */
#include "platform/endpoints/endpoints.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <utility>

namespace tw::endpoints {
namespace {

struct Row {
    Key key;
    std::string_view base;
};

constexpr Row kBuiltIn[] = {
#include "endpoints_table.inc"
};

// Adding a key without a row, or a row without a key, stops the build here.
static_assert(std::size(kBuiltIn) == kAllKeys.size(), "every key needs a build setting");

// Read in both directions: key_name() finds the text for a key, key_from_name() the key for a
// text. A key left out here could not be overridden from JSON.
constexpr std::pair<Key, std::string_view> kNames[] = {
    {Key::VERSION_MANIFEST, "VERSION_MANIFEST"},
    {Key::ASSETS, "ASSETS"},
    {Key::FABRIC_META, "FABRIC_META"},
    {Key::QUILT_META, "QUILT_META"},
    {Key::MAVEN_CENTRAL, "MAVEN_CENTRAL"},
    {Key::QUILT_MAVEN, "QUILT_MAVEN"},
    {Key::FORGE_MAVEN, "FORGE_MAVEN"},
    {Key::NEOFORGE_MAVEN, "NEOFORGE_MAVEN"},
    {Key::MS_IDENTITY, "MS_IDENTITY"},
    {Key::XBL_AUTH, "XBL_AUTH"},
    {Key::XSTS_AUTH, "XSTS_AUTH"},
    {Key::MC_SERVICES, "MC_SERVICES"},
    {Key::MODRINTH_API, "MODRINTH_API"},
    {Key::MODRINTH_SITE, "MODRINTH_SITE"},
    {Key::MODRINTH_CDN, "MODRINTH_CDN"},
    {Key::PANEL, "PANEL"},
    {Key::AVATAR, "AVATAR"},
};

std::optional<Key> key_from_name(std::string_view name) {
    for (const auto& [key, text] : kNames) {
        if (text == name) return key;
    }
    return std::nullopt;
}

bool is_http_url(std::string_view text) {
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

#ifdef TARNWICK_AUTOMATION
// Test builds only: the file named by TARNWICK_TEST_ENDPOINTS, read once.
const std::map<Key, std::string>& test_overrides() {
    static std::map<Key, std::string> overrides;
    static std::once_flag once;
    // Concurrent first callers wait here until the map is filled. Afterwards it is only read, so
    // the returned reference needs no lock.
    std::call_once(once, [] {
        const char* file = std::getenv("TARNWICK_TEST_ENDPOINTS");
        if (file == nullptr || file[0] == '\0') return;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "TARNWICK_TEST_ENDPOINTS: cannot read %s\n", file);
            std::abort();
        }
        auto parsed = parse_overrides(text.str());
        if (!parsed) {
            std::fprintf(stderr, "TARNWICK_TEST_ENDPOINTS: %s: %s\n", file, parsed.error().c_str());
            std::abort();
        }
        overrides = std::move(parsed.value());
    });
    return overrides;
}
#endif

}  // namespace

std::string_view key_name(Key key) {
    for (const auto& [k, text] : kNames) {
        if (k == key) return text;
    }
    return "?";
}

std::string_view built_in(Key key) {
    for (const auto& row : kBuiltIn) {
        if (row.key == key) return row.base;
    }
    return {};
}

std::string get(Key key) {
#ifdef TARNWICK_AUTOMATION
    const auto& overrides = test_overrides();
    if (auto found = overrides.find(key); found != overrides.end()) return found->second;
#endif
    return std::string(built_in(key));
}

// Plain concatenation: no slash is added or removed between base and path.
std::string url(Key key, std::string_view path) {
    std::string out = get(key);
    out += path;
    return out;
}

std::string host_of(std::string_view base) {
    auto scheme_end = base.find("://");
    if (scheme_end != std::string_view::npos) base.remove_prefix(scheme_end + 3);
    auto authority_end = base.find_first_of("/?#");
    if (authority_end != std::string_view::npos) base = base.substr(0, authority_end);
    auto at = base.rfind('@');
    if (at != std::string_view::npos) base.remove_prefix(at + 1);
    return std::string(base);
}

std::map<std::string, std::string> page_entries(const std::map<Key, std::string>& overrides) {
    std::map<std::string, std::string> out;
    for (Key key : kPageKeys) {
        if (auto found = overrides.find(key); found != overrides.end())
            out.emplace(std::string(key_name(key)), found->second);
    }
    return out;
}

std::map<std::string, std::string> page_overrides() {
#ifdef TARNWICK_AUTOMATION
    return page_entries(test_overrides());
#else
    return {};
#endif
}

Result<std::map<Key, std::string>> parse_overrides(std::string_view json_text) {
    // With exceptions off, a syntax error comes back as a discarded value.
    auto document = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return fail("not a JSON document");
    if (!document.is_object()) return fail("expected a JSON object from key to base address");
    std::map<Key, std::string> overrides;
    for (const auto& [name, value] : document.items()) {
        auto key = key_from_name(name);
        // The first bad entry ends the whole parse, so a partly filled map is never returned.
        if (!key) return fail("unknown endpoint key " + name);
        if (!value.is_string()) return fail("endpoint " + name + " must be a string");
        auto base = value.get<std::string>();
        if (!is_http_url(base)) return fail("endpoint " + name + " must be an http or https URL");
        overrides[*key] = std::move(base);
    }
    return overrides;
}

}  // namespace tw::endpoints
