// An install into a folder that already holds the pack: what the earlier install put there,
// the backup of everything the user changed, the removal of files the new version dropped,
// and the two copies of the pack index in ".tarnwick".
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "install/pack_index.h"
#include "platform/core/result.h"

namespace tw::install {

// The installer's own copy of the archive's index, byte for byte and never edited, beside
// the editor's copy (kPackIndexName) that also lists the mods the user added.
inline constexpr std::string_view kInstalledIndexName = "pack.modrinth.index.json";

struct PreviousInstall {
    // From the installer's own copy; false when only the editor's copy was there (an
    // instance installed before that copy existed), whose entries then all count as the pack's.
    bool exact = false;
    std::map<std::string, std::string> pack_files;  // path as the index wrote it -> SHA-1 ("" when none)
};

// What the earlier install of an instance put there; empty when it left no readable copy.
PreviousInstall read_previous_install(const std::filesystem::path& instance);

// The names of the folders in "saves" (worlds) before the job, links left out.
std::set<std::string> existing_worlds(const std::filesystem::path& instance);

// True when `rel` (a pack path, "/" separators) lies inside one of `worlds`.
bool inside_world(std::string_view rel, const std::set<std::string>& worlds);

// ".tarnwick/backup/{UTC time}/" of one job, made only when the first file is moved there.
class Backup {
public:
    explicit Backup(std::filesystem::path instance);

    // Moves whatever is at `dest` (inside the instance) to the same relative path below the
    // backup folder. Error: "Failed to keep a copy of {dest}: {}".
    Status keep(const std::filesystem::path& dest);

    // Keeps the file at `dest` unless it is missing, or a regular file whose SHA-1 is one
    // of `same` (ignoring letter case; empty texts match nothing).
    Status keep_if_changed(const std::filesystem::path& dest, std::initializer_list<std::string_view> same);

    const std::filesystem::path& folder() const { return m_folder; }
    bool used() const { return m_used; }

private:
    std::filesystem::path m_instance;
    std::filesystem::path m_folder;
    bool m_used = false;
};

// The files of `previous` that `next` no longer lists and the user did not add: removed
// when their content is still what the earlier install put there, else kept in the backup.
// A path with a link on the way, or that the index could not name safely, is left alone.
Status remove_dropped_files(const std::filesystem::path& instance, const PreviousInstall& previous,
                            const PackManifest& next, Backup& backup);

// Writes the installer's copy (`index_text` unchanged) and the editor's copy: `index_text`
// unchanged too, unless the editor's copy lists mods the user added (entries that the
// earlier install did not list and the new index does not list), which are then appended
// to the new `files`. Takes the instance's edit lock. Errors name the file written.
Status write_index_copies(const std::filesystem::path& instance, const std::string& index_text,
                          const PreviousInstall& previous);

}  // namespace tw::install
