/*
 * Fetches a project's version list and its project record over HTTP and turns the JSON into plain
 * structs. Both requests go through `get_api`, which gathers the body under a size bound. The
 * fetch functions first turn a transport failure into an error text, and only a complete body
 * reaches the JSON reader, which fills the structs through the `decode` overloads. `pick_mrpack`
 * then works on a decoded version without any further request.
 */
#include "install/modrinth.h"

#include "platform/json/reader.h"
#include "platform/json/record.h"

namespace tw::install {
namespace {

// A project's whole version history is a few megabytes at most; a reply past this bound is
// not one, and is not kept in memory.
constexpr std::size_t kMaxApiReplyBytes = 64u << 20;

// Only a stepping stone for the nested "hashes" object: its one value is moved into the flat
// `sha1` of the file record.
struct Hashes {
    std::optional<std::string> sha1;
};

Status decode(const json::Value& v, Hashes& out) {
    return json::read_object(v, "Hashes", {json::optional("sha1", out.sha1)});
}

struct ApiReply {
    http::Outcome<http::ResponseHead> head;
    std::string body;
    bool too_large = false;
};

ApiReply get_api(const http::Client& client, std::string url, http::StatusPolicy policy) {
    // The head needs some value until the stream returns, so it starts as a failure and is
    // overwritten below.
    ApiReply reply{http::Failure{}, {}, false};
    http::StreamHandlers handlers;
    handlers.on_chunk = [&](std::string_view chunk) {
        // Tested before the append, so the body never grows past the bound; a reply of exactly 64
        // MiB is still accepted. Returning false ends the transfer.
        if (reply.body.size() + chunk.size() > kMaxApiReplyBytes) {
            reply.too_large = true;
            return false;
        }
        reply.body.append(chunk);
        return true;
    };
    reply.head = client.stream(
        {.url = std::move(url), .time_limit = http::TimeLimit::total, .status_policy = policy},
        handlers);
    return reply;
}

std::string too_large_text() {
    // Shifting right by 20 undoes the shift in the constant, so the text says 64 MiB and follows
    // the bound if it is changed.
    return "reply is larger than " + std::to_string(kMaxApiReplyBytes >> 20) + " MiB";
}

std::string project_url(std::string_view api_base, std::string_view id) {
    // Encoding keeps a character such as "/" in the id from adding another level to the path.
    return std::string(api_base) + "/project/" + http::encode_path_segment(id);
}

bool ends_with_mrpack(const std::string& name) { return name.ends_with(".mrpack"); }

}  // namespace

Status decode(const json::Value& v, ModrinthVersionFile& out) {
    std::optional<Hashes> hashes;
    TW_CHECK(json::read_object(v, "ModrinthVersionFile", {
        json::required("url", out.url),
        json::required("filename", out.filename),
        json::required("primary", out.primary),
        json::required("size", out.size),
        json::optional("hashes", hashes),
    }));
    // Without a "hashes" object `out.sha1` is left as it was, which is empty for a fresh record; a
    // missing digest is therefore no decoding error.
    if (hashes) out.sha1 = std::move(hashes->sha1);
    return ok_status();
}

Status decode(const json::Value& v, ModrinthVersion& out) {
    return json::read_object(v, "ModrinthVersion", {
        json::required("id", out.id),
        json::required("name", out.name),
        json::required("version_number", out.version_number),
        json::required("loaders", out.loaders),
        json::required("game_versions", out.game_versions),
        json::required("files", out.files),
    });
}

Status decode(const json::Value& v, ModrinthProjectMeta& out) {
    return json::read_object(v, "ModrinthProjectMeta", {
        json::required("title", out.title),
        json::required("slug", out.slug),
    });
}

Result<http::Client> http_client(http::ClientOptions base) {
    // Replaces whatever user agent `base` carried; its other options pass through unchanged.
    base.user_agent = http::user_agent();
    return http::Client::create(std::move(base));
}

Result<std::vector<ModrinthVersion>> fetch_versions(const http::Client& client,
                                                    std::string_view api_base, std::string_view id) {
    // With require_success a status outside the success range arrives as a failure of kind
    // `status`, so an error page is never parsed as a version list.
    auto reply = get_api(client, project_url(api_base, id) + "/version",
                         http::StatusPolicy::require_success);
    if (!reply.head.ok()) {
        switch (reply.head.kind()) {
        case http::FailureKind::no_response:
            return fail("Modrinth versions request failed: " + reply.head.error());
        case http::FailureKind::status:
            return fail("Modrinth versions error: " + reply.head.error());
        // The chunk handler stops a transfer only for its size, so this kind is reported as a
        // reply that is too large.
        case http::FailureKind::stopped:
            return fail("Failed to parse Modrinth versions: " + too_large_text());
        // A body that broke off leaves the switch for the parse error below, because the request
        // itself was answered.
        case http::FailureKind::body:
            break;
        }
        return fail("Failed to parse Modrinth versions: " + reply.head.error());
    }
    auto versions = json::read_document<std::vector<ModrinthVersion>>(reply.body);
    if (!versions.ok()) return fail("Failed to parse Modrinth versions: " + versions.error());
    return std::move(versions).value();
}

Result<ModrinthProjectMeta> fetch_project(const http::Client& client, std::string_view api_base,
                                          std::string_view id) {
    auto reply = get_api(client, project_url(api_base, id), http::StatusPolicy::any);
    if (!reply.head.ok()) {
        switch (reply.head.kind()) {
        case http::FailureKind::no_response:
        case http::FailureKind::status:
            return fail("Modrinth project request failed: " + reply.head.error());
        case http::FailureKind::stopped:
            return fail("Failed to parse Modrinth project: " + too_large_text());
        case http::FailureKind::body:
            break;
        }
        return fail("Failed to parse Modrinth project: " + reply.head.error());
    }
    // Since any status gets this far, an error document is caught here by the required "title" and
    // "slug".
    auto project = json::read_document<ModrinthProjectMeta>(reply.body);
    if (!project.ok()) return fail("Failed to parse Modrinth project: " + project.error());
    return std::move(project).value();
}

const ModrinthVersionFile* pick_mrpack(const ModrinthVersion& version) {
    // Two passes, so that a primary archive wins over an earlier one that is not primary. With
    // a.mrpack (not primary) before b.mrpack (primary), the first pass picks b.mrpack; if the
    // primary file were b.jar, the second pass would pick a.mrpack. The pointer leads into
    // `version.files` and is valid only while that list lives unchanged.
    for (const auto& file : version.files)
        if (file.primary && ends_with_mrpack(file.filename)) return &file;
    for (const auto& file : version.files)
        if (ends_with_mrpack(file.filename)) return &file;
    return nullptr;
}

}  // namespace tw::install
