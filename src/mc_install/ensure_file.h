// Verified downloads into the shared game cache: a file already present (and matching its
// SHA-1 when one is known) is kept, anything else is fetched and moved into place only once
// the whole body has arrived and matched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/http/client.h"

namespace tw::mc_install {

// The SHA-1 of a file as 40 lower-case hex digits, read in pieces. Error: "read {}: {}".
Result<std::string> sha1_of_file(const std::filesystem::path& path);

// Makes sure `dest` is present and, with `expected_sha1`, holds exactly that content
// (digests compared ignoring ASCII case; an empty expected text never matches).
//
// - Present and no digest: accepted without being opened (a folder counts as present).
// - Present with a matching digest: accepted. A mismatch or a read failure: fetched again.
// - Fetching: one GET of `url` through `client`; the body streams into a temporary file
//   beside `dest` while it is hashed and replaces `dest` only after it matched, so a cut
//   connection, a full disk or a wrong body never disturb what was at `dest`.
//
// `limit` is how the client's time limit applies: a stall limit for file bodies (a large
// file on a slow line is fine as long as bytes keep coming), the total limit for metadata
// documents such as the asset index.
//
// `declared_size` is the size the game's own metadata gives for the file (0 counts as not
// given): a body that grows past it is cut off at once, since no body of that length could
// be the file, and a body that never ends must not fill the disk while bytes keep coming.
//
// Errors, in the order the steps run: "mkdir {parent}: {}", "download {url}: {}",
// "download http {url}: {}", "download body {url}: {}",
// "download body {url}: larger than its declared size of {n} bytes",
// "sha1 mismatch for {dest}: expected {expected as given} got {computed}",
// "create {dest}: {}", "write {dest}: {}", "flush {dest}: {}", "rename {dest}: {}".
Status ensure_file(const http::Client& client, std::string_view url,
                   const std::filesystem::path& dest,
                   const std::optional<std::string>& expected_sha1,
                   http::TimeLimit limit = http::TimeLimit::stall,
                   std::optional<std::uint64_t> declared_size = std::nullopt);

// What the caller knows of `dest` before a fetch: `absent` when it has just found nothing
// there (so no folder can be in the way), else `unknown`.
enum class DestState { unknown, absent };

// The fetching half of ensure_file, for callers that have done its checks themselves: no
// look at `dest` first, and the folder must exist. Same errors from "download {url}: {}" on.
Status fetch_file(const http::Client& client, std::string_view url, const std::filesystem::path& dest,
                  const std::optional<std::string>& expected_sha1, http::TimeLimit limit,
                  std::optional<std::uint64_t> declared_size, DestState state);

// The largest body fetch_body keeps in memory.
inline constexpr std::uint64_t kMaxBodyInMemory = 4u << 20;

// The download half of fetch_file for a small file of known size: the body is kept in memory
// and handed back only once it matched `expected_sha1`, so the caller can write it (with
// fs::write_file_atomic, whose errors are fetch_file's) while the next one downloads.
// `declared_size` must be 1..kMaxBodyInMemory and bounds the body; `dest` only names the
// file in the mismatch text. Same errors as fetch_file from "download {url}: {}" to
// "sha1 mismatch for {dest}: ...".
Result<std::string> fetch_body(const http::Client& client, std::string_view url,
                               const std::filesystem::path& dest, const std::string& expected_sha1,
                               http::TimeLimit limit, std::uint64_t declared_size);

}  // namespace tw::mc_install
