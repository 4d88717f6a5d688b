// An install into a folder that already holds the pack: what the earlier install put there,
// the user's worlds, the backup of everything the user changed, and the two copies of the
// pack index in ".tarnwick". Paths are compared as the checked join reads them
// (normal_pack_path); which paths a job writes is instance_writer.h's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "install/pack_index.h"
#include "install/pack_record.h"
#include "platform/core/result.h"

namespace tw::install {

// The installer's own copy of the archive's index, byte for byte and never edited, beside
// the editor's copy (kPackIndexName) that also lists the mods the user added.
inline constexpr std::string_view kInstalledIndexName = "pack.modrinth.index.json";

// Asked right before each write into the instance (a file moved into place, a file kept
// aside or removed, a record written), with what is about to be written; a failure stops
// the job there as that write's own failure would. Tests fail each write in turn with it.
using WriteGate = std::function<Status(std::string_view what)>;

// What the earlier install put at one path.
struct PackWrote {
    std::string sha1;            // of the last finished version; "" when unknown
    std::set<std::string> also;  // what a version that did not finish may have put there
    bool pack_file = false;      // a file of an earlier index (else an override only)
    bool certain = false;        // from the installer's copy or one of the installer's records

    // True when `digest` is one of the contents a pack put here.
    bool matches(std::string_view digest) const;
    // Every content a pack put here, "" left out.
    std::vector<std::string> digests() const;
};

struct PreviousInstall {
    // From the installer's own copy or its record of the pack's paths; false when only the
    // editor's copy was there (an instance installed before either existed), whose entries
    // then all count as the pack's.
    bool exact = false;
    std::map<std::string, PackWrote> files;  // what the pack put there, by normal path
    std::set<std::string> listed;            // every path an earlier index listed (unsafe ones raw)
    PackPaths recorded;                      // the record of the pack's paths, its usable paths (empty: none)
};

// What the earlier installs of an instance put there: the pack files of the installer's
// index copy (those unsupported on the client left out), the overrides record and the
// record of the pack's paths, which also names what a version that broke off may have
// left; empty when they left none of these.
PreviousInstall read_previous_install(const std::filesystem::path& instance);

// True when both are digests and equal, ignoring letter case (an empty text matches nothing).
bool same_digest(std::string_view a, std::string_view b);

// The digest in lower case, as records keep it.
std::string lower_digest(std::string_view hex);

// True when no link stands between the instance and `dest`'s folder.
bool plain_way(const std::filesystem::path& instance, const std::filesystem::path& dest);

// True when the normal path `key` lies inside one of `worlds` ("saves/<world>/...").
bool inside_world(std::string_view key, const std::set<std::string>& worlds);

// The worlds ("saves/<name>" folders, links left out) already in the instance that hold
// anything but what `ships` (normal path -> SHA-1) puts there or what an earlier version
// certainly put there unchanged: the user's, never written into. A world that holds only
// the job's own files (a retry's) or the earlier version's (one the user never opened) is
// not among them.
std::set<std::string> users_worlds(const std::filesystem::path& instance,
                                   const std::map<std::string, std::string>& ships,
                                   const PreviousInstall& previous = {});

// ".tarnwick/backup/{UTC time}/" of one job, made only when the first file is moved there.
class Backup {
public:
    Backup(std::filesystem::path instance, const WriteGate* gate = nullptr);

    // Moves whatever is at `dest` (inside the instance) to the same relative path below the
    // backup folder; a name already taken there gets " (2)", " (3)", ... before its
    // extension, never replacing what was kept. Error: "Failed to keep a copy of {dest}: {}".
    Status keep(const std::filesystem::path& dest);

    // Keeps the file at `dest` unless it is missing, or a regular file whose SHA-1 is one
    // of `same` (ignoring letter case; empty texts match nothing).
    Status keep_if_changed(const std::filesystem::path& dest, const std::vector<std::string>& same);

    const std::filesystem::path& folder() const { return m_folder; }
    bool used() const { return m_kept > 0; }
    std::uint64_t kept() const { return m_kept; }

private:
    std::filesystem::path m_instance;
    std::filesystem::path m_folder;
    const WriteGate* m_gate;
    std::uint64_t m_kept = 0;
};

// Writes the editor's copy first, then the installer's copy (`index_text` unchanged): the
// editor's is `index_text` unchanged too, unless the editor's copy lists mods the user added
// (entries that no earlier version listed or recorded and the new index does not list), which
// are then appended to the new `files`. In this order a failure between the two leaves an
// instance whose retry tells the user's additions from the earlier version's files. Takes
// the instance's edit lock. Errors name the file written.
Status write_index_copies(const std::filesystem::path& instance, const std::string& index_text,
                          const PreviousInstall& previous, const WriteGate& gate);

}  // namespace tw::install
