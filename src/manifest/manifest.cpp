/*
 * Describes an instance folder as JSON: its pack name, Minecraft version, loader and mods. The
 * path is checked first, then the optional sidecar is read and an index file is looked for. With
 * an index, the mods come from its entries, and an index that cannot be read or parsed fails the
 * call. Without one, the jars in the mods folder are listed and the other values come from the
 * sidecar alone. Where sidecar and index both give a value, the sidecar wins.
 */
#include "manifest/manifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "manifest/text_file.h"
#include "platform/core/os_error.h"
#include "platform/endpoints/endpoints.h"
#include "platform/runtime/runtime.h"
#include "platform/text/utf8.h"

namespace tw::manifest {

namespace fs = std::filesystem;

namespace {

nlohmann::ordered_json or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// stat follows links, so a link to a regular file counts; a path that cannot be examined counts as
// absent.
bool is_regular(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An index entry is a mod when it lies under "mods/" and the client does not skip it.
bool is_listed_mod(const RawFile& file) {
    // The slash matters: "mods/a.jar" and "mods/x/a.jar" match, "mods2/a.jar" does not.
    return file.path.starts_with("mods/") && !file.unsupported_on_client();
}

InstanceMod mod_from_entry(const RawFile& file, std::string_view marker) {
    InstanceMod mod{.path = file.path, .file_name = last_component(file.path), .size_bytes = file.file_size};
    // Only the first download is used. An entry without downloads keeps its URL and both ids
    // unset, which become null in the JSON.
    if (!file.downloads.empty()) {
        mod.url = file.downloads.front();
        auto [project, version] = parse_modrinth_url(*mod.url, marker);
        mod.modrinth_project_id = std::move(project);
        mod.modrinth_version_id = std::move(version);
    }
    return mod;
}

// The jars directly in `mods`, in the order the directory gives them. A folder that is
// missing or cannot be opened lists nothing; a failing read ends the list where it is.
std::vector<InstanceMod> list_mods_folder(const fs::path& root) {
    std::vector<InstanceMod> mods;
    const fs::path folder = root / "mods";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return mods;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !has_jar_extension(name)) continue;
        // The entry's own size: a link is not followed.
        struct stat info {};
        // A jar whose size cannot be read is still listed, with size 0.
        const std::uint64_t size =
            ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
        // File names are raw bytes that need not be UTF-8, and nlohmann::json by default throws
        // when it writes out invalid UTF-8. The fstatat call above needs the raw name, so the
        // conversion applies only to what is shown.
        const std::string shown = text::lossy_utf8(name);
        mods.push_back({.path = "mods/" + shown, .file_name = shown, .size_bytes = size});
    }
    ::closedir(dir);
    return mods;
}

}  // namespace

// Unset values are written as null and not left out, so an object has the same keys for any mod,
// in the order they are added here.
nlohmann::ordered_json to_json(const InstanceMod& mod) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["path"] = text::lossy_utf8(mod.path);
    out["fileName"] = text::lossy_utf8(mod.file_name);
    out["sizeBytes"] = mod.size_bytes;
    out["url"] = or_null(mod.url);
    out["modrinthProjectId"] = or_null(mod.modrinth_project_id);
    out["modrinthVersionId"] = or_null(mod.modrinth_version_id);
    return out;
}

nlohmann::ordered_json to_json(const InstanceManifest& manifest) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["instancePath"] = text::lossy_utf8(manifest.instance_path);
    out["packName"] = or_null(manifest.pack_name);
    out["minecraft"] = or_null(manifest.minecraft);
    out["loader"] = or_null(manifest.loader);
    nlohmann::ordered_json mods = nlohmann::ordered_json::array();
    for (const InstanceMod& mod : manifest.mods) mods.push_back(to_json(mod));
    out["mods"] = std::move(mods);
    out["hasManifest"] = manifest.has_manifest;
    return out;
}

std::optional<fs::path> find_manifest(const fs::path& root) {
    // The order decides: an index at the root hides one in the editor folder.
    for (const fs::path& candidate : {root / kIndexFile, root / kEditorFolder / kIndexFile})
        if (is_regular(candidate)) return candidate;
    return std::nullopt;
}

std::string cdn_marker(std::string_view cdn_base) { return endpoints::host_of(cdn_base) + "/data/"; }

// Takes the first and third path pieces after the marker as project and version. With marker
// "host/data/", "host/data/AB/versions/CD/x.jar" gives "AB" and "CD", while "host/data/AB" gives
// "AB" and no version.
std::pair<std::optional<std::string>, std::optional<std::string>> parse_modrinth_url(std::string_view url,
                                                                                     std::string_view marker) {
    const std::size_t at = url.find(marker);
    // An empty marker is found at position 0 of any text, so it has to be refused separately.
    if (marker.empty() || at == std::string_view::npos) return {};
    std::vector<std::string_view> pieces;
    std::string_view rest = url.substr(at + marker.size());
    for (;;) {
        const std::size_t slash = rest.find('/');
        pieces.push_back(rest.substr(0, slash));
        // Stopping at three pieces leaves the file name unread.
        if (slash == std::string_view::npos || pieces.size() == 3) break;
        rest.remove_prefix(slash + 1);
    }
    std::pair<std::optional<std::string>, std::optional<std::string>> ids;
    ids.first = std::string(pieces[0]);
    if (pieces.size() >= 3) ids.second = std::string(pieces[2]);
    return ids;
}

std::pair<std::optional<std::string>, std::optional<std::string>> parse_modrinth_url(std::string_view url) {
    return parse_modrinth_url(url, cdn_marker(endpoints::get(endpoints::Key::MODRINTH_CDN)));
}

std::optional<std::string> pick_loader_sidecar(const PackSidecar& sidecar) {
    // The first loader that is set wins, in the order of these lines; a fabric value of "1.2"
    // alone gives "fabric 1.2".
    if (sidecar.forge) return "forge " + *sidecar.forge;
    if (sidecar.neoforge) return "neoforge " + *sidecar.neoforge;
    if (sidecar.fabric) return "fabric " + *sidecar.fabric;
    if (sidecar.quilt) return "quilt " + *sidecar.quilt;
    return std::nullopt;
}

std::optional<std::string> pick_loader(const RawDeps& deps, const std::optional<PackSidecar>& sidecar) {
    // A sidecar that names no loader falls through to the index's dependencies.
    if (sidecar)
        if (auto label = pick_loader_sidecar(*sidecar)) return label;
    return install::pick_loader(deps);
}

// Skips empty and "." parts, so "mods//a.jar/." gives "a.jar". A path with no usable last part,
// such as "a/..", is returned whole.
std::string last_component(std::string_view path) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        // After the final part this is size + 1, which ends the loop.
        start = end + 1;
    }
    if (last.empty() || last == "..") return std::string(path);
    return std::string(last);
}

bool has_jar_extension(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    // A leading dot starts a hidden file's name, not an extension, so ".jar" alone is no jar. The
    // comparison below is case-sensitive: "a.JAR" is not matched.
    if (dot == std::string_view::npos || dot == 0) return false;
    return file_name.substr(dot + 1) == "jar";
}

Result<InstanceManifest> read_instance_manifest(std::string_view instance_path, std::string_view marker) {
    // The sidecar, the index and the mods folder are all located from root, so this check has to
    // come first.
    TW_TRY(root, safe_instance_path(instance_path));
    InstanceManifest out{.instance_path = root.string()};
    const std::optional<PackSidecar> sidecar = read_sidecar(root);

    if (const std::optional<fs::path> index = find_manifest(root)) {
        auto read = runtime::run_blocking([path = *index]() -> Result<std::string> {
            TextRead text = read_text_file(path, kMaxIndexBytes);
            if (!text.ok()) return fail(os_error_text(text.error_number));
            return std::move(text.bytes);
        });
        if (!read.ok()) return fail("read manifest: " + read.error());
        auto parsed = parse_raw_manifest(*read);
        if (!parsed.ok()) return fail("parse manifest: " + parsed.error());
        const RawManifest& raw = *parsed;
        for (const RawFile& file : raw.files)
            if (is_listed_mod(file)) out.mods.push_back(mod_from_entry(file, marker));
        // The choice is made field by field: a sidecar without a title still lets the index supply
        // the name, even if its Minecraft version is used.
        out.pack_name = sidecar && sidecar->title ? sidecar->title : raw.name;
        out.minecraft = sidecar && sidecar->minecraft ? sidecar->minecraft : raw.dependencies.minecraft;
        out.loader = pick_loader(raw.dependencies, sidecar);
        out.has_manifest = true;
        return out;
    }

    // The closure refers to the local root, which works because run_blocking hands back the
    // finished result before this function goes on.
    auto listed = runtime::run_blocking([&root] { return list_mods_folder(root); });
    // A failure here leaves the mod list empty and does not fail the call, unlike a failure to
    // read an index.
    if (listed.ok()) out.mods = std::move(*listed);
    if (sidecar) {
        out.pack_name = sidecar->title;
        out.minecraft = sidecar->minecraft;
        out.loader = pick_loader_sidecar(*sidecar);
    }
    return out;
}

// Works out the marker from the endpoint setting on each call; the other overload takes the marker
// from its caller.
Result<InstanceManifest> read_instance_manifest(std::string_view instance_path) {
    return read_instance_manifest(instance_path, cdn_marker(endpoints::get(endpoints::Key::MODRINTH_CDN)));
}

Result<nlohmann::ordered_json> read_instance_manifest_reply(std::string_view instance_path) {
    TW_TRY(manifest, read_instance_manifest(instance_path));
    return to_json(manifest);
}

}  // namespace tw::manifest
