/*
 * Reads the override entries of a pack archive held in memory, either to digest them or to copy
 * them into an instance. `scan_overrides` records a digest per entry, and `extract_overrides`
 * hands that digest to the optional writer, which decides whether the entry is copied at all. An
 * entry to be copied goes through `copy_entry`, which stages it, asks the writer once more and
 * then publishes it. The archive index links the two passes, so both must be given the same
 * archive.
 */
#include "install/overrides.h"

#include <cerrno>

#include "install/disk_space.h"
#include "install/instance_paths.h"
#include "install/progress.h"
#include "install/staged_file.h"
#include "install/instance_writer.h"
#include "platform/digest/sha1.h"
#include "platform/core/os_error.h"
#include "platform/text/utf8.h"
#include "platform/zip/zip_archive.h"

namespace tw::install {
namespace {

constexpr std::string_view kOverrides = "overrides/";
constexpr std::string_view kClientOverrides = "client-overrides/";

// The backslash counts too, as an archive may name its folders with that separator.
bool is_folder_entry(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string shown(const std::filesystem::path& path) { return text::lossy_path_text(path); }

// Streams one entry into a staged file beside `dest` and publishes it only once the entry
// was read to its end (which is where libzip checks the CRC).
Status copy_entry(zip::Entry& entry, const std::filesystem::path& dest, const std::string& key,
                  const OverrideRules& rules) {
    auto staged = StagedFile::create(dest);
    if (!staged.ok()) return fail("create " + shown(dest) + ": " + staged.error());
    char buffer[64 * 1024];
    digest::Sha1 sha;
    for (;;) {
        auto got = entry.read(buffer, sizeof buffer);
        if (!got.ok()) return fail("read zip entry " + entry.info().name + ": " + got.error());
        // A read of zero bytes marks the end of the entry.
        if (*got == 0) break;
        if (auto written = staged->write({buffer, *got}); !written.ok())
            return fail("write " + shown(dest) + ": " + written.error());
        sha.update({buffer, *got});
        // Reported piece by piece, so that the space watch can stop a large entry partway, while
        // `dest` is still untouched.
        if (rules.space != nullptr) TW_CHECK(rules.space->written(*got));
    }
    // Taken from the bytes just staged and not from the scan, so the writer compares and records
    // what really lands at `dest`.
    const std::string digest = sha.hex();
    // Must come before the publish: afterwards the old file would be gone and could no longer be
    // kept aside.
    if (rules.writer != nullptr) TW_CHECK(rules.writer->before_publish(key, dest, digest));
    if (auto published = staged->publish(); !published.ok()) {
        const std::string& why = published.error();
        // A failed flush means the content did not reach the disk, so it is reported as a write
        // error. The prefix has 7 characters: "flush: disk full" becomes "write {dest}: disk
        // full".
        if (why.starts_with("flush: ")) return fail("write " + shown(dest) + ": " + why.substr(7));
        return fail("rename " + shown(dest) + ": " + why.substr(why.find(": ") + 2));
    }
    if (rules.space != nullptr) rules.space->finished();
    // Told only after the publish succeeded, so the writer's record never names content that is
    // not there.
    if (rules.writer != nullptr) rules.writer->published(key, digest, staged->bytes_written(), true);
    return ok_status();
}

// The digest the scan found for the entry at `index`.
std::string_view scanned_sha1(const OverrideRules& rules, std::uint64_t index) {
    // An empty digest tells the writer that the content is unknown, here because no scan was made.
    if (rules.files == nullptr) return {};
    for (const OverrideFile& file : *rules.files)
        if (file.index == index) return file.sha1;
    return {};
}

}  // namespace

bool is_override_entry(std::string_view name) {
    return (name.starts_with(kOverrides) || name.starts_with(kClientOverrides)) &&
           !is_folder_entry(name);
}

std::string_view override_relative_path(std::string_view name) {
    // "overrides/config/a.txt" gives "config/a.txt". The order of the two tests does not matter,
    // since neither prefix begins with the other.
    if (name.starts_with(kOverrides)) return name.substr(kOverrides.size());
    if (name.starts_with(kClientOverrides)) return name.substr(kClientOverrides.size());
    return name;
}

Result<std::uint64_t> extract_overrides(const std::string& archive_bytes,
                                        const std::filesystem::path& instance_dir,
                                        EventSink& events, std::string_view job_id,
                                        const OverrideRules& rules) {
    auto archive = zip::Archive::open_memory(archive_bytes);
    if (!archive.ok()) return fail("Bad mrpack zip on overrides pass: " + archive.error());

    // Counting pass: every entry is opened, so an unreadable entry anywhere fails the
    // install before anything is written.
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < archive->size(); ++i) {
        auto entry = archive->open(i);
        if (!entry.ok()) return fail("Bad zip entry: " + entry.error());
        if (is_override_entry(entry->info().name)) ++total;
    }

    std::uint64_t written = 0;
    std::uint64_t done = 0;
    for (std::uint64_t i = 0; i < archive->size(); ++i) {
        auto entry = archive->open(i);
        if (!entry.ok()) return fail("Bad zip entry: " + entry.error());
        const std::string& name = entry->info().name;
        if (!is_override_entry(name)) continue;
        // The name comes from the archive, so it is joined through `safe_join` and an error there
        // ends the extraction.
        TW_TRY(dest, safe_join(instance_dir, override_relative_path(name)));
        // "overrides/." names the instance folder itself: a file cannot take its place.
        if (dest == instance_dir) return fail("create " + shown(dest) + ": " + os_error_text(EISDIR));
        // `done` counts each override reached, `written` only those whose content is in place.
        // With three entries, one written, one in place and one left as the user's, the events run
        // from 1 to 3 of 3 and the result is 2.
        ++done;
        const std::string key = normal_pack_path(override_relative_path(name)).value_or(std::string());
        if (rules.writer != nullptr) {
            using Step = InstanceWriter::Step;
            const Step step = rules.writer->decide(key, dest, scanned_sha1(rules, i), true);
            if (step != Step::write) {
                if (step == Step::in_place) ++written;
                emit(events, job_id, phase::ExtractingOverrides{.current = done, .total = total});
                continue;
            }
        }
        // Comes after the decision, so a skipped entry creates no folders, and before the copy,
        // whose staged file needs the folder to exist.
        TW_CHECK(make_folders_inside(instance_dir, dest.parent_path(), "mkdir "));
        // A failure ends the loop here; files published by earlier rounds stay in the instance.
        TW_CHECK(copy_entry(*entry, dest, key, rules));
        ++written;
        emit(events, job_id, phase::ExtractingOverrides{.current = done, .total = total});
    }
    return written;
}

Result<std::vector<OverrideFile>> scan_overrides(const std::string& archive_bytes) {
    auto archive = zip::Archive::open_memory(archive_bytes);
    if (!archive.ok()) return fail("Bad mrpack zip on overrides pass: " + archive.error());
    std::vector<OverrideFile> out;
    char buffer[64 * 1024];
    for (std::uint64_t i = 0; i < archive->size(); ++i) {
        auto entry = archive->open(i);
        if (!entry.ok()) return fail("Bad zip entry: " + entry.error());
        if (!is_override_entry(entry->info().name)) continue;
        // Starts with the size the archive states, which stays if the content cannot be read to
        // its end.
        OverrideFile file{.index = i, .name = entry->info().name, .sha1 = {}, .size = entry->info().size};
        digest::Sha1 sha;
        std::uint64_t size = 0;
        bool whole = true;
        for (;;) {
            auto got = entry->read(buffer, sizeof buffer);
            // A failed read ends only this entry, unlike a failed open, which fails the whole
            // scan.
            if (!got.ok()) {
                whole = false;
                break;
            }
            if (*got == 0) break;
            sha.update({buffer, *got});
            size += *got;
        }
        // A digest of part of the content would pass for a real one, so nothing from an incomplete
        // read is stored.
        if (whole) {
            file.sha1 = sha.hex();
            file.size = size;
        }
        out.push_back(std::move(file));
    }
    return out;
}

}  // namespace tw::install
