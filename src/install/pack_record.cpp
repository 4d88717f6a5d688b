/*
 * Keeps three small JSON records in an instance's ".tarnwick" folder: the owner marker, the
 * overrides record and the pack paths record. Reads go through read_object and writes through
 * write_in_folder, so folder handling, size limits and atomic replacement are the same for all
 * three. The two path records are read strictly, and a single bad entry voids the whole record, so
 * callers never act on half of one.
 */
#include "install/pack_record.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "install/instance_paths.h"
#include "platform/fs/atomic_file.h"
#include "platform/json/generic.h"
#include "platform/json/reader.h"

namespace tw::install {
namespace {

// A record of a pack with tens of thousands of override files stays far below this.
constexpr std::size_t kMaxRecordBytes = 16u << 20;
// The marker holds one slug, so it gets a much lower limit than the path records.
constexpr std::size_t kMaxMarkerBytes = 64u << 10;

// Forty digits are the 20 bytes of a SHA-1 in hex. Upper-case digits are refused, so digests can
// be compared as plain text.
bool is_sha1_text(std::string_view text) {
    return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The file's document when it is a JSON object; never read through a link.
std::optional<json::Value> read_object(const std::filesystem::path& instance, std::string_view name,
                                       std::size_t limit) {
    // Two checks cover links: lstat sees a linked ".tarnwick" as a link and not a directory, and
    // LastLink::refuse covers the file name inside it.
    const auto folder = instance / kTarnwickFolder;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    auto bytes = read_small_regular_file(folder / name, limit, LastLink::refuse);
    if (!bytes) return std::nullopt;
    auto document = json::parse(*bytes);
    if (!document.ok() || !document->is_object()) return std::nullopt;
    return std::move(document).value();
}

Status write_in_folder(const std::filesystem::path& instance, std::string_view name, const std::string& text) {
    const auto folder = instance / kTarnwickFolder;
    // The folder has to exist first, because the atomic write puts its file inside it; if it
    // cannot be made, nothing is written.
    TW_CHECK(make_folders_inside(instance, folder, "mkdir "));
    return fs::write_file_atomic(folder / name, text);
}

}  // namespace

std::optional<std::string> read_owner_marker(const std::filesystem::path& instance) {
    auto document = read_object(instance, kOwnerMarkerName, kMaxMarkerBytes);
    if (!document) return std::nullopt;
    const json::Value* slug = document->find("slug");
    if (slug == nullptr || !slug->is_string()) return std::nullopt;
    return slug->text;
}

Status write_owner_marker(const std::filesystem::path& instance, std::string_view slug) {
    // An absent or unreadable marker reads as an empty optional, which equals no slug, not even
    // "", so it is written anew. A marker that already matches is left untouched.
    if (read_owner_marker(instance) == slug) return ok_status();
    const Status written = write_in_folder(instance, kOwnerMarkerName,
                                           json::write_pretty(nlohmann::json{{"slug", std::string(slug)}}));
    if (!written.ok()) return fail("Failed to mark the instance: " + written.error());
    return ok_status();
}

std::optional<OverridesRecord> read_overrides_record(const std::filesystem::path& instance) {
    auto document = read_object(instance, kOverridesRecordName, kMaxRecordBytes);
    if (!document) return std::nullopt;
    const json::Value* files = document->find("files");
    if (files == nullptr || !files->is_object()) return std::nullopt;
    OverridesRecord out;
    for (const json::Member& member : files->members) {
        if (!member.value.is_string() || !is_sha1_text(member.value.text)) return std::nullopt;
        // A path listed twice voids the record, since one path cannot have two recorded contents.
        // An empty "files" object is valid and gives an empty record, which is not the same as
        // none.
        if (!out.emplace(member.key, member.value.text).second) return std::nullopt;
    }
    return out;
}

Status write_overrides_record(const std::filesystem::path& instance, const OverridesRecord& record) {
    // Started as an object on purpose: a default json value is null, and an empty record would
    // then be written as "files": null, which read_overrides_record refuses.
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [path, sha1] : record) files[path] = sha1;
    const Status written =
        write_in_folder(instance, kOverridesRecordName, json::write_pretty(nlohmann::json{{"files", files}}));
    if (!written.ok()) return fail("Failed to write the overrides record: " + written.error());
    return ok_status();
}

namespace {

// One of the record's path maps; false when it is not what the writer writes.
bool read_path_map(const json::Value* object, std::map<std::string, std::set<std::string>>& out) {
    // A missing key means an empty map, while a key of the wrong type is an error. On false, `out`
    // may be partly filled and must be thrown away.
    if (object == nullptr) return true;
    if (!object->is_object()) return false;
    for (const json::Member& member : object->members) {
        if (!member.value.is_array()) return false;
        std::set<std::string> digests;
        for (const json::Value& item : member.value.items) {
            if (!item.is_string() || !is_sha1_text(item.text)) return false;
            // Repeated digests in one list merge silently; only a repeated path is refused.
            digests.insert(item.text);
        }
        if (!out.emplace(member.key, std::move(digests)).second) return false;
    }
    return true;
}

nlohmann::json path_map_json(const std::map<std::string, std::set<std::string>>& paths) {
    // Explicit object and array values keep empty maps as {} and empty sets as [], the shapes
    // read_path_map accepts; a null would make it fail.
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [path, digests] : paths) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& digest : digests) list.push_back(digest);
        out[path] = std::move(list);
    }
    return out;
}

}  // namespace

std::optional<PackPaths> read_pack_paths_record(const std::filesystem::path& instance) {
    auto document = read_object(instance, kPackPathsRecordName, kMaxRecordBytes);
    if (!document) return std::nullopt;
    PackPaths out;
    const json::Value* finished = document->find("finished");
    // Unlike the two maps, "finished" is mandatory and must be a real boolean: without it nobody
    // could tell a completed version from one that broke off.
    if (finished == nullptr || finished->kind != json::Kind::Boolean) return std::nullopt;
    out.finished = finished->boolean;
    if (!read_path_map(document->find("files"), out.files) || !read_path_map(document->find("overrides"), out.overrides))
        return std::nullopt;
    return out;
}

Status write_pack_paths_record(const std::filesystem::path& instance, const PackPaths& record) {
    const nlohmann::json document{{"finished", record.finished},
                                  {"files", path_map_json(record.files)},
                                  {"overrides", path_map_json(record.overrides)}};
    const Status written = write_in_folder(instance, kPackPathsRecordName, json::write_pretty(document));
    if (!written.ok()) return fail("Failed to write the pack paths record: " + written.error());
    return ok_status();
}

}  // namespace tw::install
