// Bounded reads of the small JSON files of an instance (pack index, pack metadata file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tw::manifest {

struct TextRead {
    std::string bytes;
    int error_number = 0;  // 0: read; else the errno of the failure (EFBIG: over the limit)

    bool ok() const { return error_number == 0; }
};

// Reads the whole file, refusing one larger than `limit` bytes with EFBIG so that a huge
// or endless file (a device, a FIFO's writer) never fills memory.
TextRead read_text_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace tw::manifest
