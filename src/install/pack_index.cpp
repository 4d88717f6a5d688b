/*
 * Extracts the index entry from a pack archive, decodes it into typed records and derives a loader
 * label from its dependencies. parse_pack_index runs the full path: open the archive in memory,
 * find and open the entry, read it through read_index_entry, decode it, then check the version.
 * read_pack_index_text takes the same path but stops at the text. The decode overloads build on
 * each other, since a manifest's fields are themselves records, and the two manifest families
 * differ in which keys they insist on.
 */
#include "install/pack_index.h"

#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/text/utf8.h"
#include "platform/zip/zip_archive.h"

namespace tw::install {
namespace {

// A pack index is a list of downloads; anything near this size is a hostile or broken
// archive, and reading it whole would only exhaust memory.
constexpr std::size_t kMaxIndexBytes = 64u << 20;

// The entry's text; the error is the reader's own ("CRC error", "stream did not contain
// valid UTF-8", ...).
Result<std::string> read_index_entry(zip::Entry& entry) {
    // The limit is tested before each append, so the text never grows past 67108864 bytes, and an
    // index of exactly that size still passes. UTF-8 is checked on the whole text afterwards,
    // because a multi-byte character can straddle two 64 KiB reads and would look broken in either
    // half.
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
        TW_TRY(got, entry.read(buffer, sizeof buffer));
        if (got == 0) break;
        if (out.size() + got > kMaxIndexBytes)
            return fail("index is larger than " + std::to_string(kMaxIndexBytes >> 20) + " MiB");
        out.append(buffer, got);
    }
    if (!text::is_valid_utf8(out)) return fail("stream did not contain valid UTF-8");
    return out;
}

// An absent value counts as supported, and the match is exact: "optional" or "Unsupported" leaves
// the file in use.
bool is_unsupported(const std::optional<std::string>& client) {
    return client && *client == "unsupported";
}

// A template because both dependency structs share these field names without a common base. The
// order of the tests decides when several loaders are present: forge "47.2.0" with fabric-loader
// "0.15.0" gives "forge 47.2.0". A present but empty version still counts, giving "forge " with
// nothing after the space.
template <typename Deps>
std::optional<std::string> label_of(const Deps& deps) {
    if (deps.forge) return "forge " + *deps.forge;
    if (deps.neoforge) return "neoforge " + *deps.neoforge;
    if (deps.fabric_loader) return "fabric " + *deps.fabric_loader;
    if (deps.quilt_loader) return "quilt " + *deps.quilt_loader;
    return std::nullopt;
}

}  // namespace

const std::optional<std::string>& PackFile::sha1() const {
    // The method returns a reference, so the "no hashes" case needs an object that outlives the
    // call. Otherwise the reference points into this PackFile and is valid only while its hashes
    // stay in place.
    static const std::optional<std::string> none;
    return hashes ? hashes->sha1 : none;
}

bool PackFile::unsupported_on_client() const { return env && is_unsupported(env->client); }
bool RawFile::unsupported_on_client() const { return env && is_unsupported(env->client); }

Status decode(const json::Value& v, PackEnv& out) {
    return json::read_object(v, "PackEnv", {json::optional("client", out.client)});
}

Status decode(const json::Value& v, PackHashes& out) {
    // Only the SHA-1 is read; sha512 and any other digest are skipped unread.
    return json::read_object(v, "PackHashes", {json::optional("sha1", out.sha1)});
}

Status decode(const json::Value& v, PackDependencies& out) {
    return json::read_object(v, "PackDependencies", {
        json::optional("minecraft", out.minecraft),
        json::optional("forge", out.forge),
        json::optional("neoforge", out.neoforge),
        json::optional("fabric-loader", out.fabric_loader),
        json::optional("quilt-loader", out.quilt_loader),
    });
}

// An entry without "downloads" fails here, because the installer has to fetch it; the RawFile
// reader accepts the same entry with an empty list.
Status decode(const json::Value& v, PackFile& out) {
    return json::read_object(v, "PackFile", {
        json::required("path", out.path),
        json::required("downloads", out.downloads),
        json::defaulted("fileSize", out.file_size),
        json::optional("env", out.env),
        json::optional("hashes", out.hashes),
    });
}

Status decode(const json::Value& v, PackManifest& out) {
    return json::read_object(v, "PackManifest", {
        json::required("formatVersion", out.format_version),
        json::required("name", out.name),
        json::optional("summary", out.summary),
        json::required("files", out.files),
        json::required("dependencies", out.dependencies),
    });
}

Status decode(const json::Value& v, RawEnv& out) {
    return json::read_object(v, "RawEnv", {json::optional("client", out.client)});
}

Status decode(const json::Value& v, RawDeps& out) {
    return json::read_object(v, "RawDeps", {
        json::optional("minecraft", out.minecraft),
        json::optional("forge", out.forge),
        json::optional("neoforge", out.neoforge),
        json::optional("fabric-loader", out.fabric_loader),
        json::optional("quilt-loader", out.quilt_loader),
    });
}

Status decode(const json::Value& v, RawFile& out) {
    return json::read_object(v, "RawFile", {
        json::required("path", out.path),
        json::defaulted("downloads", out.downloads),
        json::defaulted("fileSize", out.file_size),
        json::optional("env", out.env),
    });
}

// Looser than PackManifest: only "files" has to be there, and formatVersion is not among the keys,
// so this view reads an index of whatever version as long as its shape fits.
Status decode(const json::Value& v, RawManifest& out) {
    return json::read_object(v, "RawManifest", {
        json::required("files", out.files),
        json::optional("name", out.name),
        json::defaulted("dependencies", out.dependencies),
    });
}

Result<PackManifest> parse_pack_manifest(std::string_view text) {
    return json::read_document<PackManifest>(text);
}

Result<RawManifest> parse_raw_manifest(std::string_view text) {
    return json::read_document<RawManifest>(text);
}

Result<ParsedPack> parse_pack_index(std::string archive_bytes) {
    // NB: the reader gets a copy; the caller's bytes come back for the overrides pass.
    auto archive = zip::Archive::open_memory(archive_bytes);
    if (!archive.ok()) return fail("Bad mrpack zip: " + archive.error());
    const auto index = archive->find(kPackIndexName);
    if (!index) return fail("mrpack is missing modrinth.index.json");
    // Finding the entry does not mean it can be opened; both failures deliberately share one
    // message.
    auto entry = archive->open(*index);
    if (!entry.ok()) return fail("mrpack is missing modrinth.index.json");
    auto text = read_index_entry(*entry);
    if (!text.ok()) return fail("Failed to read manifest: " + text.error());
    // The whole document is read before its version is looked at, so a malformed index
    // never passes as merely "unsupported".
    auto manifest = parse_pack_manifest(*text);
    if (!manifest.ok()) return fail("Bad manifest JSON: " + manifest.error());
    if (manifest->format_version != 1)
        return fail("Unsupported mrpack formatVersion " + std::to_string(manifest->format_version));
    // The bytes can be moved out now because the archive was opened on its own copy.
    return ParsedPack{std::move(manifest).value(), std::move(archive_bytes)};
}

Result<std::string> read_pack_index_text(std::string archive_bytes) {
    // Nothing needs the bytes after this, so they are moved into the reader, unlike in
    // parse_pack_index. The size and UTF-8 limits still apply, but the JSON and its version are
    // not looked at.
    auto archive = zip::Archive::open_memory(std::move(archive_bytes));
    if (!archive.ok()) return fail("re-open mrpack: " + archive.error());
    const auto index = archive->find(kPackIndexName);
    if (!index) return fail("manifest missing");
    auto entry = archive->open(*index);
    if (!entry.ok()) return fail("manifest missing");
    auto text = read_index_entry(*entry);
    if (!text.ok()) return fail("read manifest: " + text.error());
    return std::move(text).value();
}

std::optional<std::string> pick_loader(const PackDependencies& deps) { return label_of(deps); }
std::optional<std::string> pick_loader(const RawDeps& deps) { return label_of(deps); }

}  // namespace tw::install
