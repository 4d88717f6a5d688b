// One install job's writes into an instance folder: per path the new version ships, whether
// its content goes in, and what of the user's is kept aside first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "install/pack_record.h"
#include "install/update.h"
#include "platform/core/result.h"

namespace tw::install {

// One job's writes into an instance: for each path the new version ships, whether its
// content goes in, stays out (a world of the user's, a change of the user's to content the
// pack did not change) or is there already; what the user changed is kept aside before it
// is replaced, and nothing the job itself wrote is ever kept aside or removed.
class InstanceWriter {
public:
    // `ships`: the content each path holds at the end of the job (its last write), by
    // normal path; what is there already with that content is the pack's, not the user's.
    // `override_last`: the paths whose last write is an override.
    InstanceWriter(std::filesystem::path instance, const PreviousInstall& previous,
                   std::map<std::string, std::string> ships, std::set<std::string> override_last,
                   std::set<std::string> worlds, Backup& backup, const WriteGate* gate);

    enum class Step {
        write,     // stage the new content and publish it (after before_publish)
        in_place,  // the new content is there already (in_place was called)
        users,     // the user's change of an override stays: the path's final content, after
                   // every layer of the overrides, is what the pack put there last time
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

    // The record of the pack's paths to write before the first file: what `planned` puts
    // outside the user's worlds, with what an earlier record named added.
    PackPaths record_before(const std::vector<Planned>& planned) const;
    // The record once the job has finished: what `planned` put there, each path with its
    // final content.
    PackPaths record_after(const std::vector<Planned>& planned) const;

    // Clears what stands in the way of `planned` before anything is written: a file where
    // the new version needs a folder, a folder where it needs a file. What an earlier
    // version put there unchanged (and folders left empty) is removed, anything else is
    // kept aside whole. Worlds of the user's and links are left alone (the write that
    // follows reports them), and so is what the new version itself puts there.
    Status clear_the_way(const std::vector<Planned>& planned);

    // The files of the earlier versions (their index files and their overrides) that the
    // new version does not ship (`shipped`: every normal path of its index, unsupported
    // files left out, and of its overrides): removed when their content is still what a
    // version put there, else kept aside. Worlds of the user's, links on the way and what
    // the job wrote are left alone.
    Status remove_dropped(const std::set<std::string>& shipped);

    // The paths whose new content the job wrote or found in place that no longer hold a
    // regular file of the size it saw: something outside the job removed or replaced them
    // meanwhile. Sorted.
    std::vector<std::string> missing_files() const;
    // Forgets what the job wrote or found at `key`: the next decision looks at the disk again.
    void forget(const std::string& key);

    // The gate, for writes outside this class (records, index copies, metadata).
    Status gate(std::string_view what) const;

    // The bytes of the pack's content in the instance, by path (a path written twice once).
    std::uint64_t size_bytes() const;
    // What the overrides record must say after this job.
    const OverridesRecord& overrides_record() const { return m_record; }

private:
    std::optional<std::string> current_sha1(const std::string& key, const std::filesystem::path& dest);
    // True when the regular file at `path` (the normal path `key`) holds what a version of
    // the pack certainly put there.
    bool earlier_content(const std::string& key, const std::filesystem::path& path) const;
    Status clear_file(const std::string& key, const std::filesystem::path& path);
    Status clear_folder(const std::string& key, const std::filesystem::path& path);
    // What clear_folder removes below the folder open at `dir` (the normal path `key`, shown
    // as `path`): what a version put there unchanged, and folders left empty.
    Status clear_below(int dir, const std::string& key, const std::filesystem::path& path);
    // Removes `name` in the folder open at `parent` (opened as `folder`) when it is empty.
    Status remove_if_empty(int parent, int folder, const std::string& name, const std::string& key,
                           const std::filesystem::path& path);
    std::string_view final_sha1(const std::string& key) const;
    Step choose(const std::string& key, const std::filesystem::path& dest, std::string_view sha1, bool override_file,
                const std::map<std::string, std::string>& written);

    std::filesystem::path m_instance;
    const PreviousInstall& m_previous;
    std::map<std::string, std::string> m_ships;
    std::set<std::string> m_override_last;
    std::set<std::string> m_worlds;
    Backup& m_backup;
    const WriteGate* m_gate;
    std::map<std::string, std::string> m_written;      // path -> SHA-1 the job put there
    std::map<std::string, std::uint64_t> m_sizes;      // path -> its size
    std::map<std::string, std::optional<std::string>> m_current;  // path -> SHA-1 found (none: no regular file)
    OverridesRecord m_record;
};

}  // namespace tw::install
