// Builds real ZIP archives for tests with libzip's writer: plain, stored, directory and
// encrypted entries, in the order given.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zip.h>

namespace tw::test {

struct ZipItem {
    std::string name;
    std::string content;
    bool directory = false;
    bool encrypted = false;  // AES-256 with the password "secret"
};

// Writes the archive to `path`; aborts the test binary on any libzip failure (a broken
// fixture is not a test result).
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
        std::abort();
    for (const auto& item : items) {
        zip_int64_t index;
        if (item.directory) {
            index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip keeps the pointer until zip_close, so hand it a copy it frees itself
            // (an empty entry gets no buffer: libzip would not free one of length 0).
            void* copy = item.content.empty() ? nullptr : std::malloc(item.content.size());
            std::copy(item.content.begin(), item.content.end(), static_cast<char*>(copy));
            zip_source_t* source = zip_source_buffer(archive, copy, item.content.size(), 1);
            if (source == nullptr)
                std::abort();
            // NB: libzip refuses a name that is already present, so fixtures that need two
            // entries with one file name put them in different folders.
            index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
                std::abort();
            }
            if (item.encrypted &&
                zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                        "secret") != 0)
                std::abort();
        }
        if (index < 0)
            std::abort();
    }
    if (zip_close(archive) != 0)
        std::abort();
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tw::test
