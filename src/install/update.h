// An install into a folder that already holds the pack: what the earlier install put there,
// which paths the new version may write, the backup of everything the user changed, the
// removal of files the new version dropped, and the two copies of the pack index in
// ".tarnwick". Paths are compared as the checked join reads them (normal_pack_path).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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
    std::string sha1;            // "" when unknown
    bool pack_file = false;      // a file of the earlier index (else an override only)
    bool certain = false;        // from the installer's copy or the overrides record
};

struct PreviousInstall {
    // From the installer's own copy; false when only the editor's copy was there (an
    // instance installed before that copy existed), whose entries then all count as the pack's.
    bool exact = false;
    std::map<std::string, PackWrote> files;  // what the pack put there, by normal path
    std::set<std::string> listed;            // every path the earlier index listed (unsafe ones raw)
};

// What the earlier install of an instance put there: the pack files of its index copy
// (those unsupported on the client left out) and the overrides record; empty when it left
// neither.
PreviousInstall read_previous_install(const std::filesystem::path& instance);

// True when the normal path `key` lies inside one of `worlds` ("saves/<world>/...").
bool inside_world(std::string_view key, const std::set<std::string>& worlds);

// The worlds ("saves/<name>" folders, links left out) already in the instance that hold
// anything but what `ships` (normal path -> SHA-1) puts there: the user's, never written
// into. A world that holds only the job's own files (a retry's) is not among them.
std::set<std::string> users_worlds(const std::filesystem::path& instance,
                                   const std::map<std::string, std::string>& ships);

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
    Status keep_if_changed(const std::filesystem::path& dest, std::initializer_list<std::string_view> same);

    const std::filesystem::path& folder() const { return m_folder; }
    bool used() const { return m_kept > 0; }
    std::uint64_t kept() const { return m_kept; }

private:
    std::filesystem::path m_instance;
    std::filesystem::path m_folder;
    const WriteGate* m_gate;
    std::uint64_t m_kept = 0;
};

// One job's writes into an instance: for each path the new version ships, whether its
// content goes in, stays out (a world of the user's, a change of the user's to content the
// pack did not change) or is there already; what the user changed is kept aside before it
// is replaced, and nothing the job itself wrote is ever kept aside or removed.
class InstanceWriter {
public:
    // `ships`: the content each path holds at the end of the job (its last write), by
    // normal path; what is there already with that content is the pack's, not the user's.
    InstanceWriter(std::filesystem::path instance, const PreviousInstall& previous,
                   std::map<std::string, std::string> ships, std::set<std::string> worlds, Backup& backup,
                   const WriteGate* gate);

    enum class Step {
        write,     // stage the new content and publish it (after before_publish)
        in_place,  // the new content is there already (in_place was called)
        users,     // the user's change of an override stays: the pack's content did not change
        world,     // inside a world of the user's
    };
    // What to do with content `sha1` ("" unknown) for the normal path `key` at `dest`.
    // `size` is counted for in_place; an override's path goes into the overrides record.
    Step decide(const std::string& key, const std::filesystem::path& dest, std::string_view sha1, bool override_file);

    // The bytes the decisions for these (key, dest, sha1, size) in order would write.
    struct Planned {
        std::string key;
        std::filesystem::path dest;
        std::string sha1;
        std::uint64_t size = 0;
        bool override_file = false;
    };
    std::uint64_t bytes_to_write(const std::vector<Planned>& planned);

    // Right before the new content replaces `dest`: what is there is kept aside unless it
    // is the job's own, the new content or what the pack put there before; then the gate.
    Status before_publish(const std::string& key, const std::filesystem::path& dest, std::string_view sha1);

    // `dest` now holds the new content.
    void published(const std::string& key, std::string_view sha1, std::uint64_t size, bool override_file);

    // The files of the earlier index that the new version does not ship (`shipped`: every
    // normal path of its index, unsupported files left out, and of its overrides): removed
    // when their content is still what the earlier install put there, else kept aside.
    // Worlds of the user's, links on the way and what the job wrote are left alone.
    Status remove_dropped(const std::set<std::string>& shipped);

    // The gate, for writes outside this class (records, index copies, metadata).
    Status gate(std::string_view what) const;

    // The bytes of the pack's content in the instance, by path (a path written twice once).
    std::uint64_t size_bytes() const;
    // What the overrides record must say after this job.
    const OverridesRecord& overrides_record() const { return m_record; }

private:
    std::optional<std::string> current_sha1(const std::string& key, const std::filesystem::path& dest);
    std::string_view final_sha1(const std::string& key) const;
    Step choose(const std::string& key, const std::filesystem::path& dest, std::string_view sha1, bool override_file,
                const std::map<std::string, std::string>& written);

    std::filesystem::path m_instance;
    const PreviousInstall& m_previous;
    std::map<std::string, std::string> m_ships;
    std::set<std::string> m_worlds;
    Backup& m_backup;
    const WriteGate* m_gate;
    std::map<std::string, std::string> m_written;      // path -> SHA-1 the job put there
    std::map<std::string, std::uint64_t> m_sizes;      // path -> its size
    std::map<std::string, std::optional<std::string>> m_current;  // path -> SHA-1 found (none: no regular file)
    OverridesRecord m_record;
};

// Writes the editor's copy first, then the installer's copy (`index_text` unchanged): the
// editor's is `index_text` unchanged too, unless the editor's copy lists mods the user added
// (entries that the earlier install did not list and the new index does not list), which
// are then appended to the new `files`. In this order a failure between the two leaves an
// instance whose retry tells the user's additions from the earlier version's files. Takes
// the instance's edit lock. Errors name the file written.
Status write_index_copies(const std::filesystem::path& instance, const std::string& index_text,
                          const PreviousInstall& previous, const InstanceWriter& writer);

}  // namespace tw::install
