#include "install/install.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "commands/edit_lock.h"
#include "commands/folder_lock.h"
#include "commands/host.h"
#include "install/disk_space.h"
#include "install/download.h"
#include "install/instance_paths.h"
#include "install/instance_writer.h"
#include "install/modrinth.h"
#include "install/overrides.h"
#include "install/pack_index.h"
#include "install/pack_meta_file.h"
#include "install/pack_record.h"
#include "install/progress.h"
#include "install/sweep.h"
#include "install/update.h"
#include "platform/core/os_error.h"
#include "platform/endpoints/endpoints.h"
#include "platform/fs/atomic_file.h"
#include "platform/runtime/runtime.h"
#include "platform/text/utf8.h"

namespace tw::install {
namespace {

// A blocking job's own result, kept apart from the failure of the job itself.
template <typename T>
struct Boxed {
    Result<T> result;
};

template <typename T, typename Work>
Result<T> on_blocking_pool(std::string_view failure_prefix, Work work) {
    auto boxed = runtime::run_blocking([&]() { return Boxed<T>{work()}; });
    if (!boxed.ok()) return fail(std::string(failure_prefix) + boxed.error());
    return std::move(boxed->result);
}

Status cancel_check(std::string_view job_id) {
    if (is_cancelled(job_id)) return fail("cancelled");
    return ok_status();
}

float fraction(std::uint64_t written, std::uint64_t total) {
    return std::min(static_cast<float>(written) / static_cast<float>(total), 1.0f);
}

std::string shown(const std::filesystem::path& path) { return text::lossy_path_text(path); }

nlohmann::json pack_meta_object(const ModrinthProjectMeta& project, const ModrinthVersion& version,
                                const PackManifest& manifest) {
    const auto& deps = manifest.dependencies;
    auto text_or_null = [](const std::optional<std::string>& v) -> nlohmann::json {
        return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
    };
    return nlohmann::json{
        {"slug", project.slug},
        {"title", project.title},
        {"version_id", version.id},
        {"version_number", version.version_number},
        {"version_name", version.name},
        {"minecraft", text_or_null(deps.minecraft)},
        {"forge", text_or_null(deps.forge)},
        {"neoforge", text_or_null(deps.neoforge)},
        {"fabric", text_or_null(deps.fabric_loader)},
        {"quilt", text_or_null(deps.quilt_loader)},
        {"loaders", version.loaders},
        {"summary", text_or_null(manifest.summary)},
        {"format_version", manifest.format_version},
        {"installed_at", installed_at_now()},
    };
}

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

// Where a job writes into an instance.
struct Writing {
    const std::filesystem::path& instance;
    InstanceWriter& writer;
    SpaceWatch& space;
};

// One pack file of the index (steps of the pack-file loop after the cancel check and the
// skip): downloaded into the instance unless its content is there already or must stay
// out. True when the pack's content is in place afterwards.
Result<bool> install_pack_file(const http::Client& client, const Writing& into, const PackFile& file,
                               std::uint64_t index, std::uint64_t count, std::uint64_t max_bytes,
                               EventSink& events, std::string_view job_id) {
    const std::filesystem::path& instance = into.instance;
    if (file.downloads.empty()) return fail("File " + file.path + " has no download URL");
    if (!file.sha1()) return fail("File " + file.path + " has no SHA-1 digest; refusing to download it");
    TW_TRY(dest, safe_join(instance, file.path));
    if (dest == instance)
        return fail("Failed to open " + shown(dest) + ": " + os_error_text(EISDIR));
    const std::string key = *normal_pack_path(file.path);
    switch (into.writer.decide(key, dest, *file.sha1(), false)) {
    case InstanceWriter::Step::write: break;
    case InstanceWriter::Step::in_place: return true;
    case InstanceWriter::Step::users:
    case InstanceWriter::Step::world: return false;
    }
    TW_CHECK(make_folders_inside(instance, dest.parent_path(), "Failed to mkdir "));
    const float position = static_cast<float>(index);
    const float divisor = static_cast<float>(std::max<std::uint64_t>(count, 1));
    DownloadHooks hooks{
        .on_progress =
            [&](std::uint64_t written, std::uint64_t total) {
                emit(events, job_id,
                     phase::DownloadingFiles{.current = index + 1,
                                             .total = count,
                                             .file_name = file.path,
                                             .progress = (fraction(written, total) + position) / divisor});
            },
        .cancelled = [&] { return is_cancelled(job_id); },
        .on_written = [&](std::uint64_t bytes) { return into.space.written(bytes); },
        .before_publish = [&] { return into.writer.before_publish(key, dest, *file.sha1()); },
    };
    auto downloaded = download_verified(client,
                                        {.url = file.downloads.front(),
                                         .dest = dest,
                                         .declared_size = file.file_size,
                                         .expected_sha1 = *file.sha1(),
                                         .max_bytes = max_bytes},
                                        hooks);
    if (!downloaded.ok()) return fail(downloaded.error());
    into.space.finished();
    into.writer.published(key, *file.sha1(), downloaded->bytes_written(), false);
    return true;
}

// What the new version ships, by normal path: its pack files (those unsupported on the
// client left out) and its overrides, with their content's SHA-1 ("" unknown) and size.
// A path that the checked join refuses (one into the launcher's own records among them)
// refuses the pack here, before anything in the instance changes.
Result<std::vector<InstanceWriter::Planned>> shipped_files(const std::filesystem::path& instance,
                                                           const PackManifest& manifest,
                                                           const std::vector<OverrideFile>& overrides) {
    std::vector<InstanceWriter::Planned> out;
    for (const PackFile& file : manifest.files) {
        if (file.unsupported_on_client()) continue;
        TW_CHECK(safe_join(instance, file.path));
        if (auto key = normal_pack_path(file.path))
            out.push_back({.key = *key, .dest = instance / *key, .sha1 = file.sha1().value_or(""),
                           .size = file.file_size});
    }
    for (const OverrideFile& file : overrides) {
        TW_CHECK(safe_join(instance, override_relative_path(file.name)));
        if (auto key = normal_pack_path(override_relative_path(file.name)))
            out.push_back({.key = *key, .dest = instance / *key, .sha1 = file.sha1, .size = file.size,
                           .override_file = true});
    }
    return out;
}

// The most paths one failure text names.
constexpr std::size_t kMaxNamedPaths = 10;

std::string named_paths(const std::vector<std::string>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size() && i < kMaxNamedPaths; ++i) out += (i == 0 ? "" : ", ") + keys[i];
    if (keys.size() > kMaxNamedPaths) out += " and " + std::to_string(keys.size() - kMaxNamedPaths) + " more";
    return out;
}

// What a job that puts back the files of the pack that went missing needs.
struct PutBack {
    const http::Client& client;
    const Writing& into;
    const PackManifest& manifest;
    const std::string& archive;
    OverrideRules rules;
    const std::set<std::string>& override_last;  // paths whose last write is an override
    std::uint64_t max_file_bytes;
};

// Nothing else of the launcher writes into the folder while the job holds it, but a file
// manager or another program still can: a file of the job's that went missing is put back
// once (a pack file downloaded again, an override extracted again), and one that is still
// missing afterwards fails the job with its path, rather than index copies listing it.
Status put_back_missing(const PutBack& job, EventSink& events, std::string_view job_id) {
    const std::vector<std::string> missing = job.into.writer.missing_files();
    if (missing.empty()) return ok_status();
    bool overrides_again = false;
    for (const std::string& key : missing) {
        job.into.writer.forget(key);
        if (job.override_last.contains(key)) overrides_again = true;
    }
    const auto not_put_back = [&](const std::vector<std::string>& keys) {
        return "Files of the pack went missing from " + shown(job.into.instance) +
               " during the install and could not be put back: " + named_paths(keys);
    };
    const std::set<std::string> gone(missing.begin(), missing.end());
    const std::uint64_t count = job.manifest.files.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        const PackFile& file = job.manifest.files[i];
        if (file.unsupported_on_client()) continue;
        const auto key = normal_pack_path(file.path);
        if (!key || !gone.contains(*key) || job.override_last.contains(*key)) continue;
        TW_CHECK(cancel_check(job_id));
        auto placed = install_pack_file(job.client, job.into, file, i, count, job.max_file_bytes, events, job_id);
        if (!placed.ok()) return fail(not_put_back({*key}) + " (" + placed.error() + ")");
    }
    if (overrides_again) {
        TW_CHECK(cancel_check(job_id));
        auto extracted = extract_overrides(job.archive, job.into.instance, events, job_id, job.rules);
        if (!extracted.ok()) return fail(not_put_back(missing) + " (" + extracted.error() + ")");
    }
    const std::vector<std::string> still = job.into.writer.missing_files();
    if (still.empty()) return ok_status();
    return fail(not_put_back(still));
}

}  // namespace

nlohmann::ordered_json to_json(const InstallReport& report) {
    nlohmann::ordered_json out;
    out["jobId"] = report.job_id;
    out["instancePath"] = report.instance_path;
    out["packName"] = report.pack_name;
    out["modsInstalled"] = report.mods_installed;
    out["overridesExtracted"] = report.overrides_extracted;
    out["loader"] = report.loader ? nlohmann::ordered_json(*report.loader) : nullptr;
    out["minecraftVersion"] =
        report.minecraft_version ? nlohmann::ordered_json(*report.minecraft_version) : nullptr;
    out["sizeBytes"] = report.size_bytes;
    out["keptAside"] = report.kept_aside;
    out["backupPath"] = report.backup_path ? nlohmann::ordered_json(*report.backup_path) : nullptr;
    return out;
}

InstallContext default_install_context() {
    InstallContext context;
    context.api_base = endpoints::get(endpoints::Key::MODRINTH_API);
    context.instances_root = commands::default_instance_dir_path();
    const char* tmpdir = std::getenv("TMPDIR");
    context.temp_dir = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    return context;
}

std::filesystem::path temp_archive_path(const std::filesystem::path& temp_dir, std::string_view job_id) {
    std::string name(job_id);
    std::replace(name.begin(), name.end(), '/', '_');
    // A NUL would cut the name short at the system call and name some other file.
    std::replace(name.begin(), name.end(), '\0', '_');
    return temp_dir / ("tarnwick-" + std::to_string(::getpid()) + "-" + name + ".mrpack");
}

Result<InstallReport> run_install(const InstallContext& context, EventSink& events,
                                  std::string_view slug, std::string_view job_id) {
    // Archives and temporaries of jobs whose process is gone (a crash, a kill): nobody
    // else will ever remove them.
    (void)sweep_dead_archives(context.temp_dir);
    TW_TRY(client, http_client(context.client));
    emit(events, job_id, phase::Resolving{});

    TW_TRY(versions, fetch_versions(client, context.api_base, slug));
    if (versions.empty()) return fail("No versions available on Modrinth");
    const ModrinthVersion& version = versions.front();
    TW_CHECK(cancel_check(job_id));

    TW_TRY(project, fetch_project(client, context.api_base, slug));
    const ModrinthVersionFile* pack_file = pick_mrpack(version);
    if (pack_file == nullptr) return fail("No .mrpack file in latest version");
    if (!pack_file->sha1)
        return fail("File " + pack_file->filename + " has no SHA-1 digest; refusing to download it");

    // The archive waits in the shared temporary folder: created exclusively and read back
    // through the descriptor that wrote and verified it, so no other local user can plant a
    // link there or swap the file between its check and its use.
    const auto archive_path = temp_archive_path(context.temp_dir, job_id);
    DownloadHooks archive_hooks{
        .on_progress =
            [&](std::uint64_t written, std::uint64_t total) {
                emit(events, job_id, phase::DownloadingMrpack{.progress = fraction(written, total)});
            },
        .cancelled = [&] { return is_cancelled(job_id); },
    };
    TW_TRY(archive_file, download_verified(client,
                                           {.url = pack_file->url,
                                            .dest = archive_path,
                                            .declared_size = pack_file->size,
                                            .expected_sha1 = *pack_file->sha1,
                                            .mode = 0600,
                                            .max_bytes = context.max_archive_bytes},
                                           archive_hooks, StagedFile::Descriptor::keep_open));
    if (is_cancelled(job_id)) {
        remove_quietly(archive_path);
        return fail("cancelled");
    }

    auto bytes = archive_file.read_back(context.max_archive_bytes);
    if (!bytes.ok()) return fail("Failed to read mrpack: " + bytes.error());
    archive_file.abandon();  // published already: this only closes the descriptor
    TW_TRY(parsed, on_blocking_pool<ParsedPack>("Pack parse task failed: ", [&] {
               return parse_pack_index(std::move(bytes).value());
           }));
    const PackManifest& manifest = parsed.manifest;

    TW_TRY(choice, pick_instance_dir(context.instances_root, project.slug, manifest.name));
    const std::filesystem::path& instance = choice.folder;
    // From its first write to its end the job holds the folder with the lock a game takes:
    // nothing in it changes under a running game (also one of an earlier launcher or left
    // behind by one), and no game starts in it meanwhile, here or in another launcher; a job
    // of the same pack that holds it is waited for. A folder new to the pack (no game can
    // run there) is held once it carries the pack's marker, so that a job that fails before
    // leaves it as free as it found it.
    // The editor's writes are held off too: an addition or removal that is writing is waited
    // for, and every later one is refused until the job ends.
    std::optional<commands::FolderLock> held;
    std::optional<commands::EditLock> edits_held;
    const auto hold_folder = [&]() -> Status {
        const auto cancelled = [&] { return is_cancelled(job_id); };
        TW_TRY(lock, commands::hold_folder_for_install(instance, job_id, cancelled));
        held.emplace(std::move(lock));
        TW_TRY(edits, commands::hold_folder_against_edits(instance, cancelled));
        edits_held.emplace(std::move(edits));
        return ok_status();
    };
    if (choice.update) TW_CHECK(hold_folder());
    if (choice.exists) {
        // A reused folder may hold temporaries of an install that was killed mid-write.
        (void)fs::sweep_stale_temporaries(instance);
        (void)sweep_dead_temporaries(instance);
    }

    const PreviousInstall previous = choice.update ? read_previous_install(instance) : PreviousInstall{};
    TW_TRY(overrides_found, on_blocking_pool<std::vector<OverrideFile>>("Overrides task failed: ", [&] {
               return scan_overrides(parsed.archive);
           }));
    TW_TRY(shipped, shipped_files(instance, manifest, overrides_found));
    std::map<std::string, std::string> ships;
    std::set<std::string> override_last;
    for (const auto& file : shipped) {
        ships[file.key] = file.sha1;
        if (file.override_file) override_last.insert(file.key);
        else override_last.erase(file.key);
    }
    const WriteGate gate = context.before_write;
    Backup backup(instance, &gate);
    std::set<std::string> worlds = users_worlds(instance, ships, previous);
    const std::set<std::string> override_keys = override_last;
    InstanceWriter writer(instance, previous, std::move(ships), std::move(override_last), std::move(worlds), backup,
                          &gate);

    // What is left to write must fit before anything in the instance changes.
    SpaceWatch space(instance, shown(instance), writer.bytes_to_write(shipped), context.disk_reserve);
    TW_CHECK(space.check_before());

    TW_CHECK(create_instance_dir(context.instances_root, choice));
    if (read_owner_marker(instance) != project.slug) TW_CHECK(writer.gate("write owner marker"));
    TW_CHECK(write_owner_marker(instance, project.slug));
    if (!held) TW_CHECK(hold_folder());
    // What this version may leave is on record before its first file, so nothing of it
    // survives the next version however this one ends.
    TW_CHECK(writer.gate("write pack paths record"));
    TW_CHECK(write_pack_paths_record(instance, writer.record_before(shipped)));
    TW_CHECK(writer.clear_the_way(shipped));

    const Writing into{.instance = instance, .writer = writer, .space = space};
    std::uint64_t mods_installed = 0;
    const std::uint64_t count = manifest.files.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        TW_CHECK(cancel_check(job_id));
        const PackFile& file = manifest.files[i];
        if (file.unsupported_on_client()) continue;
        TW_TRY(in_place, install_pack_file(client, into, file, i, count, context.max_file_bytes, events, job_id));
        if (in_place) ++mods_installed;
    }
    TW_CHECK(cancel_check(job_id));

    const OverrideRules rules{.writer = &writer, .files = &overrides_found, .space = &space};
    TW_TRY(overrides, on_blocking_pool<std::uint64_t>("Overrides task failed: ", [&] {
               return extract_overrides(parsed.archive, instance, events, job_id, rules);
           }));

    std::set<std::string> shipped_keys;
    for (const auto& file : shipped) shipped_keys.insert(file.key);
    TW_CHECK(writer.remove_dropped(shipped_keys));
    TW_CHECK(put_back_missing({.client = client,
                               .into = into,
                               .manifest = manifest,
                               .archive = parsed.archive,
                               .rules = rules,
                               .override_last = override_keys,
                               .max_file_bytes = context.max_file_bytes},
                              events, job_id));
    TW_CHECK(writer.gate("write overrides record"));
    TW_CHECK(write_overrides_record(instance, writer.overrides_record()));
    TW_CHECK(writer.gate("write finished pack paths record"));
    TW_CHECK(write_pack_paths_record(instance, writer.record_after(shipped)));

    TW_TRY(index_text, on_blocking_pool<std::string>("Failed to read manifest: ", [&] {
               return read_pack_index_text(parsed.archive);
           }));
    TW_CHECK(write_index_copies(instance, index_text, previous, gate));

    TW_CHECK(writer.gate("write pack meta"));
    if (auto written = write_pack_meta_file(instance, pack_meta_object(project, version, manifest));
        !written.ok())
        return fail("Failed to write pack meta: " + written.error());

    remove_quietly(archive_path);

    return InstallReport{
        .job_id = std::string(job_id),
        .instance_path = shown(instance),
        .pack_name = manifest.name,
        .mods_installed = mods_installed,
        .overrides_extracted = overrides,
        .loader = pick_loader(manifest.dependencies),
        .minecraft_version = manifest.dependencies.minecraft,
        .size_bytes = writer.size_bytes(),
        .kept_aside = backup.kept(),
        .backup_path = backup.used() ? std::optional<std::string>(shown(backup.folder())) : std::nullopt,
    };
}

Result<InstallReport> install_modpack(const InstallContext& context, EventSink& events,
                                      std::string_view slug, std::string_view job_id) {
    clear_cancelled(job_id);
    auto outcome = runtime::guarded("install_modpack", [&] {
        return run_install(context, events, slug, job_id);
    });
    // A failed job's archive (up to the archive bound) would otherwise stay for ever.
    if (!outcome.ok()) remove_quietly(temp_archive_path(context.temp_dir, job_id));
    const bool was_cancelled = is_cancelled(job_id);
    clear_cancelled(job_id);
    if (was_cancelled) {
        emit(events, job_id, phase::Cancelled{});
        return fail("cancelled");
    }
    if (!outcome.ok()) return outcome;
    emit(events, job_id, phase::Done{});
    return outcome;
}

void cancel_install(std::string_view job_id) { mark_cancelled(job_id); }

}  // namespace tw::install
