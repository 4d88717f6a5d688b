// Reading ZIP archives (jars, modpacks) through libzip: open an archive from a file or
// from memory, walk its entries by index, open one entry and read it in pieces or whole,
// or read an entry by its name. Error texts are libzip's own descriptions (or the
// operating system's, for files); callers add what failed in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace tw::zip {

struct EntryInfo {
    std::string name;           // as the archive stores it (UTF-8; legacy code page names converted)
    std::uint64_t size = 0;     // uncompressed size the central directory claims
    bool is_directory = false;  // the name ends with "/"
};

// One opened entry. Reads past the claimed size are refused by libzip (a CRC or length
// mismatch is a read error), so a lying header cannot make a reader run on forever.
class Entry {
public:
    ~Entry();
    Entry(Entry&&) noexcept;
    Entry& operator=(Entry&&) noexcept;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const EntryInfo& info() const { return m_info; }

    // Reads up to `size` bytes; 0 means the end of the entry. Fails with libzip's text.
    Result<std::size_t> read(void* buffer, std::size_t size);

    // The rest of the entry, whole.
    Result<std::string> read_all();

private:
    friend class Archive;
    Entry(void* file, EntryInfo info) : m_file(file), m_info(std::move(info)) {}
    void* m_file = nullptr;  // zip_file_t*
    EntryInfo m_info;
};

// An open archive. Not shareable between threads; each thread opens its own.
class Archive {
public:
    ~Archive();
    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Opens the file and reads its central directory. Fails with the operating system's
    // text when the file cannot be opened, else with libzip's (e.g. "Not a zip archive").
    static Result<Archive> open_file(const std::filesystem::path& path);

    // Reads the central directory of an already open file descriptor, which the archive
    // takes over on success (and the caller keeps on failure). Fails with libzip's text.
    static Result<Archive> open_fd(int fd);

    // An archive held in memory; the bytes are kept for the archive's lifetime.
    static Result<Archive> open_memory(std::string bytes);

    // The number of entries; indexes run from 0 to size() - 1.
    std::uint64_t size() const;

    // The entry's name, size and kind without opening it.
    Result<EntryInfo> stat(std::uint64_t index) const;

    // Opens the entry for reading. Fails with libzip's text, for example for an encrypted
    // entry ("No password provided") or an unsupported compression method.
    Result<Entry> open(std::uint64_t index);

    // The index of the entry with exactly this name, if any.
    std::optional<std::uint64_t> find(std::string_view name) const;

    // The whole content of the entry with exactly this name. Fails with "no entry {name}"
    // when the archive has none, else with libzip's text.
    Result<std::string> read(std::string_view name);

private:
    Archive(void* archive, std::unique_ptr<std::string> memory)
        : m_archive(archive), m_memory(std::move(memory)) {}
    void close();
    void* m_archive = nullptr;  // zip_t*
    std::unique_ptr<std::string> m_memory;
};

}  // namespace tw::zip
