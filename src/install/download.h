// One verified download: a GET streamed into a temporary file beside the destination while
// it is hashed, moved over the destination only when the whole body arrived and matched
// its SHA-1. A cut, refused or mismatched download never disturbs what was there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include "install/staged_file.h"
#include "platform/core/result.h"
#include "platform/http/client.h"

namespace tw::install {

// Progress is reported at most once per this many bytes (and once more at the end), so a
// 200 MB archive gives a few thousand events rather than one per network read.
inline constexpr std::uint64_t kProgressStepBytes = 64 * 1024;

struct DownloadRequest {
    std::string url;
    std::filesystem::path dest;
    std::uint64_t declared_size = 0;  // the total when the reply gives no length
    std::string expected_sha1;        // compared ignoring letter case
    mode_t mode = 0666;               // before the umask
    std::uint64_t max_bytes = UINT64_MAX;  // a longer body stops with "Stream error: …"
};

struct DownloadHooks {
    // Called with (bytes written so far, total) once at least kProgressStepBytes more were
    // written since the last call, and at the end with the final figures (not for an empty
    // body). total is the reply's length, else the declared size, and never 0.
    std::function<void(std::uint64_t written, std::uint64_t total)> on_progress{};
    // Asked before each received piece is written; true stops with "cancelled".
    std::function<bool()> cancelled{};
    // Told each written piece's size; a failure stops the download with its text.
    std::function<Status(std::uint64_t bytes)> on_written{};
    // Called once the body matched its digest, right before it replaces the destination; a
    // failure stops the download with its text and leaves the destination as it is.
    std::function<Status()> before_publish{};
};

// Downloads `request.url` to `request.dest` (whose folder must exist). Returns the
// published file, still open, so a caller can read back exactly what was verified.
// Errors: "HTTP request to {url} failed: {}", "HTTP error for {url}: {}", "Stream error: {}"
// (also "Stream error: {url} is larger than {max_bytes} bytes"),
// "Failed to open {dest}: {}", "Write error: {}", "Flush error: {}", "cancelled",
// "sha1 mismatch for {dest}: expected {} got {}", "Failed to move {dest} into place: {}".
Result<StagedFile> download_verified(const http::Client& client, const DownloadRequest& request,
                                     const DownloadHooks& hooks,
                                     StagedFile::Descriptor descriptor = StagedFile::Descriptor::close);

}  // namespace tw::install
