// The web view's local-storage database and its last good copy. The interface keeps the
// user's preferences, panel session, library and history in one SQLite file that the engine
// owns; the engine replaces a file it cannot open with an empty one and may remove a file it
// cannot write. So at every start, before the engine opens it, the shell checks the file with
// SQLite itself: a sound file is copied aside, a missing, empty or damaged one is set aside
// and the copy is put back. Nothing here touches GTK or WebKit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace tw::shell {

// Whether `name` is that of a local-storage database: "<origin>.localstorage" in the folder
// "localstorage" of the engine's data folder (where this engine keeps it), or
// "localstorage.sqlite3" in a folder of its origin (where newer engines do).
bool is_store_name(std::string_view name);
// Under the web view's folder, beside the engine's own "data": the good copies, at the same
// relative paths as the databases they stand for.
inline constexpr const char* kLastGoodFolder = "last-good";
// How many set-aside damaged files of one database are kept; older ones are removed.
inline constexpr std::size_t kSetAsideKept = 3;

// What SQLite found in one database file.
enum class StoreState {
    Sound,    // opens, passes the integrity check and holds the engine's table with entries
    Missing,  // no file
    Empty,    // a file of no bytes, or the engine's table without a single entry
    Damaged,  // not a database, cut short, failing the check, another schema, not a file
    InUse,      // locked by another engine that has it open: left to the engines
    Unchecked,  // could not be read for another reason outside the file (a disk error, a full disk)
};

struct StoreCheck {
    StoreState state = StoreState::Missing;
    std::string detail;  // why it is not sound, in words ("file is not a database")
};

// Checks `database` without changing it (a journal left by a crash is rolled back first, as
// the engine would). Writes nothing beside it when nothing is pending there.
StoreCheck check_store(const std::filesystem::path& database);

// Copies `from` (a sound database, with its journal taken into account) to `to` through
// SQLite's backup interface: written under a temporary name in `to`'s folder, flushed to the
// disk and renamed into place with mode 0600. On failure (a full disk) `to` is left as it was
// and the temporary file is removed; the error names the file and the cause.
Status copy_store(const std::filesystem::path& from, const std::filesystem::path& to);

// What the start did, for the page to say once.
struct StoreNotice {
    enum class Kind {
        None,
        Restored,    // a damaged store was replaced by its last good copy
        Unreadable,  // a damaged store had no good copy: the page starts at defaults
        NotKept,     // storage is not kept for this run (the folder could not be used)
    };
    Kind kind = Kind::None;
    std::int64_t saved_at = 0;          // Restored: when the copy was taken (Unix seconds)
    std::filesystem::path path{};       // Unreadable: where the damaged file was set aside; NotKept: the folder
    std::string cause{};                // NotKept: what was wrong with it
};

// What keep_local_storage found and did.
struct StoreKeeping {
    StoreNotice notice;
    // True when the engine must not open the stored data in this run: a damaged store could
    // not be put right (its copy did not fit on the disk), or a sound store has no copy and
    // none could be made, so the engine's own handling of a full disk would be its only fate.
    bool keep_engine_away = false;
    // Things that went wrong without costing anything (a copy not refreshed), for the log.
    std::vector<std::string> notes;
};

// Runs the start's check over every local-storage database under `webview_root`/data and
// every copy under `webview_root`/last-good. `now` stamps the names of set-aside files.
StoreKeeping keep_local_storage(const std::filesystem::path& webview_root, std::int64_t now);

// The query (without '?') that tells the page of `notice` on its first load; empty for None.
std::string notice_query(const StoreNotice& notice);

}  // namespace tw::shell
