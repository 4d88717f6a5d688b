// Modpack installation from the mod platform: `install_modpack` installs a pack's latest
// listed version into a new (or reused) instance folder, with "install:progress" events,
// and `cancel_install` stops a running job at its next check point.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/events/event_sink.h"
#include "platform/http/client.h"

namespace tw::install {

// The reply of install_modpack.
struct InstallReport {
    std::string job_id;
    std::string instance_path;  // as text, bytes that are not UTF-8 replaced
    std::string pack_name;
    // Pack files whose content is in place: downloaded, or found there already (those
    // unsupported on the client, and those inside a world of the user's, skipped).
    std::uint64_t mods_installed = 0;
    std::uint64_t overrides_extracted = 0;  // override files in place, the same way
    std::optional<std::string> loader{};    // "fabric 0.15.0" ..., none without a loader
    std::optional<std::string> minecraft_version{};
    // The bytes of the pack's files and overrides in the instance after the job, those it
    // wrote and those it found already in place (a path written twice counted once).
    std::uint64_t size_bytes = 0;
    std::uint64_t kept_aside = 0;  // files of the user's moved to the backup folder
    std::optional<std::string> backup_path{};  // that folder, none when nothing was kept aside
};

// {jobId, instancePath, packName, modsInstalled, overridesExtracted, loader, minecraftVersion,
// sizeBytes, keptAside, backupPath} in that order; loader, minecraftVersion and backupPath
// are null when absent, never left out.
nlohmann::ordered_json to_json(const InstallReport& report);

// Where a job reaches outside the process. The application uses default_install_context();
// tests point it at fixture servers and temporary folders.
struct InstallContext {
    std::string api_base;                 // the mod platform's API, ending in "/v2"
    std::filesystem::path instances_root;  // where instance folders are made
    std::filesystem::path temp_dir;        // where the downloaded archive waits
    http::ClientOptions client{};          // the job's client (its time limit: 60 s)
    // Bodies past these are refused as they arrive, so an endless one cannot fill the disk.
    std::uint64_t max_archive_bytes = 1ull << 30;  // the .mrpack (it is then read into memory)
    std::uint64_t max_file_bytes = 4ull << 30;     // each pack file (their sizes are not declared)
    // Free space a job leaves on the instance's file system: the declared sizes must fit
    // above it before anything is written, and writing stops when the free space falls under it.
    std::uint64_t disk_reserve = 256ull << 20;
    // Asked before each write into the instance; tests fail one write with it to check
    // that a retry ends where a run without the failure ends.
    std::function<Status(std::string_view what)> before_write{};
};

// The built-in API base (or the test build's override), the launcher's instances root and
// the system temporary folder (TMPDIR, else /tmp).
InstallContext default_install_context();

// "tarnwick-{pid}-{job id}.mrpack" in `temp_dir`, every "/" (and NUL) of the job id turned
// into "_"; the process id tells a later sweep whether the job that wrote it is still alive.
std::filesystem::path temp_archive_path(const std::filesystem::path& temp_dir, std::string_view job_id);

// The pipeline: a sweep of archives and temporary files of dead jobs, versions and project
// from the API, the archive, its index, the instance folder (pick_instance_dir: an earlier
// install of the same pack, found by its slug, is updated; any other folder is left alone),
// the check of what is left to write against the free space ("Not enough disk space:
// {instance} needs {N} MB, {M} MB free", with the instance as it was), then the writes in
// an order that lets a retry after a failure at any of them end where a run without it
// ends: the marker naming the pack (".tarnwick/owner.json"), the record of every path and
// digest this version may write (".tarnwick/pack-paths.json", with what an unfinished
// earlier version recorded), the clearing of files and folders where the new version
// needs the other, every pack file not already in place, the overrides, the removal of
// files the earlier versions placed (through their index or their overrides) that the new
// version no longer ships (paths compared as safe_join reads them; files unsupported on
// the client count as dropped), the return of any file of the job's that went missing
// meanwhile (downloaded or extracted again; else "Files of the pack went missing from
// {instance} during the install and could not be put back: {paths}", with the cause of a
// failed download or extraction in brackets), the overrides record (".tarnwick/overrides.json"), the
// finished record of the pack's paths, the editor's index copy, the installer's index
// copy, the pack metadata file. A path of the pack that safe_join refuses (one into
// ".tarnwick" among them) refuses the pack before any of these writes. From its first
// write the job holds the folder against games (commands/folder_lock.h) and against the
// editor's additions and removals (commands/edit_lock.h), waiting for one that is writing.
// Whatever the
// user changed is moved to ".tarnwick/backup/{UTC time}/" before the pack's new content
// replaces it; a change to a file whose content the pack did not change stays in place;
// worlds of the user's are never written into. Stops at its check points with "cancelled"
// when the job is cancelled; every other failure is a text naming the failed step. The
// archive is removed after a success or a cancel right after its download (install_modpack
// removes it after any other end).
Result<InstallReport> run_install(const InstallContext& context, EventSink& events,
                                  std::string_view slug, std::string_view job_id);

// The command: forgets an earlier cancel of `job_id`, runs the pipeline, removes the job's
// archive from the temporary folder whatever the outcome, then answers
// "cancelled" (with the event "cancelled") when a cancel arrived at any time during it,
// else the pipeline's error (no final event) or its report (with the event "done").
Result<InstallReport> install_modpack(const InstallContext& context, EventSink& events,
                                      std::string_view slug, std::string_view job_id);

// The command: records the id as cancelled. Never fails, whether or not such a job runs.
void cancel_install(std::string_view job_id);

}  // namespace tw::install
