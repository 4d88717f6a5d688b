/*
 * Turns profile text into records and works out from them the argument strings, the profile's
 * location, and each library's download URL and storage path. Decoding goes from the outer record
 * inward through the decode overloads, and read_profile puts file reading and a UTF-8 check in
 * front of it. The remaining functions take decoded records or plain strings, keep no state of
 * their own and need no order of calls among themselves. The URL and the storage path of a library
 * fall back on the same maven path, worked out from its name.
 */
#include "forge/profile.h"
#include "platform/core/os_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "mojang/maven.h"
#include "mojang/rules.h"
#include "mojang/version_json.h"
#include "platform/endpoints/endpoints.h"
#include "platform/fs/read_file.h"
#include "platform/fs/safe_join.h"
#include "platform/http/client.h"
#include "platform/json/generic.h"
#include "platform/json/record.h"
#include "platform/text/utf8.h"

namespace tw::forge {

namespace {

// An argument list: a JSON array whose elements are kept as generic values.
json::Field generic_list(std::string_view key, std::vector<nlohmann::json>& dest) {
    // The lambda holds a reference to `dest`, so the field must be used while the record being
    // filled is alive. The ForgeArguments decoder does that by building the field inside its
    // read_object call.
    return json::custom(key, json::Presence::Defaulted, [&dest](const json::Value& value) -> Status {
        // An explicit null is not an array either, so it fails here instead of counting as an
        // empty list.
        if (!value.is_array())
            return json::invalid_type(value, "a sequence");
        // Filled aside and moved in at the end, so `dest` is replaced as a whole and keeps no
        // earlier elements.
        std::vector<nlohmann::json> items;
        items.reserve(value.items.size());
        for (const auto& item : value.items)
            items.push_back(json::to_generic(item));
        dest = std::move(items);
        return ok_status();
    });
}

// One segment of a maven path for a URL. Characters a path segment may hold as they are
// (RFC 3986 "pchar": letters, digits, "-._~!$&'()*+,;=:@") stay, so real coordinates such as
// "0.15.4+mixin.0.8.7" reach the repository byte for byte; everything else, "%", "?", "#"
// and blanks included, is percent-encoded and cannot change what the URL asks for.
std::string encode_pchars(std::string_view segment) {
    static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte above 0x7F would be negative as a signed char, and `c >>
    // 4` would then index before the start of kHex.
    for (unsigned char c : segment) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           kKept.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: a blank is 0x20, so kHex[2] and kHex[0] give "%20". Text beyond
            // ASCII is encoded byte by byte, "é" as "%C3%A9".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// A maven path for a URL: each segment encoded as above, the "/" between them kept.
std::string encode_maven_path(std::string_view path) {
    // The split has to come before the encoding, since encode_pchars would turn "/" into "%2F".
    // Empty segments survive: "a//b" stays "a//b", and an empty path gives an empty string.
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        out += encode_pchars(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return out;
        out += '/';
        // After a trailing "/" this equals the path's size, which substr still accepts; the next
        // round adds an empty segment and returns.
        start = end + 1;
    }
}

// Rules guarding one argument entry allow it on Linux; rules that do not read as rules
// drop the entry.
bool rules_allow_entry(const nlohmann::json& object) {
    auto rules = object.find("rules");
    if (rules == object.end() || !rules->is_array())
        return true;
    // The test of read.ok() must stay first, because there is a rule list to look at only after a
    // successful read.
    auto read = json::read_value<std::vector<mojang::Rule>>(json::from_generic(*rules));
    return read.ok() && mojang::rules_allow(*read, mojang::TargetOs::Linux);
}

}  // namespace

// No member is required, so an empty object decodes to an artifact with neither path nor URL, and
// both library lookups below then work from the library's name.
Status decode(const json::Value& value, ForgeArtifact& out) {
    return json::read_object(value, "ForgeArtifact", {
        json::optional("path", out.path),
        json::optional("url", out.url),
        json::optional("sha1", out.sha1),
        json::defaulted("size", out.size),
    });
}

Status decode(const json::Value& value, ForgeLibraryDownloads& out) {
    return json::read_object(value, "ForgeLibraryDownloads", {
        json::optional("artifact", out.artifact),
    });
}

// The name is the one required member, because the fallback URL and the fallback path are derived
// from it.
Status decode(const json::Value& value, ForgeLibrary& out) {
    return json::read_object(value, "ForgeLibrary", {
        json::required("name", out.name),
        json::optional("url", out.url),
        json::optional("downloads", out.downloads),
    });
}

// Only the lists themselves are checked here, not their entries: an entry of an unexpected shape
// decodes fine and is dropped later by flatten_args.
Status decode(const json::Value& value, ForgeArguments& out) {
    return json::read_object(value, "ForgeArguments", {
        generic_list("game", out.game),
        generic_list("jvm", out.jvm),
    });
}

// A profile may carry either form of arguments, both or neither; nothing here chooses between
// them.
Status decode(const json::Value& value, ForgeProfile& out) {
    return json::read_object(value, "ForgeProfile", {
        json::required("id", out.id),
        json::optional("inheritsFrom", out.inherits_from),
        json::required("mainClass", out.main_class),
        json::defaulted("libraries", out.libraries),
        json::optional("arguments", out.arguments),
        json::optional("minecraftArguments", out.minecraft_arguments),
    });
}

Result<ForgeProfile> parse_profile(std::string_view text) {
    return json::read_document<ForgeProfile>(text);
}

Result<ForgeProfile> read_profile(const std::filesystem::path& path) {
    auto bytes = fs::read_whole_file(path);
    if (!bytes.ok())
        return fail("read forge profile: " + bytes.error());
    // Checked ahead of the parser, so that bad bytes are reported as a read error and not as a
    // JSON error.
    if (!text::is_valid_utf8(*bytes))
        return fail("read forge profile: stream did not contain valid UTF-8");
    auto profile = parse_profile(*bytes);
    if (!profile.ok())
        return fail("parse forge profile: " + profile.error());
    return std::move(profile).value();
}

// Order is kept and an array is spread out in place: "-a" followed by an object whose value is
// ["-b", 1, "-c"] gives "-a", "-b", "-c".
std::vector<std::string> flatten_args(const std::vector<nlohmann::json>& values) {
    std::vector<std::string> out;
    for (const auto& value : values) {
        if (value.is_string()) {
            out.push_back(value.get<std::string>());
            continue;
        }
        if (!value.is_object() || value.empty() || !rules_allow_entry(value))
            continue;
        auto found = value.find("value");
        if (found == value.end())
            continue;
        if (found->is_string()) {
            out.push_back(found->get<std::string>());
        } else if (found->is_array()) {
            for (const auto& item : *found) {
                if (item.is_string())
                    out.push_back(item.get<std::string>());
            }
        }
    }
    return out;
}

Status check_version_component(std::string_view what, std::string_view version) {
    // "." and ".." are compared with the whole text, so "1..2" passes while ".." alone is refused.
    const bool safe = !version.empty() && version != "." && version != ".." &&
                      version.find('/') == std::string_view::npos &&
                      version.find('\0') == std::string_view::npos;
    if (safe)
        return ok_status();
    std::string shown;
    // A NUL is spelled out as a backslash and a zero, so that it shows in the message.
    for (char c : version)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return fail("refusing " + std::string(what) + " \"" + text::lossy_utf8(shown) +
                "\": not a single path component");
}

Result<std::filesystem::path> forge_profile_path(const std::filesystem::path& cache_root,
                                                 std::string_view minecraft_version,
                                                 std::string_view forge_version) {
    // Both checks must come before the join: a "/" inside a version would spread `id` over several
    // folders, and one at the start would make `id` absolute, for which the path operator drops
    // cache_root.
    TW_CHECK(check_version_component("Minecraft version", minecraft_version));
    TW_CHECK(check_version_component("Forge version", forge_version));
    const std::string id = std::string(minecraft_version) + "-forge-" + std::string(forge_version);
    // For "1.20.1" and "47.2.0" this is versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json
    // below the cache root.
    return cache_root / "versions" / id / (id + ".json");
}

std::string forge_library_url(const ForgeLibrary& library, std::string_view default_base) {
    if (library.downloads && library.downloads->artifact && library.downloads->artifact->url &&
        !library.downloads->artifact->url->empty())
        return *library.downloads->artifact->url;
    std::string_view base = library.url ? std::string_view(*library.url) : default_base;
    // Bases "x", "x/" and "x//" all end up as "x/" before the maven path. An empty base leaves a
    // result that starts with "/".
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return std::string(base) + "/" + encode_maven_path(mojang::maven_path_from_name(library.name));
}

std::string forge_library_url(const ForgeLibrary& library) {
    return forge_library_url(library, endpoints::get(endpoints::Key::FORGE_MAVEN));
}

Result<std::filesystem::path> forge_library_path(const ForgeLibrary& library,
                                                 const std::filesystem::path& libraries_root) {
    // An empty path counts as given here, unlike an empty URL in forge_library_url: the name is
    // not tried and the join gets the empty text.
    if (library.downloads && library.downloads->artifact && library.downloads->artifact->path)
        return fs::safe_join(libraries_root, std::string_view(*library.downloads->artifact->path));
    // Used on disk as it is; percent-encoding belongs to the URL alone.
    const std::string relative = mojang::maven_path_from_name(library.name);
    return fs::safe_join(libraries_root, std::string_view(relative));
}

}  // namespace tw::forge
