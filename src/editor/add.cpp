#include "editor/add.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "commands/edit_lock.h"
#include "editor/index_file.h"
#include "install/index_text.h"
#include "install/staged_file.h"
#include "manifest/manifest.h"
#include "platform/core/os_error.h"
#include "platform/digest/sha1.h"
#include "platform/fs/atomic_file.h"
#include "platform/runtime/runtime.h"
#include "platform/text/utf8.h"

namespace tw::editor {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return text::lossy_path_text(path); }

std::string already_exists(std::string_view file_name) {
    return std::string(file_name) + " already exists in this instance. Remove it first.";
}

// The versions reply, read whole but bounded.
Result<std::vector<ModrinthVersion>> fetch_versions(const tw::http::Client& client, const Services& services,
                                                   std::string_view project_id) {
    // The project id comes from the page: one encoded segment, so it cannot change the path.
    const std::string url =
        services.modrinth_api + "/project/" + tw::http::encode_path_segment(project_id) + "/version";
    std::string body;
    bool too_large = false;
    auto head = client.stream({.url = url, .accept = "application/json"},
                              {.on_chunk = [&](std::string_view chunk) {
                                  if (body.size() + chunk.size() > kMaxVersionsBytes) {
                                      too_large = true;
                                      return false;
                                  }
                                  body.append(chunk);
                                  return true;
                              }});
    if (!head.ok()) {
        switch (head.kind()) {
        case tw::http::FailureKind::no_response: return fail("modrinth versions request: " + head.error());
        case tw::http::FailureKind::status: return fail("modrinth versions error: " + head.error());
        case tw::http::FailureKind::stopped:
            if (too_large)
                return fail("parse modrinth versions: the reply is larger than " +
                            std::to_string(kMaxVersionsBytes >> 20) + " MiB");
            [[fallthrough]];
        case tw::http::FailureKind::body: return fail("parse modrinth versions: " + head.error());
        }
    }
    auto versions = parse_versions(body);
    if (!versions.ok()) return fail("parse modrinth versions: " + versions.error());
    return versions;
}

Result<const ModrinthVersion*> choose_version(const std::vector<ModrinthVersion>& versions,
                                              const AddModOptions& options) {
    if (options.version_id) {
        for (const ModrinthVersion& version : versions)
            if (version.id == *options.version_id) return &version;
        return fail("version " + *options.version_id + " not found");
    }
    const std::optional<std::string> loader_id =
        options.loader ? extract_loader_id(*options.loader) : std::nullopt;
    if (const ModrinthVersion* version = pick_compatible_version(versions, loader_id, options.mc_version))
        return version;
    return fail("no compatible version for loader=" + loader_id.value_or("any") +
                " mc=" + options.mc_version.value_or("any") + ". Mod may target a different setup.");
}

// Streams the file to a hidden temporary name beside `dest` (neither the game nor the
// listing takes it for a mod) and checks its SHA-1. Any failure removes the temporary file,
// and so does dropping the result, so no partial or unverified jar is left in `mods`.
Result<install::StagedFile> download_into(const tw::http::Client& client, const ModrinthFile& file,
                                          const fs::path& root, const fs::path& dest,
                                          const std::string& expected_sha1) {
    std::optional<install::StagedFile> part;
    std::string own_error;
    digest::Sha1 sha1;
    auto open_part = [&]() -> bool {
        // The folder may have become a link since it was checked: say so, rather than
        // whatever opening through it happens to answer.
        if (Status way = refuse_links_on_the_way(root, dest); !way.ok()) {
            own_error = way.error();
            return false;
        }
        auto created = runtime::run_blocking([&] { return install::StagedFile::create(dest); });
        if (!created.ok()) {
            own_error = "open " + shown(dest) + ": " + created.error();
            return false;
        }
        part.emplace(std::move(*created));
        return true;
    };
    // The platform states each file's size: a body past it (or past the cap when none is
    // given) is not the file asked for, and an endless one must not fill the disk.
    const std::uint64_t limit = file.size > 0 ? std::min(file.size, kMaxModBytes) : kMaxModBytes;
    // A mod of several hundred MB on a slow line outlasts any total time limit; what is
    // bounded is a stretch without a byte.
    auto head = client.stream({.url = file.url, .time_limit = tw::http::TimeLimit::stall},
                              {.on_head = [&](const tw::http::ResponseHead&) { return open_part(); },
                               .on_chunk = [&](std::string_view chunk) {
                                   if (part->bytes_written() + chunk.size() > limit) {
                                       own_error = "download " + file.filename + ": larger than " +
                                                   (limit == file.size ? "its declared size of " : "the limit of ") +
                                                   std::to_string(limit) + " bytes";
                                       return false;
                                   }
                                   if (Status w = part->write(chunk); !w.ok()) {
                                       own_error = "write: " + w.error();
                                       return false;
                                   }
                                   sha1.update(chunk);
                                   return true;
                               }});
    if (!head.ok()) {
        switch (head.kind()) {
        case tw::http::FailureKind::no_response: return fail("download " + file.filename + ": " + head.error());
        case tw::http::FailureKind::status: return fail("download http: " + head.error());
        case tw::http::FailureKind::body: return fail("stream: " + head.error());
        case tw::http::FailureKind::stopped: return fail(own_error);
        }
    }
    if (!part && !open_part()) return fail(own_error);

    const std::string got = sha1.hex();
    if (!digest::hex_equal_ignore_case(got, expected_sha1))
        return fail("sha1 mismatch for " + shown(dest) + ": expected " + expected_sha1 + " got " + got);
    return std::move(*part);
}

// Claims the final name without following a link there (O_EXCL|O_NOFOLLOW) and renames the
// verified file over the claim; a failure removes the temporary file.
Result<std::uint64_t> put_in_place(install::StagedFile& part, const ModrinthFile& file, const fs::path& root,
                                   const fs::path& dest) {
    // A folder on the way that became a link during the download would carry the claim
    // and the rename out of the instance.
    if (Status way = refuse_links_on_the_way(root, dest); !way.ok()) return fail(way.error());
    // NB: the claim never follows a link planted at the name, and refuses a file that
    // appeared there during the download; the rename then replaces only our own claim.
    int claim = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claim < 0) {
        if (errno == EEXIST) return fail(already_exists(file.filename));
        return fail("open " + shown(dest) + ": " + os_error_text(errno));
    }
    ::close(claim);
    if (Status published = part.publish(); !published.ok()) {
        ::unlink(dest.c_str());
        return fail(published.error());
    }
    return part.bytes_written();
}

nlohmann::json or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json index_entry(const ModrinthFile& file) {
    const ModrinthHashes hashes = file.hashes.value_or(ModrinthHashes{});
    nlohmann::json entry = nlohmann::json::object();
    entry["path"] = "mods/" + file.filename;
    entry["hashes"] = {{"sha1", or_null(hashes.sha1)}, {"sha512", or_null(hashes.sha512)}};
    entry["env"] = {{"client", "required"}, {"server", "required"}};
    entry["downloads"] = nlohmann::json::array({file.url});
    entry["fileSize"] = file.size;
    return entry;
}

nlohmann::json new_custom_index(const fs::path& root) {
    nlohmann::json index = nlohmann::json::object();
    index["formatVersion"] = 1;
    index["game"] = "minecraft";
    index["name"] = root.has_filename() ? text::lossy_path_text(root.filename()) : std::string();
    index["versionId"] = "custom";
    index["files"] = nlohmann::json::array();
    index["dependencies"] = nlohmann::json::object();
    return index;
}

Result<ModEditReport> add_mod_to_instance(const AddModOptions& options, const Services& services) {
    TW_TRY(root, manifest::safe_instance_path(options.instance_path));
    // Told before the download; whether an install started meanwhile is settled when the
    // mod is put in place.
    TW_CHECK(commands::check_no_install_runs(root));
    TW_TRY(client, http_with_timeout(services.timeout));
    TW_TRY(versions, fetch_versions(client, services, options.project_id));
    TW_TRY(version, choose_version(versions, options));
    const ModrinthFile* file = primary_file(*version);
    if (file == nullptr) return fail("version has no files");

    if (!is_plain_file_name(file->filename))
        return fail("refusing file name \"" + text::lossy_utf8(file->filename) +
                    "\" from the mod platform: it is not a plain file name");
    const std::optional<std::string> sha1 = file->hashes ? file->hashes->sha1 : std::nullopt;
    if (!sha1) return fail("refusing " + file->filename + ": the mod platform gives no sha1 digest for it");

    const fs::path mods = root / "mods";
    const fs::path dest = mods / file->filename;
    auto made = runtime::run_blocking([&]() -> Status {
        TW_CHECK(refuse_links_on_the_way(root, dest));
        std::error_code ec;
        fs::create_directories(mods, ec);
        if (ec) return fail(os_error_text(ec));
        return ok_status();
    });
    if (!made.ok())
        return fail(made.error().starts_with("Refusing") ? made.error() : "mkdir mods: " + made.error());
    // Temporaries of an addition that was killed mid-download.
    (void)tw::fs::sweep_stale_temporaries(mods);
    struct stat existing {};
    if (::lstat(dest.c_str(), &existing) == 0) return fail(already_exists(file->filename));
    // The index is written after the download: a link on its way is refused before it.
    TW_CHECK(refuse_links_on_the_way(root, editor_index_path(root)));

    TW_TRY(part, download_into(client, *file, root, dest, *sha1));

    // From here to the save, no other edit of this instance runs (each keeps the other's
    // entries), and no install or update of it: one that holds it refuses the addition.
    InstanceLock lock(root);
    TW_TRY(edit, commands::hold_folder_for_edit(root));
    TW_TRY(written, put_in_place(part, *file, root, dest));
    IndexLoad load = load_index(root);
    if (load.state == IndexLoad::State::failed) return fail(std::move(load.error));
    json::Value document = load.state == IndexLoad::State::missing ? install::index_value(new_custom_index(root))
                                                                   : std::move(load.document);

    const nlohmann::json entry = index_entry(*file);
    const std::string mod_path = entry["path"];
    json::Value* files = files_list(document);
    if (files == nullptr) return fail("manifest is not an object");
    remove_index_entries(*files, mod_path);
    files->items.push_back(install::index_value(entry));
    TW_CHECK(save_manifest(root, document));

    return ModEditReport{.instance_path = root.string(),
                         .action = "added",
                         .mod_path = mod_path,
                         .file_name = file->filename,
                         .size_bytes = written};
}

Result<ModEditReport> add_mod_to_instance(const AddModOptions& options) {
    return add_mod_to_instance(options, default_services());
}

}  // namespace tw::editor
