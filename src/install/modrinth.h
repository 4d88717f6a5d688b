// The installer's client of the mod platform's API (version 2): the records it reads from
// the versions list and the project record, and the two requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/http/client.h"
#include "platform/json/value.h"

namespace tw::install {

struct ModrinthVersionFile {
    std::string url;
    std::string filename;
    bool primary = false;
    std::uint64_t size = 0;
    std::optional<std::string> sha1{};  // from "hashes"; the other digests are not read
};

struct ModrinthVersion {
    std::string id;
    std::string name;
    std::string version_number;
    std::vector<std::string> loaders;
    std::vector<std::string> game_versions;
    std::vector<ModrinthVersionFile> files;
};

struct ModrinthProjectMeta {
    std::string title;
    std::string slug;
};

Status decode(const json::Value& value, ModrinthVersionFile& out);
Status decode(const json::Value& value, ModrinthVersion& out);
Status decode(const json::Value& value, ModrinthProjectMeta& out);

// The job's HTTP client: the launcher's user agent and one limit of 60 s per request (the
// total for API requests, a stall limit for file bodies). `base` lets tests shorten it.
// Fails with the client library's text.
Result<http::Client> http_client(http::ClientOptions base = {});

// GET {api_base}/project/{id}/version, `id` encoded as one path segment. Errors:
// "Modrinth versions request failed: {}", "Modrinth versions error: {}" (a status outside
// 200-299), "Failed to parse Modrinth versions: {}" (body cut, over 64 MiB, or not a list of
// versions).
Result<std::vector<ModrinthVersion>> fetch_versions(const http::Client& client,
                                                    std::string_view api_base, std::string_view id);

// GET {api_base}/project/{id}. The status is not looked at: an error document fails to
// parse. Errors: "Modrinth project request failed: {}", "Failed to parse Modrinth project: {}".
Result<ModrinthProjectMeta> fetch_project(const http::Client& client, std::string_view api_base,
                                          std::string_view id);

// The version's archive: the first primary file whose name ends in ".mrpack" (exact case),
// else the first such file at all; none when there is no such file.
const ModrinthVersionFile* pick_mrpack(const ModrinthVersion& version);

}  // namespace tw::install
