/*
 * Computes SHA-1 through OpenSSL's EVP interface and renders it as lower-case hexadecimal text. A
 * Sha1 owns one EVP context, which the constructor creates and starts, update() feeds and hex()
 * finishes, passing the raw digest to to_hex(). The string and file helpers each drive a local
 * Sha1 through that same sequence, the file one with pieces read from a descriptor.
 */
#include "platform/digest/sha1.h"
#include "platform/core/os_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <openssl/evp.h>

#include "platform/text/utf8.h"

namespace tw::digest {

namespace {

}  // namespace

struct Sha1::Context {
    EVP_MD_CTX* ctx = nullptr;
};

Sha1::Sha1() : m_context(std::make_unique<Context>()) {
    m_context->ctx = EVP_MD_CTX_new();
    if (m_context->ctx == nullptr)
        throw std::bad_alloc();
    reset();
}

Sha1::~Sha1() {
    // Null once this object has been moved from.
    if (m_context)
        EVP_MD_CTX_free(m_context->ctx);
}

Sha1::Sha1(Sha1&&) noexcept = default;
// The old EVP context is freed by hand because replacing the unique_ptr releases only the struct
// around it.
Sha1& Sha1::operator=(Sha1&& other) noexcept {
    if (this != &other) {
        if (m_context)
            EVP_MD_CTX_free(m_context->ctx);
        m_context = std::move(other.m_context);
    }
    return *this;
}

void Sha1::reset() {
    // NB: EVP_DigestInit_ex only fails on allocation or a missing provider; SHA-1 is in the
    // default provider of every OpenSSL 3 build.
    EVP_DigestInit_ex(m_context->ctx, EVP_sha1(), nullptr);
}

void Sha1::update(const void* data, std::size_t size) {
    // An empty view may carry a null pointer, which this keeps away from OpenSSL.
    if (size == 0)
        return;
    EVP_DigestUpdate(m_context->ctx, data, size);
}

std::string Sha1::hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->ctx, out, &length);
    return to_hex(out, length);
}

std::string sha1_hex(std::string_view bytes) {
    Sha1 sha;
    sha.update(bytes);
    return sha.hex();
}

Result<std::string> sha1_of_file(const std::filesystem::path& path) {
    auto fail_read = [&](int error) {
        return fail("read " + text::lossy_path_text(path) + ": " + os_error_text(error));
    };
    // Opening a folder read-only succeeds on Linux; its first read then fails with EISDIR.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail_read(errno);
    Sha1 sha;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // close() may overwrite errno, so the read's own code is saved first.
            int error = errno;
            ::close(fd);
            return fail_read(error);
        }
        if (got == 0)
            break;
        sha.update(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return sha.hex();
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.resize(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The byte 0xa5 gives 'a' from its high four bits, then '5' from its low four.
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

bool hex_equal_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace tw::digest
