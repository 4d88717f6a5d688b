/*
 * Turns the platform's versions reply into records and picks from them. parse_versions decodes the
 * text through the decode overloads, pick_compatible_version chooses a version by loader and game
 * version, and primary_file chooses the file within it. Both pickers return pointers into their
 * argument, so the parsed list must outlive them.
 */
#include "editor/modrinth.h"

#include "editor/unicode_case.h"
#include "platform/json/record.h"

namespace tw::editor {

Status decode(const json::Value& value, ModrinthHashes& out) {
    return json::read_object(value, "ModrinthHashes", {
        json::optional("sha1", out.sha1),
        json::optional("sha512", out.sha512),
    });
}

Status decode(const json::Value& value, ModrinthFile& out) {
    return json::read_object(value, "ModrinthFile", {
        json::required("url", out.url),
        json::required("filename", out.filename),
        json::required("primary", out.primary),
        json::required("size", out.size),
        json::optional("hashes", out.hashes),
    });
}

// Absent loaders or game_versions decode as empty lists, and fits then refuses the version
// whenever that condition is given.
Status decode(const json::Value& value, ModrinthVersion& out) {
    return json::read_object(value, "ModrinthVersion", {
        json::required("id", out.id),
        json::defaulted("version_number", out.version_number),
        json::defaulted("loaders", out.loaders),
        json::defaulted("game_versions", out.game_versions),
        json::required("files", out.files),
        json::optional("date_published", out.date_published),
    });
}

Result<std::vector<ModrinthVersion>> parse_versions(std::string_view text) {
    return json::read_document<std::vector<ModrinthVersion>>(text);
}

Result<tw::http::Client> http() { return http_with_timeout(kHttpTimeout); }

Result<tw::http::Client> http_with_timeout(std::chrono::milliseconds timeout) {
    return tw::http::Client::create(tw::http::ClientOptions{.timeout = timeout});
}

// Matches anywhere in the text, so "Fabric Loader 0.15" gives "fabric". An empty result, passed on
// to pick_compatible_version, switches the loader condition off.
std::optional<std::string> extract_loader_id(std::string_view loader) {
    const std::string lower = to_lower_unicode(loader);
    for (const char* id : {"neoforge", "forge", "fabric", "quilt"})
        if (lower.find(id) != std::string::npos) return std::string(id);
    return std::nullopt;
}

namespace {

// Folds only A to Z, independent of locale; bytes outside ASCII must be equal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool fits(const ModrinthVersion& version, const std::optional<std::string>& loader_id,
          const std::optional<std::string>& mc_version) {
    // A picked version therefore has at least one file, so primary_file does not return null for
    // it.
    if (version.files.empty()) return false;
    if (loader_id) {
        bool listed = false;
        for (const std::string& loader : version.loaders) listed = listed || equals_ignoring_ascii_case(loader, *loader_id);
        if (!listed) return false;
    }
    if (mc_version) {
        bool listed = false;
        // Compared whole: "1.20" does not match a listed "1.20.1".
        for (const std::string& game : version.game_versions) listed = listed || game == *mc_version;
        if (!listed) return false;
    }
    return true;
}

}  // namespace

const ModrinthVersion* pick_compatible_version(const std::vector<ModrinthVersion>& versions,
                                               const std::optional<std::string>& loader_id,
                                               const std::optional<std::string>& mc_version) {
    for (const ModrinthVersion& version : versions)
        if (fits(version, loader_id, mc_version)) return &version;
    return nullptr;
}

const ModrinthFile* primary_file(const ModrinthVersion& version) {
    for (const ModrinthFile& file : version.files)
        if (file.primary) return &file;
    // Reached when no file is marked primary; front() on an empty vector would be undefined, hence
    // the test.
    return version.files.empty() ? nullptr : &version.files.front();
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters below 0x20, refusing every non-ASCII name.
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte == '/' || byte < 0x20 || byte == 0x7F) return false;
        // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
        if (byte == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            // U+0085 is C2 85 and is refused, while U+00A0 is C2 A0 and passes. A C2 as the last
            // byte has no successor to test and is let through.
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

}  // namespace tw::editor
