/*
 * Wraps libzip's archive and file handles in move-only owners and turns its errors into text
 * results. An archive is opened from a path, a descriptor or bytes in memory; its entries are then
 * found by name or index, opened, and read until a read returns 0. A null handle marks an object
 * that owns nothing, such as one moved from. An entry reads through its archive, so the archive
 * must stay open while the entry is in use.
 */
#include "platform/zip/zip_archive.h"
#include "platform/core/os_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <zip.h>

namespace tw::zip {

namespace {

zip_t* as_archive(void* p) { return static_cast<zip_t*>(p); }
zip_file_t* as_file(void* p) { return static_cast<zip_file_t*>(p); }

// The text belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

// ---- Entry ----

Entry::~Entry() {
    if (m_file != nullptr)
        zip_fclose(as_file(m_file));
}

Entry::Entry(Entry&& other) noexcept : m_file(other.m_file), m_info(std::move(other.m_info)) {
    // Without this both destructors would close the same handle.
    other.m_file = nullptr;
}

Entry& Entry::operator=(Entry&& other) noexcept {
    // Assigning an entry to itself would otherwise close the handle and then keep it.
    if (this != &other) {
        if (m_file != nullptr)
            zip_fclose(as_file(m_file));
        m_file = other.m_file;
        m_info = std::move(other.m_info);
        other.m_file = nullptr;
    }
    return *this;
}

Result<std::size_t> Entry::read(void* buffer, std::size_t size) {
    zip_int64_t got = zip_fread(as_file(m_file), buffer, size);
    if (got < 0)
        return fail(error_text(zip_file_get_error(as_file(m_file))));
    return static_cast<std::size_t>(got);
}

Result<std::string> Entry::read_all() {
    std::string out;
    // The claimed size is only a hint: never trust it for more than a modest reservation.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(m_info.size, 64u << 20)));
    // The string grows by the bytes really read, up to 64 KiB at a time: an entry claiming 10 GiB
    // reserves 64 MiB, and one that claims too little still comes back whole.
    char buffer[64 * 1024];
    for (;;) {
        TW_TRY(got, read(buffer, sizeof buffer));
        if (got == 0)
            break;
        out.append(buffer, got);
    }
    return out;
}

// ---- Archive ----

Archive::~Archive() { close(); }

// zip_discard releases the archive without writing anything back. Clearing the handle makes a
// second call do nothing.
void Archive::close() {
    if (m_archive != nullptr)
        zip_discard(as_archive(m_archive));
    m_archive = nullptr;
}

Archive::Archive(Archive&& other) noexcept
    : m_archive(other.m_archive), m_memory(std::move(other.m_memory)) {
    other.m_archive = nullptr;
}

Archive& Archive::operator=(Archive&& other) noexcept {
    if (this != &other) {
        // This must come before m_memory is replaced, since libzip may still refer to the old
        // bytes. On destruction the order is the same: the destructor's body runs before the
        // members are freed.
        close();
        m_archive = other.m_archive;
        m_memory = std::move(other.m_memory);
        other.m_archive = nullptr;
    }
    return *this;
}

Result<Archive> Archive::open_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(os_error_text(errno));
    auto archive = open_fd(fd);
    // open_fd takes the descriptor over only on success, so on failure it is still ours to close.
    if (!archive.ok())
        ::close(fd);
    return archive;
}

Result<Archive> Archive::open_fd(int fd) {
    int code = 0;
    zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (archive == nullptr)
        return fail(code_text(code));
    return Archive(archive, nullptr);
}

Result<Archive> Archive::open_memory(std::string bytes) {
    // libzip takes an empty buffer for a new, empty archive; as input it is no archive at
    // all (even an empty ZIP holds its end record), just as an empty file is refused.
    if (bytes.empty())
        return fail(code_text(ZIP_ER_NOZIP));
    // libzip keeps a pointer to these characters. Holding the string on the heap lets an Archive
    // move without moving them; a short string stored directly in the object could change address.
    auto memory = std::make_unique<std::string>(std::move(bytes));
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays owned by `memory`.
    zip_source_t* source = zip_source_buffer_create(memory->data(), memory->size(), 0, &error);
    if (source == nullptr) {
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return fail(text);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // A failed open does not take over the source, so it is freed here; after success the
        // archive owns it.
        zip_source_free(source);
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return fail(text);
    }
    zip_error_fini(&error);
    return Archive(archive, std::move(memory));
}

std::uint64_t Archive::size() const {
    zip_int64_t n = zip_get_num_entries(as_archive(m_archive), 0);
    // libzip reports -1 for a null archive, which counts here as having no entries.
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<EntryInfo> Archive::stat(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(as_archive(m_archive), index, 0, &st) != 0)
        return fail(error_text(zip_get_error(as_archive(m_archive))));
    EntryInfo info;
    // libzip marks which fields it filled in. An unmarked name stays empty and an unmarked size
    // stays 0, so an entry without a name is not taken for a directory.
    if (st.valid & ZIP_STAT_NAME)
        info.name = st.name;
    if (st.valid & ZIP_STAT_SIZE)
        info.size = st.size;
    info.is_directory = !info.name.empty() && info.name.back() == '/';
    return info;
}

Result<Entry> Archive::open(std::uint64_t index) {
    TW_TRY(info, stat(index));
    zip_file_t* file = zip_fopen_index(as_archive(m_archive), index, 0);
    if (file == nullptr)
        return fail(error_text(zip_get_error(as_archive(m_archive))));
    return Entry(file, std::move(info));
}

std::optional<std::uint64_t> Archive::find(std::string_view name) const {
    // libzip needs a null-terminated name, which a string_view does not promise.
    std::string owned(name);
    zip_int64_t index = zip_name_locate(as_archive(m_archive), owned.c_str(), 0);
    if (index < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

Result<std::string> Archive::read(std::string_view name) {
    auto index = find(name);
    if (!index)
        return fail("no entry " + std::string(name));
    TW_TRY(entry, open(*index));
    return entry.read_all();
}

}  // namespace tw::zip
