// SHA-1 digests over OpenSSL's libcrypto, fed in pieces so that a file never has to be
// held whole in memory, and rendered as lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace tw::digest {

// A running SHA-1. Feed it with update() any number of times, then take the digest once
// with hex(); the object is spent afterwards (reset() starts it over).
class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(Sha1&&) noexcept;
    Sha1& operator=(Sha1&&) noexcept;
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

    // The 40 lower-case hexadecimal digits of everything fed so far.
    std::string hex();

    void reset();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The SHA-1 of a whole byte string as 40 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view bytes);

// Streams a file through SHA-1 in fixed-size pieces. Fails with "read {path}: {os error}"
// when the file cannot be opened or read (a folder fails too).
Result<std::string> sha1_of_file(const std::filesystem::path& path);

// Bytes as lower-case hexadecimal text, two digits per byte.
std::string to_hex(const std::uint8_t* bytes, std::size_t size);

// Compares two hexadecimal texts ignoring ASCII letter case only.
bool hex_equal_ignore_case(std::string_view a, std::string_view b);

}  // namespace tw::digest
