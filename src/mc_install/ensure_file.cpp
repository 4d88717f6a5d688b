/*
 * Fetches bodies over HTTP and releases them only after any declared size and expected SHA-1 have
 * been checked. ensure_file returns early when the destination will do, otherwise it creates the
 * folder and goes on to fetch_file. fetch_file and fetch_body share the transfer template, which
 * feeds each chunk to the hash and then to a sink: BodySink for a temporary file, MemorySink for a
 * string. transfer publishes nothing itself, so commit or take must follow it, and only when it
 * succeeded.
 */
#include "mc_install/ensure_file.h"

#include <sys/stat.h>

#include <utility>

#include "mc_install/io_text.h"
#include "platform/digest/sha1.h"
#include "platform/fs/atomic_file.h"

namespace tw::mc_install {

namespace detail {

bool has_metadata(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace detail

namespace {

bool is_folder(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool present_and_intact(const std::filesystem::path& dest,
                        const std::optional<std::string>& expected_sha1) {
    // stat follows links, so a dangling link counts as absent and leads to a fetch.
    if (!detail::has_metadata(dest))
        return false;
    if (!expected_sha1)
        return true;
    // A file we cannot read is treated like a damaged one: fetch it again.
    auto digest = sha1_of_file(dest);
    return digest.ok() && digest::hex_equal_ignore_case(*digest, *expected_sha1);
}

// The body's way to disk: a temporary file beside `dest`, opened on the first byte (or at
// the end for an empty body).
class BodySink {
public:
    BodySink(const std::filesystem::path& dest, DestState state) : m_dest(dest), m_state(state) {}

    bool write(std::string_view chunk) {
        if (!ensure_open())
            return false;
        auto written = m_file->write(chunk);
        if (!written.ok()) {
            m_error = written.error();
            m_file.reset();
            return false;
        }
        return true;
    }

    Status commit() {
        // An empty body never reaches write, so the file is opened here; otherwise there would be
        // nothing to rename. ensure_open returns false only with m_error set, which makes the
        // dereference valid.
        if (!ensure_open())
            return fail(*m_error);
        return m_file->commit();
    }

    // m_error is left alone, because transfer reads it after abandoning the sink.
    void abandon() { m_file.reset(); }

    const std::optional<std::string>& error() const { return m_error; }

private:
    // Opens the temporary file once and remembers the first failure. After a failed write m_file
    // is empty but m_error is set, so a later call returns false and cannot start a second file
    // that lacks the earlier bytes.
    bool ensure_open() {
        if (m_file)
            return true;
        if (m_error)
            return false;
        // The rename would fail on a folder anyway; say so as creating the file would.
        if (m_state != DestState::absent && is_folder(m_dest)) {
            m_error = "create " + detail::shown(m_dest) + ": " + detail::os_error_text(EISDIR);
            return false;
        }
        auto file = fs::AtomicFile::create(m_dest);
        if (!file.ok()) {
            m_error = file.error();
            return false;
        }
        m_file.emplace(std::move(file).value());
        return true;
    }

    std::filesystem::path m_dest;
    DestState m_state;
    std::optional<fs::AtomicFile> m_file;
    std::optional<std::string> m_error;
};

}  // namespace

Result<std::string> sha1_of_file(const std::filesystem::path& path) {
    return digest::sha1_of_file(path);
}

Status ensure_file(const http::Client& client, std::string_view url,
                   const std::filesystem::path& dest,
                   const std::optional<std::string>& expected_sha1, http::TimeLimit limit,
                   std::optional<std::uint64_t> declared_size) {
    if (present_and_intact(dest, expected_sha1))
        return ok_status();

    const auto parent = dest.parent_path();
    // A bare file name such as "a.jar" has an empty parent path, so there is no folder to create.
    if (!parent.empty()) {
        if (auto ec = detail::make_dirs(parent))
            return fail("mkdir " + detail::shown(parent) + ": " + detail::os_error_text(ec));
    }
    // The check above also rejects a folder at dest when a digest is expected, so BodySink is told
    // to look for one.
    return fetch_file(client, url, dest, expected_sha1, limit, declared_size, DestState::unknown);
}

namespace {

// A body kept in memory, for fetch_body; bounded by the declared size the transfer enforces.
class MemorySink {
public:
    // fetch_body has already held the size to 1..kMaxBodyInMemory, so this reserves at most 4 MiB
    // and the cast loses nothing.
    explicit MemorySink(std::uint64_t expected) { m_body.reserve(static_cast<std::size_t>(expected)); }
    bool write(std::string_view chunk) {
        m_body.append(chunk);
        return true;
    }
    void abandon() { m_body.clear(); }
    // Stays empty, since write refuses no chunk; transfer needs the method because it asks its
    // sink for a reason when a stream stops.
    const std::optional<std::string>& error() const { return m_error; }
    std::string take() { return std::move(m_body); }

private:
    std::string m_body;
    std::optional<std::string> m_error;
};

// One GET whose body goes to `sink` while it is hashed, checked against the declared size
// and the expected digest. The sink is abandoned on any failure.
template <typename Sink>
Status transfer(const http::Client& client, std::string_view url, const std::filesystem::path& dest,
                const std::optional<std::string>& expected_sha1, http::TimeLimit limit,
                std::optional<std::uint64_t> declared_size, Sink& sink) {
    // Left in place, a zero would act as a limit that the first byte exceeds.
    if (declared_size == 0u)
        declared_size.reset();
    digest::Sha1 sha;
    std::uint64_t received = 0;
    bool oversized = false;
    http::StreamHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) {
        // A Content-Length above the declared size ends the transfer before a chunk is handled. A
        // missing or smaller one passes, because the declared size is only an upper bound here.
        oversized = declared_size && head.content_length && *head.content_length > *declared_size;
        return !oversized;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        if (chunk.empty())
            return true;
        // Counted as chunks arrive, since the length header may be absent. With 1000 bytes
        // declared and 990 received, a 20-byte chunk makes 1010 and is refused before it is hashed
        // or written.
        received += chunk.size();
        if (declared_size && received > *declared_size) {
            oversized = true;
            return false;
        }
        sha.update(chunk);
        return sink.write(chunk);
    };
    http::Request request{.url = std::string(url), .time_limit = limit};
    auto head = client.stream(request, handlers);
    if (!head.ok()) {
        sink.abandon();
        const std::string u(url);
        switch (head.kind()) {
        // The handlers' own refusals end up here. The size flag is tested first, then the sink's
        // error, such as a failed write.
        case http::FailureKind::stopped:
            if (oversized)
                return fail("download body " + u + ": larger than its declared size of " +
                            std::to_string(*declared_size) + " bytes");
            if (sink.error())
                return fail(*sink.error());
            return fail("download body " + u + ": " + head.error());
        case http::FailureKind::status:
            return fail("download http " + u + ": " + head.error());
        case http::FailureKind::body:
            return fail("download body " + u + ": " + head.error());
        case http::FailureKind::no_response:
            break;
        }
        return fail("download " + u + ": " + head.error());
    }

    // The hash covers the same chunks the sink received, so the stored body need not be read
    // again.
    if (expected_sha1) {
        std::string computed = sha.hex();
        if (!digest::hex_equal_ignore_case(computed, *expected_sha1)) {
            sink.abandon();
            return fail("sha1 mismatch for " + detail::shown(dest) + ": expected " +
                        *expected_sha1 + " got " + computed);
        }
    }
    return ok_status();
}

}  // namespace

Status fetch_file(const http::Client& client, std::string_view url, const std::filesystem::path& dest,
                  const std::optional<std::string>& expected_sha1, http::TimeLimit limit,
                  std::optional<std::uint64_t> declared_size, DestState state) {
    // Hash while streaming to a temporary file; the digest decides whether it replaces dest.
    BodySink sink(dest, state);
    // A failure returns here with the sink already abandoned, so commit is not reached.
    TW_CHECK(transfer(client, url, dest, expected_sha1, limit, declared_size, sink));
    // Only now does the verified body take dest's place; a running game that mapped the old
    // file keeps its inode.
    return sink.commit();
}

Result<std::string> fetch_body(const http::Client& client, std::string_view url,
                               const std::filesystem::path& dest, const std::string& expected_sha1,
                               http::TimeLimit limit, std::uint64_t declared_size) {
    // Checked before the request, because transfer takes zero as no limit and MemorySink would
    // then grow with whatever arrives. 4194304 is accepted, 4194305 is not.
    if (declared_size == 0 || declared_size > kMaxBodyInMemory)
        return fail("download body " + std::string(url) + ": a body kept in memory needs a declared size of at most " +
                    std::to_string(kMaxBodyInMemory) + " bytes");
    MemorySink sink(declared_size);
    TW_CHECK(transfer(client, url, dest, std::optional<std::string>(expected_sha1), limit, declared_size, sink));
    return sink.take();
}

}  // namespace tw::mc_install
