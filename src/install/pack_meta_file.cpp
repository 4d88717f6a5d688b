/*
 * Writes an instance's pack metadata file and reads it back in two ways. read_sidecar is all or
 * nothing: a file that fails a check gives no result. read_pack_meta_owner instead reports that
 * the name is taken even when the content is unusable. Both cap the size and check for UTF-8
 * before parsing.
 */
#include "install/pack_meta_file.h"

#include <sys/stat.h>

#include <chrono>

#include "install/instance_paths.h"
#include "platform/fs/atomic_file.h"
#include "platform/json/generic.h"
#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/text/utf8.h"

namespace tw::install {
namespace {

// The file holds a handful of short strings; anything this big is not ours.
constexpr std::size_t kMaxSidecarBytes = 1u << 20;

}  // namespace

std::string render_pack_meta(const nlohmann::json& object) { return json::write_pretty(object); }

Status write_pack_meta_file(const std::filesystem::path& instance_dir, const nlohmann::json& object) {
    return fs::write_file_atomic(instance_dir / kPackMetaFileName, render_pack_meta(object));
}

std::string installed_at_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // The cast drops the fraction, so 12.9 seconds gives "12"; a clock set before the epoch gives
    // "0" rather than a negative number.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds > 0 ? std::to_string(seconds) : "0";
}

std::optional<PackSidecar> parse_sidecar(std::string_view text) {
    auto document = json::parse(text);
    if (!document.ok()) return std::nullopt;
    PackSidecar out;
    // A failed read may leave some fields filled, so the whole struct is dropped: a numeric
    // "forge" loses a good "title" as well.
    const Status read = json::read_object(*document, "PackSidecar", {
        json::optional("title", out.title),
        json::optional("minecraft", out.minecraft),
        json::optional("forge", out.forge),
        json::optional("neoforge", out.neoforge),
        json::optional("fabric", out.fabric),
        json::optional("quilt", out.quilt),
    });
    if (!read.ok()) return std::nullopt;
    return out;
}

std::optional<PackSidecar> read_sidecar(const std::filesystem::path& instance_dir) {
    auto bytes = read_small_regular_file(instance_dir / kPackMetaFileName, kMaxSidecarBytes, LastLink::follow);
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
    return parse_sidecar(*bytes);
}

PackMetaOwner read_pack_meta_owner(const std::filesystem::path& instance_dir) {
    PackMetaOwner out;
    const auto path = instance_dir / kPackMetaFileName;
    struct stat st {};
    // lstat looks at the name itself, so a link or a folder under it counts as present but is not
    // read. From here on, each early return keeps `present` true with no slug, which lets callers
    // tell a foreign file from a free name.
    if (::lstat(path.c_str(), &st) != 0) return out;
    out.present = true;
    if (!S_ISREG(st.st_mode)) return out;
    auto bytes = read_small_regular_file(path, kMaxSidecarBytes, LastLink::follow);
    if (!bytes || !text::is_valid_utf8(*bytes)) return out;
    auto document = json::parse(*bytes);
    if (!document.ok() || !document->is_object()) return out;
    const json::Value* slug = document->find("slug");
    const json::Value* version = document->find("version_id");
    // Both keys must be strings: a file with "slug" but no "version_id" leaves installed_slug
    // empty.
    if (slug && slug->is_string() && version && version->is_string()) out.installed_slug = slug->text;
    return out;
}

}  // namespace tw::install
