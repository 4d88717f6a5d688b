/*
 * Streams a reply into a staged file while hashing it, then compares the digest, asks the caller's
 * last hook and publishes. The stream callbacks share the local counters, the hash and the file. A
 * callback that refuses to go on records its text in stop_reason and returns false, and the code
 * after the stream turns that into the returned error.
 */
#include "install/download.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/digest/sha1.h"
#include "platform/text/utf8.h"

namespace tw::install {

Result<StagedFile> download_verified(const http::Client& client, const DownloadRequest& request,
                                     const DownloadHooks& hooks, StagedFile::Descriptor descriptor) {
    const std::string shown_dest = text::lossy_path_text(request.dest);
    std::uint64_t total = std::max<std::uint64_t>(request.declared_size, 1);
    std::uint64_t written = 0;
    std::uint64_t reported = 0;
    digest::Sha1 sha;
    std::optional<StagedFile> file;
    std::optional<std::string> stop_reason;

    // May be called again: once the file exists it returns true at once. On failure stop_reason is
    // set, which the call after the stream relies on.
    auto open_file = [&]() -> bool {
        if (file) return true;
        auto created = StagedFile::create(request.dest, request.mode);
        if (!created.ok()) {
            stop_reason = "Failed to open " + shown_dest + ": " + created.error();
            return false;
        }
        file.emplace(std::move(created).value());
        return true;
    };

    http::StreamHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) {
        if (head.content_length) total = std::max<std::uint64_t>(*head.content_length, 1);
        // The temporary file is made only once a good reply has arrived: a refused
        // request leaves nothing behind.
        return open_file();
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        if (chunk.empty()) return true;
        if (hooks.cancelled && hooks.cancelled()) {
            stop_reason = "cancelled";
            return false;
        }
        // Tested before the write, so the file never grows past the limit: with a limit of 100 and
        // 90 written, a piece of 10 is taken and one of 11 stops the download.
        if (written + chunk.size() > request.max_bytes) {
            stop_reason = "Stream error: " + request.url + " is larger than " + std::to_string(request.max_bytes) + " bytes";
            return false;
        }
        if (auto status = file->write(chunk); !status.ok()) {
            stop_reason = "Write error: " + status.error();
            return false;
        }
        // Hash and count follow a successful write, so both cover exactly the bytes handed to the
        // file.
        sha.update(chunk);
        written += chunk.size();
        if (hooks.on_written) {
            if (auto room = hooks.on_written(chunk.size()); !room.ok()) {
                stop_reason = room.error();
                return false;
            }
        }
        // One large piece gives one call, however many steps it spans.
        if (hooks.on_progress && written - reported >= kProgressStepBytes) {
            reported = written;
            hooks.on_progress(written, total);
        }
        return true;
    };

    auto head = client.stream({.url = request.url, .time_limit = http::TimeLimit::stall}, handlers);
    if (!head.ok()) {
        switch (head.kind()) {
        case http::FailureKind::no_response:
            return fail("HTTP request to " + request.url + " failed: " + head.error());
        case http::FailureKind::status:
            return fail("HTTP error for " + request.url + ": " + head.error());
        case http::FailureKind::stopped:
            // The recorded text is returned without a prefix, so "cancelled" reaches the caller as
            // that bare word.
            if (stop_reason) return fail(*stop_reason);
            break;
        case http::FailureKind::body:
            break;
        }
        return fail("Stream error: " + head.error());
    }
    // Covers a stream that ended well without the file having been opened, so that the steps below
    // have one to work on.
    if (!open_file()) return fail(*stop_reason);
    // Reports the rest below a full step: 100 KiB in pieces of 10 KiB is reported at 70 KiB above
    // and at 100 KiB here. Nothing is repeated if the last piece was already reported.
    if (hooks.on_progress && written > reported) hooks.on_progress(written, total);

    const std::string computed = sha.hex();
    if (!digest::hex_equal_ignore_case(computed, request.expected_sha1)) {
        file->abandon();
        return fail("sha1 mismatch for " + shown_dest + ": expected " + request.expected_sha1 +
                    " got " + computed);
    }
    if (hooks.before_publish) {
        if (auto ready = hooks.before_publish(); !ready.ok()) {
            file->abandon();
            return fail(ready.error());
        }
    }
    if (auto published = file->publish(descriptor); !published.ok()) {
        const std::string& why = published.error();
        // Relies on publish putting the failed step and ": " before the reason. That prefix is cut
        // off, 7 characters for "flush: ", and replaced by this function's own wording.
        if (why.starts_with("flush: ")) return fail("Flush error: " + why.substr(7));
        return fail("Failed to move " + shown_dest + " into place: " + why.substr(why.find(": ") + 2));
    }
    return std::move(*file);
}

}  // namespace tw::install
