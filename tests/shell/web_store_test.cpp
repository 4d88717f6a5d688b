// The web view's local storage at start: a sound store is copied aside, a missing, empty or
// damaged one is set aside and its last good copy put back, and a disk with no room left for a
// copy never costs the store or the copy. Real SQLite files in a fresh folder.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell/web_store.h"
#include "support/temp_dir.h"

namespace tw::shell {
namespace {

namespace fs = std::filesystem;
using Rows = std::map<std::string, std::string>;

// Where the engine keeps the application's database, relative to the web view's data folder.
const std::string kStoreName = "tarnwick_localhost_0.localstorage";
// Tests join this one relative path both to `data` and to kLastGoodFolder, since the copy is
// expected at the same place under its own root as the store has under `data`.
const fs::path kRelative = fs::path("localstorage") / kStoreName;

// The stream is a temporary, so it is flushed and closed by the end of the statement and the bytes
// can be read back as soon as this returns. An existing file is replaced whole.
void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that is missing or cannot be opened reads as an empty string, so a test comparing
// contents before and after needs to know that the first read found something.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A failed ASSERT returns from this helper only, and the calling test goes on with its next line.
// The macro also needs a function that returns void.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << "\n" << sql;
}

// An entry of `padding` bytes makes a store large; reading leaves it out.
constexpr const char* kPadding = "padding";

// A database as the engine writes it, with `rows`.
void make_store(const fs::path& path, const Rows& rows, std::size_t padding = 0) {
    // The table is created without IF NOT EXISTS, so `path` must not already hold a store; a
    // caller that wants a new one in the same place removes the old file first.
    fs::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    exec(db, "PRAGMA journal_mode=WAL");  // as the engine keeps it
    exec(db, "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)");
    // Keys and values are put between single quotes as they are, so test rows must not contain a
    // single quote.
    for (const auto& [key, value] : rows) exec(db, "INSERT INTO ItemTable VALUES ('" + key + "', '" + value + "')");
    if (padding > 0) exec(db, "INSERT INTO ItemTable VALUES ('" + std::string(kPadding) + "', '" + std::string(padding, 'x') + "')");
    // Closing the last connection moves the write-ahead log into the database and removes the log
    // files. The store is then one complete file, which is what lets tests compare, cut or copy it
    // by its bytes alone.
    sqlite3_close(db);
}

// Returns no rows when the file is missing, is no database or lacks the table, so an empty result
// also stands for "no store here". The open flags leave out creation, so looking for a missing
// file does not make one.
Rows read_rows(const fs::path& path) {
    Rows rows;
    sqlite3* db = nullptr;
    // Read-write, so SQLite removes the log files it makes for reading once it is closed.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed all
        // the same; closing a null handle does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    // The value column is a BLOB, so it is cast to text to compare with the strings in Rows. If
    // the table is missing, preparing fails, `statement` stays null and the loop is skipped.
    if (sqlite3_prepare_v2(db, "SELECT key, CAST(value AS TEXT) FROM ItemTable", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const std::string key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            if (key != kPadding) rows[key] = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        }
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is still open. Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Gives the permission bits without the file type, or 0 when the path cannot be examined, so a
// missing file cannot pass for one with mode 0600 or 0700.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The files in `dir` whose names start with `prefix`.
std::vector<std::string> named(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code passed in, a folder that does not exist gives an empty list instead of
    // an exception. The order of entries is unspecified, so a caller that compares several names
    // sorts them first.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // "starts with" test; an empty prefix matches every name.
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
}

const Rows kSettings = {{"modpack.launcher.prefs", "{\"ramMb\":8192}"}, {"modpack.launcher.session", "{\"token\":\"t\"}"}};
// Shares one key with kSettings under another value and lacks the session entry, so the rows read
// from a copy show which of the two stores it came from.
const Rows kOlder = {{"modpack.launcher.prefs", "{\"ramMb\":2048}"}};

// Ways a store is found at start, each made from a sound store of kSettings.
enum class Damage { None, Missing, ZeroBytes, NoEntries, CutInHalf, Garbage, OtherDatabase, Folder };

// Expects a closed store at `store`, a single file with no log beside it, and changes it in place.
// Cases that build something new remove the file first, as SQLite would otherwise open the old
// database.
void damage(const fs::path& store, Damage how) {
    switch (how) {
        case Damage::None: return;
        case Damage::Missing: fs::remove(store); return;
        case Damage::ZeroBytes: write_bytes(store, ""); return;
        case Damage::NoEntries: {
            fs::remove(store);
            make_store(store, {});
            return;
        }
        case Damage::CutInHalf: {
            const std::string bytes = read_bytes(store);
            // The first half keeps SQLite's file header, so the file still starts like a database
            // although later pages are gone.
            write_bytes(store, bytes.substr(0, bytes.size() / 2));
            return;
        }
        case Damage::Garbage: write_bytes(store, std::string(8192, '\x5a')); return;
        case Damage::OtherDatabase: {
            fs::remove(store);
            sqlite3* db = nullptr;
            sqlite3_open(store.c_str(), &db);
            exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
            sqlite3_close(db);
            return;
        }
        case Damage::Folder: {
            fs::remove(store);
            // The inner folder makes this one non-empty, so a plain remove of a single file or
            // empty folder would fail on it.
            fs::create_directories(store / "inside");
            return;
        }
    }
}

TEST(WebStore, the_check_tells_a_sound_store_from_every_kind_of_damage) {
    struct Case {
        Damage damage;
        StoreState want;
        const char* why;
    };
    const Case cases[] = {
        {Damage::None, StoreState::Sound, "the engine's table with entries"},
        {Damage::Missing, StoreState::Missing, "a first start, or a store the engine removed"},
        {Damage::ZeroBytes, StoreState::Empty, "a file of no bytes holds nothing"},
        {Damage::NoEntries, StoreState::Empty, "the table without an entry holds nothing"},
        {Damage::CutInHalf, StoreState::Damaged, "a file cut short fails the integrity check"},
        {Damage::Garbage, StoreState::Damaged, "bytes that are no database"},
        {Damage::OtherDatabase, StoreState::Damaged, "another SQLite file passes the check but holds no local storage"},
        {Damage::Folder, StoreState::Damaged, "a folder where the file goes"},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so files left by one kind of damage cannot affect the
        // next.
        test::TempDir dir;
        const fs::path store = dir / kStoreName;
        make_store(store, kSettings, 3000);
        damage(store, c.damage);
        EXPECT_EQ(check_store(store).state, c.want) << c.why << ": " << check_store(store).detail;
    }
}

TEST(WebStore, a_sound_store_is_copied_aside_owner_only_and_left_as_it_was) {
    struct Case {
        fs::path relative;
        const char* why;
    };
    const Case cases[] = {
        {kRelative, "where this engine keeps it"},
        {fs::path("storage") / "a1" / "b2" / "LocalStorage" / "localstorage.sqlite3", "where newer engines keep it"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path store = dir / "data" / c.relative;
        make_store(store, kSettings);
        const std::string before = read_bytes(store);

        const StoreKeeping kept = keep_local_storage(dir.path(), 1000);
        EXPECT_EQ(kept.notice.kind, StoreNotice::Kind::None) << c.why;
        EXPECT_FALSE(kept.keep_engine_away) << c.why;
        const fs::path copy = dir / kLastGoodFolder / c.relative;
        EXPECT_EQ(read_rows(copy), kSettings) << c.why;
        EXPECT_EQ(mode_of(copy), 0600u) << c.why;
        EXPECT_EQ(mode_of(copy.parent_path()), 0700u) << c.why;
        EXPECT_EQ(read_bytes(store), before) << c.why << ": the check changes nothing";
        // The empty prefix lists the whole folder, so a log or index file left by the check would
        // fail here as an extra name.
        EXPECT_EQ(named(store.parent_path(), ""), std::vector<std::string>{store.filename().string()})
            << c.why << ": and leaves nothing beside it";
        EXPECT_EQ(named(copy.parent_path(), "").size(), 1u) << c.why << ": no temporary file is left";
    }
}

TEST(WebStore, an_unusable_store_is_set_aside_and_its_last_good_copy_put_back) {
    struct Case {
        Damage damage;
        bool set_aside;  // something of the user's was there to keep
        const char* why;
    };
    const Case cases[] = {
        {Damage::CutInHalf, true, "a store cut in half"},
        {Damage::Garbage, true, "a store filled with garbage"},
        {Damage::OtherDatabase, true, "another SQLite file in its place"},
        {Damage::ZeroBytes, true, "an empty file"},
        {Damage::NoEntries, true, "a store the engine emptied"},
        {Damage::Folder, true, "a folder where the file goes"},
        {Damage::Missing, false, "a store the engine removed on a full disk"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path store = dir / "data" / kRelative;
        make_store(store, kSettings, 3000);
        // This first start makes the copy that the second one puts back. It has to run before the
        // damage, while the store is still sound.
        ASSERT_EQ(keep_local_storage(dir.path(), 1000).notice.kind, StoreNotice::Kind::None);
        damage(store, c.damage);
        // A journal of the damaged file must not be played onto the copy put in its place.
        if (c.damage != Damage::Missing) write_bytes(store.string() + "-journal", std::string(4096, '\x11'));
        const fs::path copy = dir / kLastGoodFolder / kRelative;
        ::utimensat(AT_FDCWD, copy.c_str(), std::array<timespec, 2>{timespec{1700000000, 0}, timespec{1700000000, 0}}.data(), 0);

        // The start time passed here becomes the ending of the set-aside names: 2000 gives
        // `.damaged-2000`.
        const StoreKeeping kept = keep_local_storage(dir.path(), 2000);
        EXPECT_EQ(kept.notice.kind, StoreNotice::Kind::Restored) << c.why;
        // The copy's modification time was set by hand to a value far from both start times, 1000
        // and 2000, so a notice that reported either start instead would fail.
        EXPECT_EQ(kept.notice.saved_at, 1700000000) << c.why << ": the time of the last good state";
        EXPECT_FALSE(kept.keep_engine_away) << c.why;
        EXPECT_EQ(read_rows(store), kSettings) << c.why;
        EXPECT_EQ(check_store(store).state, StoreState::Sound) << c.why;
        EXPECT_EQ(mode_of(store), 0600u) << c.why;
        EXPECT_FALSE(fs::exists(store.string() + "-journal")) << c.why;
        // The prefix matches the set-aside store and its set-aside journal alike, hence two names.
        // For a missing store no journal was written either, so none is expected.
        const auto aside = named(store.parent_path(), kStoreName + ".damaged-2000");
        EXPECT_EQ(aside.size(), c.set_aside ? 2u : 0u) << c.why << ": the damaged file and its journal are kept";
        EXPECT_EQ(read_rows(copy), kSettings) << c.why << ": the copy stays";
    }
}

TEST(WebStore, a_damaged_store_without_a_copy_is_kept_aside_and_said) {
    test::TempDir dir;
    const fs::path store = dir / "data" / kRelative;
    make_store(store, kSettings, 3000);
    damage(store, Damage::CutInHalf);
    const std::string damaged = read_bytes(store);

    // No earlier start has run in this folder, so there is no copy to fall back on, and the result
    // is Unreadable instead of Restored.
    const StoreKeeping kept = keep_local_storage(dir.path(), 3000);
    EXPECT_EQ(kept.notice.kind, StoreNotice::Kind::Unreadable);
    EXPECT_FALSE(kept.keep_engine_away) << "the engine starts a fresh store";
    EXPECT_FALSE(fs::exists(store)) << "out of the engine's way";
    EXPECT_EQ(kept.notice.path, store.string() + ".damaged-3000");
    EXPECT_EQ(read_bytes(kept.notice.path), damaged) << "the user's file is kept as it was";
}

TEST(WebStore, set_aside_files_are_bounded_keeping_the_newest) {
    test::TempDir dir;
    const fs::path store = dir / "data" / kRelative;
    make_store(store, kSettings);
    ASSERT_EQ(keep_local_storage(dir.path(), 1).notice.kind, StoreNotice::Kind::None);
    // Six starts, 10 to 15, each set one file aside, and the three newest remain: 13, 14 and 15.
    // Every round must report Restored, which also shows that putting the copy back does not use
    // it up.
    for (std::int64_t start = 10; start < 16; ++start) {
        damage(store, Damage::Garbage);
        ASSERT_EQ(keep_local_storage(dir.path(), start).notice.kind, StoreNotice::Kind::Restored);
    }
    auto aside = named(store.parent_path(), kStoreName + ".damaged-");
    // Sorting as text gives the order of the starts only because all the numbers have two digits.
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(aside, (std::vector<std::string>{kStoreName + ".damaged-13",
                                               kStoreName + ".damaged-14",
                                               kStoreName + ".damaged-15"}));
}

// Writes beyond `bytes` fail for this process while it lives, as they do on a full disk.
class FileSizeLimit {
public:
    // The limit covers every file the process writes, so an instance should live only around the
    // call under test. Reading is not limited, and a store already larger than the limit stays
    // readable.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the code under test can handle.
        m_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the signal handler; the other way round, a write in between
    // could still end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    sighandler_t m_handler{};
};

TEST(WebStore, no_room_for_a_copy_never_costs_the_store_or_the_copy) {
    struct Case {
        bool older_copy;
        bool engine_away;
        const char* why;
    };
    const Case cases[] = {
        {true, false, "an older copy still stands for the store: the engine may open it"},
        {false, true, "the store is all there is: the engine must not open it in this run"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path store = dir / "data" / kRelative;
        const fs::path copy = dir / kLastGoodFolder / kRelative;
        if (c.older_copy) make_store(copy, kOlder);
        // The padding alone is 20000 bytes, more than the 16 * 1024 = 16384 allowed below, so no
        // full copy of this store can be written under the limit.
        make_store(store, kSettings, 20000);
        const std::string before = read_bytes(store);
        // Declared outside the inner block so that the limit is lifted before the result is
        // checked and files are opened again.
        StoreKeeping kept;
        {
            FileSizeLimit full(16 * 1024);
            kept = keep_local_storage(dir.path(), 1000);
        }
        EXPECT_EQ(kept.keep_engine_away, c.engine_away) << c.why;
        EXPECT_EQ(kept.notice.kind, c.engine_away ? StoreNotice::Kind::NotKept : StoreNotice::Kind::None) << c.why;
        EXPECT_FALSE(kept.notes.empty()) << c.why << ": the failed copy is logged";
        EXPECT_EQ(read_bytes(store), before) << c.why;
        // Without an older copy the file must not exist at all, which read_rows reports as no
        // rows.
        EXPECT_EQ(read_rows(copy), c.older_copy ? kOlder : Rows{}) << c.why;
        EXPECT_TRUE(named(copy.parent_path(), kStoreName + ".partial").empty())
            << c.why << ": the half-written copy is removed";

        // Space freed: the next start copies the store as usual.
        const StoreKeeping next = keep_local_storage(dir.path(), 2000);
        EXPECT_EQ(next.notice.kind, StoreNotice::Kind::None) << c.why;
        EXPECT_EQ(read_rows(copy), kSettings) << c.why;
    }
}

TEST(WebStore, a_store_that_cannot_be_read_on_a_full_disk_is_left_as_it_is) {
    test::TempDir dir;
    const fs::path store = dir / "data" / kRelative;
    make_store(store, kSettings);
    // A run that ended without closing its store: the last changes are still in the log, and
    // reading them needs an index file the full disk has no room for.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        // Stops SQLite from moving the log into the database by itself, so the next insert stays
        // in the `-wal` file.
        exec(db, "PRAGMA wal_autocheckpoint=0");
        exec(db, "INSERT INTO ItemTable VALUES ('modpack.launcher.favorites', '[\"a\"]')");
        const fs::path crashed = dir / "crashed";
        fs::create_directories(crashed);
        // The files are copied while the connection is open, because closing it would merge the
        // log and delete it. The `-shm` index is left out, as SQLite rebuilds it from the log.
        for (const char* suffix : {"", "-wal"}) fs::copy_file(store.string() + suffix, crashed / (kStoreName + suffix));
        sqlite3_close(db);
        // Clears whatever the clean close left, so that no file of that state mixes with the pair
        // moved in next. Removing a file that is already gone is no error.
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(store.string() + suffix);
        for (const char* suffix : {"", "-wal"}) fs::rename(crashed / (kStoreName + suffix), store.string() + suffix);
    }
    const std::string before = read_bytes(store), log = read_bytes(store.string() + "-wal");
    // A missing log would read as empty both here and after the start, and the comparison below
    // would then pass without proving anything.
    ASSERT_FALSE(log.empty());

    StoreKeeping kept;
    {
        FileSizeLimit full(1024);
        // Unchecked is kept apart from Damaged: the store could not be judged, so it must be
        // neither set aside nor replaced.
        EXPECT_EQ(check_store(store).state, StoreState::Unchecked) << check_store(store).detail;
        kept = keep_local_storage(dir.path(), 1000);
    }
    EXPECT_TRUE(kept.keep_engine_away) << "with no copy, the engine must not touch it in this run";
    EXPECT_EQ(kept.notice.kind, StoreNotice::Kind::NotKept);
    EXPECT_EQ(read_bytes(store), before);
    EXPECT_EQ(read_bytes(store.string() + "-wal"), log) << "the log with the last changes is kept";

    const StoreKeeping next = keep_local_storage(dir.path(), 2000);
    EXPECT_EQ(next.notice.kind, StoreNotice::Kind::None);
    Rows with_log = kSettings;
    with_log["modpack.launcher.favorites"] = "[\"a\"]";
    EXPECT_EQ(read_rows(dir / kLastGoodFolder / kRelative), with_log) << "the copy holds the logged changes";
}

TEST(WebStore, a_store_another_engine_has_open_is_left_to_it) {
    test::TempDir dir;
    const fs::path store = dir / "data" / kRelative;
    make_store(store, kSettings);
    // A launcher still running (or still closing) holds the store.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
    // In WAL mode others could still read beside a writer. With a rollback journal, the exclusive
    // transaction below shuts readers out too, which is what makes the store count as in use.
    exec(holder, "PRAGMA journal_mode=DELETE");
    exec(holder, "BEGIN EXCLUSIVE");
    exec(holder, "INSERT INTO ItemTable VALUES ('modpack.launcher.favorites', '[]')");

    EXPECT_EQ(check_store(store).state, StoreState::InUse) << check_store(store).detail;
    const StoreKeeping kept = keep_local_storage(dir.path(), 1000);
    EXPECT_EQ(kept.notice.kind, StoreNotice::Kind::None);
    EXPECT_FALSE(kept.keep_engine_away) << "this engine opens it as the other one does";
    // The commit comes after the start, so the new row can be read at the store's path only if the
    // holder's file is still the one there.
    exec(holder, "COMMIT");
    sqlite3_close(holder);
    Rows with_favorites = kSettings;
    with_favorites["modpack.launcher.favorites"] = "[]";
    EXPECT_EQ(read_rows(store), with_favorites) << "nothing was set aside or put over it";
}

TEST(WebStore, a_copy_that_cannot_be_put_back_waits_for_the_next_start) {
    test::TempDir dir;
    const fs::path store = dir / "data" / kRelative;
    // The copy made from this store is also larger than the 16384 bytes allowed later, so writing
    // it back has to fail partway.
    make_store(store, kSettings, 20000);
    ASSERT_EQ(keep_local_storage(dir.path(), 1).notice.kind, StoreNotice::Kind::None);
    fs::remove(store);  // the engine removed it on a full disk

    StoreKeeping kept;
    {
        FileSizeLimit full(16 * 1024);
        kept = keep_local_storage(dir.path(), 1000);
    }
    EXPECT_TRUE(kept.keep_engine_away) << "an empty store must not be started in its place";
    EXPECT_EQ(kept.notice.kind, StoreNotice::Kind::NotKept);
    EXPECT_NE(kept.notice.cause.find("could not be restored"), std::string::npos) << kept.notice.cause;
    EXPECT_FALSE(fs::exists(store));
    EXPECT_TRUE(named(store.parent_path(), kStoreName + ".partial").empty());

    // The failed start must have left the copy whole, since this one restores from it once the
    // limit is gone.
    const StoreKeeping next = keep_local_storage(dir.path(), 2000);
    EXPECT_EQ(next.notice.kind, StoreNotice::Kind::Restored);
    EXPECT_EQ(read_rows(store), kSettings);
}

TEST(WebStore, the_page_learns_of_the_start_through_its_first_address) {
    struct Case {
        StoreNotice notice;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {{}, "", "nothing to say"},
        {{.kind = StoreNotice::Kind::Restored, .saved_at = 1700000000}, "storage=restored&savedAt=1700000000",
         "restored, with the time of the copy"},
        {{.kind = StoreNotice::Kind::Unreadable, .path = "/d/local storage.damaged-1"},
         "storage=unreadable&path=%2Fd%2Flocal%20storage.damaged-1", "the set-aside file, encoded"},
        {{.kind = StoreNotice::Kind::NotKept, .path = "/h/x&y", .cause = "it is not a folder"},
         "storage=not-kept&path=%2Fh%2Fx%26y&cause=it%20is%20not%20a%20folder",
         "a path with a separator of the query cannot cut it short"},
    };
    // The wanted strings also fix the encoding: `/` becomes %2F, a space %20 and `&` %26, while
    // dots and hyphens stay as they are.
    for (const auto& c : cases) EXPECT_EQ(notice_query(c.notice), c.want) << c.why;
}

}  // namespace
}  // namespace tw::shell
