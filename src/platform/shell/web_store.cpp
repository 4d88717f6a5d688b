#include "platform/shell/web_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "platform/core/os_error.h"

namespace tw::shell {

namespace fs = std::filesystem;

namespace {

// The engine's layout is a few folders deep; anything further down is not its storage.
constexpr int kSearchDepth = 8;
constexpr std::size_t kSearchEntries = 20000;
// One origin uses one database; a handful covers every page the window ever showed.
constexpr std::size_t kStoresChecked = 16;

constexpr const char* kPartialMark = ".partial-";
constexpr const char* kSetAsideMark = ".damaged-";
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};
// How long a connection waits for another engine that holds the store's lock.
constexpr int kBusyWaitMs = 1000;

fs::path with_suffix(const fs::path& file, const std::string& suffix) {
    return file.parent_path() / (file.filename().string() + suffix);
}

bool exists_here(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// One SQLite connection, closed when it goes. A read-only look at a database in write-ahead
// mode leaves an index file and an empty log beside it, which a read-only connection cannot
// clean up: what it added is removed again once it is closed.
class Database {
public:
    Database() = default;
    ~Database() { close(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens `path` (by `name` when given: a URI for it).
    int open(const fs::path& path, int flags, const std::string& name = {}) {
        close();
        m_path = path;
        m_had_index = exists_here(with_suffix(path, "-shm"));
        m_had_log = exists_here(with_suffix(path, "-wal"));
        const int rc = sqlite3_open_v2(name.empty() ? path.c_str() : name.c_str(), &m_db, flags, nullptr);
        // A launcher that has just closed may still have its network process holding the store
        // for a moment: wait a little for it rather than take the lock for damage.
        if (m_db) sqlite3_busy_timeout(m_db, kBusyWaitMs);
        return rc;
    }
    int close() {
        if (!m_db) return SQLITE_OK;
        const int rc = sqlite3_close_v2(m_db);
        m_db = nullptr;
        if (rc != SQLITE_OK) return rc;
        std::error_code ec;
        const fs::path log = with_suffix(m_path, "-wal");
        if (!m_had_log && exists_here(log) && fs::file_size(log, ec) == 0 && !ec) fs::remove(log, ec);
        if (!m_had_index && !exists_here(log)) fs::remove(with_suffix(m_path, "-shm"), ec);
        return rc;
    }
    sqlite3* get() const { return m_db; }
    std::string message() const { return m_db ? sqlite3_errmsg(m_db) : "out of memory"; }

private:
    sqlite3* m_db = nullptr;
    fs::path m_path;
    bool m_had_index = false;
    bool m_had_log = false;
};

// Runs `sql` and hands back the first column of its first row as text ("" for none), or the
// SQLite result code of the failure.
struct FirstValue {
    int rc = SQLITE_OK;
    std::string text;
    bool has_row = false;
};

FirstValue first_value(sqlite3* db, const char* sql) {
    FirstValue out;
    sqlite3_stmt* statement = nullptr;
    out.rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (out.rc != SQLITE_OK) return out;
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW) {
        out.has_row = true;
        if (const unsigned char* text = sqlite3_column_text(statement, 0))
            out.text = reinterpret_cast<const char*>(text);
        out.rc = SQLITE_OK;
    } else {
        out.rc = step == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
    }
    sqlite3_finalize(statement);
    return out;
}

bool needs_writer(int rc) {
    // A journal left by a crash has to be rolled back (or a write-ahead log recovered) before
    // the file reads as it was; a read-only connection refuses to.
    return rc == SQLITE_READONLY_ROLLBACK || rc == SQLITE_READONLY_RECOVERY || rc == SQLITE_READONLY_CANTINIT ||
           rc == SQLITE_CANTOPEN;
}

// True for the failures that come from outside the file (a disk error, a full disk, a lock,
// no memory): they say nothing about the file, which may read fine the next time. Every other
// failure is the file's own.
bool is_outside_the_file(int rc) {
    switch (rc & 0xff) {
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_NOMEM:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_INTERRUPT:
            return true;
        default:
            return false;
    }
}

// The state for a failure from outside the file: a lock means another engine (a launcher still
// running, or one still closing) has the store open.
StoreState outside_state(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? StoreState::InUse : StoreState::Unchecked;
}

// A log or journal with content holds changes that the file itself does not have yet, and the
// log's index is there while an engine has the file open (or after one crashed).
bool may_be_open_or_pending(const fs::path& path) {
    if (exists_here(with_suffix(path, "-shm"))) return true;
    for (const char* companion : {"-wal", "-journal"}) {
        std::error_code ec;
        const auto size = fs::file_size(with_suffix(path, companion), ec);
        if (!ec && size > 0) return true;
    }
    return false;
}

// The URI that reads `path` as a file nobody changes: no lock, no index file, nothing written.
std::string unchanging_uri(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path.string()) {
        if (c == '%' || c == '?' || c == '#') {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 0x0f]);
        } else {
            uri.push_back(static_cast<char>(c));
        }
    }
    return uri + "?immutable=1";
}

// Opens `path` for reading; the connection's first read has run, so a file that is no database
// fails here. With nothing pending beside it and nobody using it the file is read as it lies:
// SQLite writes nothing (on a full disk it could not even create the index a write-ahead log
// needs). Otherwise SQLite's locks apply, and a journal left by a crash is rolled back first,
// as the engine would.
int open_for_reading(Database& db, const fs::path& path) {
    if (!may_be_open_or_pending(path)) {
        int rc = db.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, unchanging_uri(path));
        if (rc == SQLITE_OK) rc = first_value(db.get(), "SELECT count(*) FROM sqlite_schema").rc;
        return rc;
    }
    int rc = db.open(path, SQLITE_OPEN_READONLY);
    if (rc == SQLITE_OK) rc = first_value(db.get(), "SELECT count(*) FROM sqlite_schema").rc;
    if (!needs_writer(rc)) return rc;
    rc = db.open(path, SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) rc = first_value(db.get(), "SELECT count(*) FROM sqlite_schema").rc;
    return rc;
}

void sync_path(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

void remove_with_companions(const fs::path& file) {
    remove_quietly(file);
    for (const char* companion : kCompanions) remove_quietly(with_suffix(file, companion));
}

// Creates `dir` and the folders above it that are missing, each readable by the user alone.
Status make_private_folders(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return ok_status();
    if (!dir.has_parent_path() || dir.parent_path() == dir) return fail("create folder " + dir.string());
    TW_CHECK(make_private_folders(dir.parent_path()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("create folder " + dir.string() + ": " + os_error_text(errno));
    ::chmod(dir.c_str(), 0700);
    return ok_status();
}

// Every entry named like a database under `base` (relative to it). Half-written copies left by
// an interrupted start are removed on the way.
std::set<fs::path> find_stores(const fs::path& base) {
    std::set<fs::path> found;
    std::error_code ec;
    std::size_t seen = 0;
    auto it = fs::recursive_directory_iterator(base, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (++seen > kSearchEntries) break;
        if (it.depth() >= kSearchDepth) it.disable_recursion_pending();
        const std::string name = it->path().filename().string();
        if (is_store_name(name)) {
            if (found.size() < kStoresChecked) found.insert(fs::relative(it->path(), base, ec));
            if (it->is_directory(ec)) it.disable_recursion_pending();
        } else if (const auto mark = name.rfind(kPartialMark);
                   mark != std::string::npos && is_store_name(name.substr(0, mark))) {
            remove_quietly(it->path());
        }
    }
    return found;
}

// The set-aside name for `file` at `now`: its name, the mark and the time, one not yet taken.
fs::path set_aside_name(const fs::path& file, std::int64_t now) {
    for (std::int64_t stamp = now; stamp < now + 100; ++stamp) {
        fs::path candidate = with_suffix(file, kSetAsideMark + std::to_string(stamp));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
    return with_suffix(file, kSetAsideMark + std::to_string(now) + "-" + std::to_string(::getpid()));
}

// Keeps the newest kSetAsideKept set-aside files of `file` and removes the rest.
void bound_set_aside(const fs::path& file) {
    const std::string prefix = file.filename().string() + kSetAsideMark;
    std::map<std::int64_t, std::vector<fs::path>> by_stamp;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        if (rest.empty() || rest.find_first_not_of("0123456789-") != std::string::npos) continue;
        std::int64_t stamp = 0;
        try {
            stamp = std::stoll(rest);
        } catch (...) {
            continue;
        }
        by_stamp[stamp].push_back(entry.path());
    }
    std::size_t total = 0;
    for (const auto& [stamp, files] : by_stamp) total += files.size();
    for (auto it = by_stamp.begin(); it != by_stamp.end() && total > kSetAsideKept; ++it) {
        for (const auto& path : it->second) {
            if (total <= kSetAsideKept) break;
            std::error_code ignored;
            fs::remove_all(path, ignored);
            for (const char* companion : kCompanions) remove_quietly(with_suffix(path, companion));
            --total;
        }
    }
}

// Moves `file` and its journal files out of the engine's way under one set-aside name; the
// journals go with it, so SQLite never plays them onto the copy put in its place.
Result<fs::path> set_aside(const fs::path& file, std::int64_t now) {
    const fs::path aside = set_aside_name(file, now);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) {
        if (::rename(file.c_str(), aside.c_str()) != 0)
            return fail("set aside " + file.string() + ": " + os_error_text(errno));
    }
    for (const char* companion : kCompanions) {
        const fs::path from = with_suffix(file, companion);
        if (!fs::exists(fs::symlink_status(from, ec))) continue;
        if (::rename(from.c_str(), with_suffix(aside, companion).c_str()) != 0) remove_quietly(from);
    }
    bound_set_aside(file);
    return aside;
}

// Less room than the engine needs to open a store (its log and the log's index) and to write
// a little: 1 MiB.
bool has_no_room(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return false;
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < (1ull << 20);
}

std::int64_t modified_at(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// The cause at the end of an error text ("copy ... to ...: database or disk is full").
std::string cause_of(const std::string& error) {
    const auto colon = error.rfind(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

int severity(StoreNotice::Kind kind) {
    switch (kind) {
        case StoreNotice::Kind::None: return 0;
        case StoreNotice::Kind::Restored: return 1;
        case StoreNotice::Kind::Unreadable: return 2;
        case StoreNotice::Kind::NotKept: return 3;
    }
    return 0;
}

// Keeps the notice that says the most: a run not kept over a lost store over a restored one.
void keep_worst(StoreNotice& current, StoreNotice next) {
    if (severity(next.kind) > severity(current.kind)) current = std::move(next);
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string query_value(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0f]);
        }
    }
    return out;
}

}  // namespace

bool is_store_name(std::string_view name) {
    static constexpr std::string_view kNewer = "localstorage.sqlite3";
    static constexpr std::string_view kSuffix = ".localstorage";
    if (name == kNewer) return true;
    return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

StoreCheck check_store(const fs::path& database) {
    struct stat st {};
    if (::lstat(database.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {StoreState::Missing, "no file"};
        return {StoreState::Damaged, os_error_text(errno)};
    }
    if (!S_ISREG(st.st_mode)) return {StoreState::Damaged, "not a file"};
    if (st.st_size == 0) return {StoreState::Empty, "no bytes"};

    Database db;
    const int rc = open_for_reading(db, database);
    if (rc != SQLITE_OK) return {is_outside_the_file(rc) ? outside_state(rc) : StoreState::Damaged, db.message()};
    FirstValue verdict = first_value(db.get(), "PRAGMA integrity_check(1)");
    if (verdict.rc != SQLITE_OK)
        return {is_outside_the_file(verdict.rc) ? outside_state(verdict.rc) : StoreState::Damaged, db.message()};
    if (verdict.text != "ok") return {StoreState::Damaged, verdict.text};
    // Another SQLite file in its place passes the check; the engine would drop or ignore it.
    FirstValue rows = first_value(db.get(), "SELECT count(*) FROM ItemTable WHERE key IS NOT NULL AND value IS NOT NULL");
    if (rows.rc != SQLITE_OK && is_outside_the_file(rows.rc)) return {outside_state(rows.rc), db.message()};
    if (rows.rc != SQLITE_OK) return {StoreState::Damaged, "holds no local storage (" + db.message() + ")"};
    if (rows.text == "0") return {StoreState::Empty, "no entries"};
    return {StoreState::Sound, {}};
}

namespace {

// Like copy_store, and says in `rc` which SQLite failure stopped it (SQLITE_OK otherwise).
Status copy_store_telling(const fs::path& from, const fs::path& to, int& rc) {
    rc = SQLITE_OK;
    const std::string what = "copy local storage " + from.string() + " to " + to.string() + ": ";
    TW_CHECK(make_private_folders(to.parent_path()));
    const fs::path partial = with_suffix(to, kPartialMark + std::to_string(::getpid()));
    remove_with_companions(partial);

    auto failed = [&](const std::string& cause) -> Status {
        remove_with_companions(partial);
        return fail(what + cause);
    };

    Database source;
    if ((rc = open_for_reading(source, from)) != SQLITE_OK) return failed(source.message());
    // The file exists with its final mode before SQLite writes a byte into it.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failed(os_error_text(errno));
    ::close(fd);
    Database target;
    if (target.open(partial, SQLITE_OPEN_READWRITE) != SQLITE_OK) return failed(target.message());
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!backup) return failed(target.message());
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE || finish != SQLITE_OK) {
        rc = step != SQLITE_DONE ? step : finish;
        return failed(target.message());
    }
    if (target.close() != SQLITE_OK) return failed("the copy could not be closed");
    source.close();

    // On the disk before it takes the old copy's place, so a power cut leaves one or the other.
    const int copy_fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (copy_fd < 0) return failed(os_error_text(errno));
    const int synced = ::fsync(copy_fd);
    const int sync_errno = errno;
    ::close(copy_fd);
    if (synced != 0) return failed(os_error_text(sync_errno));
    ::chmod(partial.c_str(), 0600);
    // Journals of the file being replaced would be played onto the new one.
    for (const char* companion : kCompanions) remove_quietly(with_suffix(to, companion));
    if (::rename(partial.c_str(), to.c_str()) != 0) return failed(os_error_text(errno));
    sync_path(to.parent_path(), O_RDONLY | O_DIRECTORY);
    return ok_status();
}

bool is_lock(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

}  // namespace

Status copy_store(const fs::path& from, const fs::path& to) {
    int rc = SQLITE_OK;
    return copy_store_telling(from, to, rc);
}

StoreKeeping keep_local_storage(const fs::path& webview_root, std::int64_t now) {
    StoreKeeping out;
    // The engine must not see the stored data this run, and the page says why.
    auto keep_away = [&](std::string cause) {
        out.keep_engine_away = true;
        keep_worst(out.notice, {.kind = StoreNotice::Kind::NotKept, .path = webview_root, .cause = std::move(cause)});
    };
    const fs::path data = webview_root / "data";
    const fs::path kept = webview_root / kLastGoodFolder;

    std::set<fs::path> stores = find_stores(data);
    for (const auto& rel : find_stores(kept)) {
        if (stores.size() >= kStoresChecked) break;
        stores.insert(rel);
    }

    for (const auto& rel : stores) {
        const fs::path store = data / rel;
        const fs::path copy = kept / rel;
        const StoreCheck state = check_store(store);

        if (state.state == StoreState::Sound) {
            int rc = SQLITE_OK;
            Status copied = copy_store_telling(store, copy, rc);
            if (copied.ok()) continue;
            out.notes.push_back(copied.error());
            // Another engine (a launcher still closing) has the store open: it stays the
            // engines' to share, and the copy is refreshed at a later start.
            if (is_lock(rc)) continue;
            // NB: the engine cannot open its store without room for the store's log, and it
            // removes a store it cannot open: on a full disk it must not see the store at all.
            if (has_no_room(store.parent_path())) {
                keep_away("there is no space left on its disk");
                continue;
            }
            // An older copy still stands for the store; without one, this store is all there is.
            if (check_store(copy).state == StoreState::Sound) continue;
            keep_away("its stored settings could not be copied: " + cause_of(copied.error()));
            continue;
        }

        if (state.state == StoreState::InUse) {
            // The engine that has it open keeps it; this one opens it the same way.
            out.notes.push_back("local storage " + store.string() + " is in use (" + state.detail + "); left as it is");
            continue;
        }
        if (state.state == StoreState::Unchecked) {
            // Left as it is: a disk that fails now may read fine at the next start.
            out.notes.push_back("local storage " + store.string() + " could not be checked (" + state.detail + ")");
            if (!has_no_room(store.parent_path()) && check_store(copy).state == StoreState::Sound) continue;
            keep_away("its stored settings could not be read: " + state.detail);
            continue;
        }

        const StoreCheck copy_state = check_store(copy);
        if (copy_state.state == StoreState::Sound) {
            if (state.state != StoreState::Missing) {
                out.notes.push_back("local storage " + store.string() + " is unusable (" + state.detail +
                                    "); restoring its last good copy");
                Result<fs::path> aside = set_aside(store, now);
                if (!aside.ok()) {
                    out.notes.push_back(aside.error());
                    keep_away(cause_of(aside.error()));
                    continue;
                }
            }
            Status restored = copy_store(copy, store);
            if (!restored.ok()) {
                // The copy stays and is put back at the next start; until then nothing may
                // write a fresh store in its place.
                out.notes.push_back(restored.error());
                keep_away("its stored settings could not be restored: " + cause_of(restored.error()));
                continue;
            }
            keep_worst(out.notice, {.kind = StoreNotice::Kind::Restored, .saved_at = modified_at(copy)});
            continue;
        }

        if (state.state == StoreState::Damaged) {
            // Nothing to put back: the engine starts a fresh store, and the old file is kept.
            Result<fs::path> aside = set_aside(store, now);
            if (!aside.ok()) {
                out.notes.push_back(aside.error());
                keep_away(cause_of(aside.error()));
                continue;
            }
            out.notes.push_back("local storage " + store.string() + " is unusable (" + state.detail +
                                ") and has no good copy; kept as " + aside->string());
            keep_worst(out.notice, {.kind = StoreNotice::Kind::Unreadable, .path = *aside});
        }
    }
    return out;
}

std::string notice_query(const StoreNotice& notice) {
    switch (notice.kind) {
        case StoreNotice::Kind::None: return {};
        case StoreNotice::Kind::Restored: return "storage=restored&savedAt=" + std::to_string(notice.saved_at);
        case StoreNotice::Kind::Unreadable: return "storage=unreadable&path=" + query_value(notice.path.string());
        case StoreNotice::Kind::NotKept:
            return "storage=not-kept&path=" + query_value(notice.path.string()) + "&cause=" + query_value(notice.cause);
    }
    return {};
}

}  // namespace tw::shell
