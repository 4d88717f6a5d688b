// What the web engine's local-storage database on disk holds, for tests that must know the
// page's settings have been written before the process that wrote them ends. Link the test
// with SQLite.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tw::test {

// The engine's local-storage database under `data`, once it exists.
inline std::optional<std::filesystem::path> find_local_store(const std::filesystem::path& data) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(data, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool store_name = name == "localstorage.sqlite3" ||
                                (name.size() > 13 && name.compare(name.size() - 13, 13, ".localstorage") == 0);
        if (store_name && it->is_regular_file(ec)) return it->path();
    }
    return std::nullopt;
}

// The engine keeps each value as UTF-16 in little-endian order; the texts looked for are ASCII.
inline std::string utf16_of_ascii(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// True once the database under `data` holds, for each key, a value containing its text (an
// empty text: the key is there at all).
inline bool local_store_holds(const std::filesystem::path& data,
                              const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto store = find_local_store(data);
    if (!store) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store->c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    std::size_t found = 0;
    for (const auto& [key, part] : entries) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ItemTable WHERE key = ? AND instr(value, ?) > 0", -1,
                               &statement, nullptr) != SQLITE_OK)
            break;
        const std::string bytes = utf16_of_ascii(part);
        sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1) ++found;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found == entries.size();
}

}  // namespace tw::test
