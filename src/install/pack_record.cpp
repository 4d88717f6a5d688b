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
constexpr std::size_t kMaxMarkerBytes = 64u << 10;

bool is_sha1_text(std::string_view text) {
    return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The file's document when it is a JSON object; never read through a link.
std::optional<json::Value> read_object(const std::filesystem::path& instance, std::string_view name,
                                       std::size_t limit) {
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
        if (!out.emplace(member.key, member.value.text).second) return std::nullopt;
    }
    return out;
}

Status write_overrides_record(const std::filesystem::path& instance, const OverridesRecord& record) {
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [path, sha1] : record) files[path] = sha1;
    const Status written =
        write_in_folder(instance, kOverridesRecordName, json::write_pretty(nlohmann::json{{"files", files}}));
    if (!written.ok()) return fail("Failed to write the overrides record: " + written.error());
    return ok_status();
}

}  // namespace tw::install
