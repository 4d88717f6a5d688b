// `.mrpack` archives for the install tests, built with libzip in memory-sized pieces.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mc_install/zip_builder.h"
#include "support/temp_dir.h"

namespace tw::install::test {

using tw::test::ZipItem;

// The archive's bytes for `items`, in that order.
inline std::string mrpack_bytes(const std::vector<ZipItem>& items) {
    tw::test::TempDir dir;
    const auto path = dir / "pack.mrpack";
    tw::test::write_zip(path, items);
    return tw::test::read_bytes(path);
}

// Damages the CRC-32 recorded for every entry (local headers and central directory), so
// the data decompresses but no longer matches its checksum.
inline std::string with_broken_crcs(std::string zip) {
    auto flip_at = [&](const char* signature, std::size_t crc_offset) {
        for (std::size_t at = zip.find(signature, 0, 4); at != std::string::npos;
             at = zip.find(signature, at + 4, 4))
            if (at + crc_offset < zip.size()) zip[at + crc_offset] ^= 0x5a;
    };
    flip_at("PK\x03\x04", 14);
    flip_at("PK\x01\x02", 16);
    return zip;
}

// A minimal valid index with the given file entries (a JSON array text).
inline std::string index_json(const std::string& files = "[]", const std::string& name = "Pack",
                              const std::string& deps = R"({"minecraft":"1.20.1"})") {
    return R"({"formatVersion":1,"game":"minecraft","versionId":"1.0","name":")" + name +
           R"(","files":)" + files + R"(,"dependencies":)" + deps + "}";
}

}  // namespace tw::install::test
