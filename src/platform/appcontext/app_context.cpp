/*
 * Builds the application's context at start-up from generated data and answers questions about
 * embedded files and permissions. inner passes the generated JSON and icon to build_context, which
 * reads the sections in turn, checks them and throws at the first fault, so a caller gets a
 * complete context or none. Capabilities read from the JSON go into a PermissionAuthority, which
 * sorts their commands once and then serves lookups. Assets stay compressed in their table and are
 * decoded on request. The context keeps only a pointer to that table, so the table must outlive
 * it.
 */
#include "platform/appcontext/app_context.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include <brotli/decode.h>
#include <nlohmann/json.hpp>

#include "platform/appcontext/generated.h"

namespace tw::app {

// ---- embedded assets ---------------------------------------------------------------------

AssetTable::AssetTable(const EmbeddedAsset* entries, size_t count, std::string_view script_hash)
    : m_entries(entries), m_count(count), m_script_hash(script_hash) {}

// Scans in table order and compares the whole path byte for byte, so the first entry wins if a
// path occurs twice. The pointer refers to the table's own entry, and null means no match.
const EmbeddedAsset* AssetTable::find(std::string_view path) const {
    for (size_t i = 0; i < m_count; ++i)
        if (m_entries[i].path == path)
            return &m_entries[i];
    return nullptr;
}

std::optional<std::string> AssetTable::lookup(std::string_view path) const {
    const EmbeddedAsset* a = find(path);
    if (!a)
        return std::nullopt;
    // Decoding runs again on each call, as no result is cached. An absent path and a damaged
    // stream both end as nullopt; mime or find tells them apart.
    return brotli_decode(a->brotli);
}

std::optional<std::string_view> AssetTable::mime(std::string_view path) const {
    const EmbeddedAsset* a = find(path);
    if (!a)
        return std::nullopt;
    return a->mime;
}

std::optional<std::string_view> AssetTable::compressed(std::string_view path) const {
    const EmbeddedAsset* a = find(path);
    if (!a)
        return std::nullopt;
    // Hands out the stored bytes without decoding, for a caller that can pass Brotli data on as it
    // is.
    return a->brotli;
}

std::vector<std::string_view> AssetTable::paths() const {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < m_count; ++i)
        out.push_back(m_entries[i].path);
    return out;
}

// Decodes in pieces of at most 65536 bytes, so the output size need not be known beforehand:
// 150000 bytes fit in pieces of 65536, 65536 and 18928. A stream that stops early makes the
// decoder ask for more input, which ends the loop and gives nullopt, as does an empty stream.
std::optional<std::string> brotli_decode(std::string_view stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state)
        return std::nullopt;
    std::string out;
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(stream.data());
    size_t avail_in = stream.size();
    uint8_t buffer[64 * 1024];
    BrotliDecoderResult result;
    do {
        uint8_t* next_out = buffer;
        size_t avail_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        // avail_out is the room left over, so the difference is what this pass wrote. The piece
        // must be appended before the next pass reuses the buffer.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Released before the result is judged, so the success and failure returns below both leave no
    // decoder behind.
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after the stream's end are damage too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0)
        return std::nullopt;
    return out;
}

const AssetTable& embedded_assets() {
    // Built on first use, once even when threads race for it, and kept until the program ends. A
    // context may therefore hold its address.
    static const AssetTable table(generated::k_assets, generated::k_asset_count,
                                  generated::k_script_hash);
    return table;
}

// ---- permissions -------------------------------------------------------------------------

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative match with backtracking to the last star: linear in practice, never recursive.
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    // Only "*" is special, and it takes any run of characters, including none. With "a*c" and
    // "abcc", the star first takes "b" and "c" matches, but one "c" is left over; the match
    // returns to the star, lets it take "bc", and the last "c" then fits.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Remembers where the star stands and where its run began. The run starts empty and
            // grows by one character each time a later comparison fails; an earlier star need not
            // be tried again.
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Once the text is used up, remaining stars can match nothing, so "main*" accepts "main". Any
    // other leftover pattern character means no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Sorting is required, not cosmetic: allowed uses a binary search, which gives wrong answers on an
// unsorted list.
PermissionAuthority::PermissionAuthority(std::vector<Capability> capabilities)
    : m_capabilities(std::move(capabilities)) {
    for (auto& c : m_capabilities)
        std::sort(c.commands.begin(), c.commands.end());
}

// Locality, window and command must all be satisfied by the same capability; partial matches from
// two of them do not add up. Window labels are matched as patterns, but the "area:command" name
// must be equal. With no capabilities the answer is false.
bool PermissionAuthority::allowed(std::string_view area, std::string_view command,
                                  std::string_view window_label, bool local_content) const {
    std::string name = std::string(area) + ":" + std::string(command);
    for (const Capability& c : m_capabilities) {
        if (c.local_only && !local_content)
            continue;
        bool window_matches = std::any_of(c.windows.begin(), c.windows.end(), [&](const auto& w) {
            return glob_match(w, window_label);
        });
        if (window_matches && std::binary_search(c.commands.begin(), c.commands.end(), name))
            return true;
    }
    return false;
}

// Considers the URL patterns of all capabilities together, whatever their windows or local_only
// say. A pattern must cover the whole URL: "mailto:*" fits, while a bare "mailto:" matches only
// that exact text.
bool PermissionAuthority::url_in_opener_scope(std::string_view url) const {
    for (const Capability& c : m_capabilities)
        for (const std::string& pattern : c.url_scope)
            if (glob_match(pattern, url))
                return true;
    return false;
}

// Counts distinct commands, so one granted by two capabilities counts once. The list is rebuilt
// for each call.
size_t PermissionAuthority::size() const { return entries().size(); }

std::vector<PermissionEntry> PermissionAuthority::entries() const {
    std::vector<PermissionEntry> out;
    for (const Capability& c : m_capabilities)
        for (const std::string& name : c.commands) {
            std::string_view v = name;
            // Splits at the first colon, so "a:b:c" gives area "a" and command "b:c". Without a
            // colon both parts would be the whole name; read_capability refuses such names before
            // they get here.
            size_t colon = v.find(':');
            PermissionEntry e{v.substr(0, colon), v.substr(colon + 1)};
            bool seen = std::any_of(out.begin(), out.end(), [&](const PermissionEntry& o) {
                return o.area == e.area && o.command == e.command;
            });
            if (!seen)
                out.push_back(e);
        }
    return out;
}

// ---- context -----------------------------------------------------------------------------

namespace {

using nlohmann::json;

[[noreturn]] void bad_value(const std::string& what) {
    throw std::runtime_error("generated application context: " + what);
}

// A missing key and an explicit null both mean no value. A string in its place throws from get
// rather than counting as absent.
std::optional<int> optional_int(const json& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return j.at(key).get<int>();
}

std::optional<std::string> optional_string(const json& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return j.at(key).get<std::string>();
}

// Apart from the two maximum sizes and the theme, each key is mandatory: at throws when it is
// missing, so an incomplete window entry stops the start instead of taking a default.
WindowConfig read_window(const json& j) {
    WindowConfig w;
    w.label = j.at("label").get<std::string>();
    w.page = j.at("page").get<std::string>();
    w.title = j.at("title").get<std::string>();
    w.width = j.at("width").get<int>();
    w.height = j.at("height").get<int>();
    w.min_width = j.at("minWidth").get<int>();
    w.min_height = j.at("minHeight").get<int>();
    w.max_width = optional_int(j, "maxWidth");
    w.max_height = optional_int(j, "maxHeight");
    w.center = j.at("center").get<bool>();
    w.decorations = j.at("decorations").get<bool>();
    w.resizable = j.at("resizable").get<bool>();
    w.maximizable = j.at("maximizable").get<bool>();
    w.minimizable = j.at("minimizable").get<bool>();
    w.closable = j.at("closable").get<bool>();
    w.create_at_start = j.at("createAtStart").get<bool>();
    w.visible = j.at("visible").get<bool>();
    w.focus = j.at("focus").get<bool>();
    w.focusable = j.at("focusable").get<bool>();
    w.shadow = j.at("shadow").get<bool>();
    w.drag_drop = j.at("dragDrop").get<bool>();
    w.fullscreen = j.at("fullscreen").get<bool>();
    w.maximized = j.at("maximized").get<bool>();
    w.transparent = j.at("transparent").get<bool>();
    w.always_on_top = j.at("alwaysOnTop").get<bool>();
    w.always_on_bottom = j.at("alwaysOnBottom").get<bool>();
    w.visible_on_all_workspaces = j.at("visibleOnAllWorkspaces").get<bool>();
    w.content_protected = j.at("contentProtected").get<bool>();
    w.skip_taskbar = j.at("skipTaskbar").get<bool>();
    w.theme = optional_string(j, "theme");
    w.prevent_overflow = j.at("preventOverflow").get<bool>();
    const json& v = j.at("webview");
    w.incognito = v.at("incognito").get<bool>();
    w.zoom_hotkeys = v.at("zoomHotkeys").get<bool>();
    w.browser_extensions = v.at("browserExtensions").get<bool>();
    w.https_scheme = v.at("httpsScheme").get<bool>();
    w.javascript_disabled = v.at("javascriptDisabled").get<bool>();
    w.link_preview = v.at("linkPreview").get<bool>();
    w.autofill = v.at("autofill").get<bool>();
    // The starting size must be positive and no smaller than the minimum: a width of 800 with a
    // minWidth of 900 is refused.
    if (w.label.empty() || w.width <= 0 || w.height <= 0 || w.min_width > w.width ||
        w.min_height > w.height)
        bad_value("window \"" + w.label + "\" has an impossible label or size");
    return w;
}

Capability read_capability(const json& j) {
    Capability c;
    c.identifier = j.at("identifier").get<std::string>();
    c.windows = j.at("windows").get<std::vector<std::string>>();
    c.local_only = j.at("local").get<bool>();
    c.commands = j.at("commands").get<std::vector<std::string>>();
    c.url_scope = j.at("urlScope").get<std::vector<std::string>>();
    if (c.windows.empty())
        bad_value("capability \"" + c.identifier + "\" names no window");
    // Both sides of the first colon must hold text: "app", ":quit" and "app:" are refused. entries
    // relies on this when it splits the names.
    for (const auto& name : c.commands) {
        size_t colon = name.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == name.size())
            bad_value("capability \"" + c.identifier + "\": malformed command " + name);
    }
    return c;
}

// The whole string has to match. Numbers take no leading zero, so "1.2.3-beta.1+5" passes while
// "1.02.3" and "1.2" do not. The expression is compiled once, on first use.
void check_version(const std::string& version) {
    static const std::regex semver(
        R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?)");
    if (!std::regex_match(version, semver))
        bad_value("version \"" + version + "\" is not a semantic version");
}

// Accepts http or https, a host, an optional port of one to five digits and an optional path,
// which must begin with a slash.
void check_url(const std::string& url) {
    static const std::regex form(R"(https?://[A-Za-z0-9.-]+(:\d{1,5})?(/.*)?)");
    if (!std::regex_match(url, form))
        bad_value("development server \"" + url + "\" is not an http address");
}

#ifdef TARNWICK_AUTOMATION
std::string describe_current_thread() {
    // Linux limits thread names to 15 characters plus the closing zero, so 16 bytes always
    // suffice.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    size_t stack = 0;
    pthread_attr_t attr;
    // A successful call sets up attr, which then has to be destroyed. If it fails, the stack size
    // is reported as 0.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    return "on thread \"" + std::string(name) + "\" with a " + std::to_string(stack) +
           "-byte stack";
}
#endif

}  // namespace

// Throws on malformed JSON, on a missing or wrongly typed key and on values the checks refuse;
// unknown keys are passed over. The context is a local until the end, so a throw leaves nothing
// half built with the caller.
AppContext build_context(std::string_view context_json, std::string_view icon_rgba,
                         const AssetTable& assets) {
    json doc = json::parse(context_json);
    AppContext ctx;
    const json& product = doc.at("product");
    ctx.product_name = product.at("name").get<std::string>();
    ctx.version = product.at("version").get<std::string>();
    ctx.identifier = product.at("identifier").get<std::string>();
    check_version(ctx.version);

    const json& ui = doc.at("interface");
    ctx.frontend_dist = ui.at("builtFolder").get<std::string>();
    ctx.dev_url = ui.at("devServer").get<std::string>();
    ctx.content_security_policy = optional_string(ui, "contentSecurityPolicy");
    check_url(ctx.dev_url);

    for (const json& w : doc.at("windows"))
        ctx.windows.push_back(read_window(w));
    ctx.packaging_icons = doc.at("packaging").at("icons").get<std::vector<std::string>>();

    const json& pkg = doc.at("package");
    ctx.package.name = pkg.at("name").get<std::string>();
    ctx.package.version = pkg.at("version").get<std::string>();
    ctx.package.authors = pkg.at("authors").get<std::string>();
    ctx.package.description = pkg.at("description").get<std::string>();
    ctx.package.crate_name = pkg.at("packageName").get<std::string>();
    check_version(ctx.package.version);

    std::vector<Capability> caps;
    for (const json& c : doc.at("capabilities"))
        caps.push_back(read_capability(c));
    // Goes through the constructor so that the command lists are sorted before the first lookup.
    ctx.permissions = PermissionAuthority(std::move(caps));

    // The cast makes the product a size_t calculation. An icon of 32 x 32 pixels at four bytes
    // each needs exactly 4096 bytes, and a shorter or longer one is refused.
    if (icon_rgba.size() != static_cast<size_t>(ctx.default_icon_width) * ctx.default_icon_height * 4)
        bad_value("the default icon is not 32 x 32 RGBA");
    ctx.default_icon_rgba.assign(icon_rgba.begin(), icon_rgba.end());
    // Stores the address only; the caller keeps ownership of the table.
    ctx.assets = &assets;
    return ctx;
}

AppContext inner(const AssetTable& assets) {
#ifdef TARNWICK_AUTOMATION
    // Test builds only: lets the start-up tests see how a failed creation ends the process,
    // and on which thread the creation ran.
    if (const char* v = std::getenv("TARNWICK_TEST_FAIL_CONTEXT"); v && std::string_view(v) == "1")
        throw std::runtime_error("creation refused on request (TARNWICK_TEST_FAIL_CONTEXT=1) " +
                                 describe_current_thread());
#endif
    return build_context(generated::k_context_json, generated::k_icon_rgba, assets);
}

}  // namespace tw::app
