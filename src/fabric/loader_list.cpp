/*
 * Fetches the list of loader versions for one game version and picks one from it. The request, the
 * parsing and the error texts sit in `detail` and take a `LoaderService`, so another loader's
 * service can share them, while the `pick_stable_loader` overloads add Fabric's own rule. The
 * overloads that take a client end in the one that takes a list, which makes no request.
 */
#include "fabric/loader_list.h"

#include <utility>

#include "platform/endpoints/endpoints.h"
#include "platform/json/record.h"

namespace tw::fabric {

// An entry without "stable" counts as unstable, so it is picked only as the fallback.
Status decode(const json::Value& value, LoaderVersion& out) {
    return json::read_object(value, "LoaderVersion", {
        json::required("version", out.version),
        json::defaulted("stable", out.stable),
    });
}

Status decode(const json::Value& value, LoaderEntry& out) {
    return json::read_object(value, "LoaderEntry", {
        json::required("loader", out.loader),
    });
}

Result<std::vector<LoaderEntry>> parse_loader_list(std::string_view text) {
    return json::read_document<std::vector<LoaderEntry>>(text);
}

std::optional<std::string> pick_stable_loader(const std::vector<LoaderEntry>& list) {
    if (list.empty())
        return std::nullopt;
    // List order decides and versions are not compared: with 0.3 unstable, 0.2 stable and 0.1
    // stable, the result is 0.2. If none were stable it would be 0.3, the front entry.
    for (const auto& entry : list) {
        if (entry.loader.stable)
            return entry.loader.version;
    }
    return list.front().loader.version;
}

namespace {
// The Fabric spec in layer.cpp repeats these two names; they must agree, or the same failure reads
// differently depending on the caller.
constexpr detail::LoaderService kFabric{.prefix = "fabric", .display_name = "Fabric"};
}  // namespace

Result<std::string> pick_stable_loader(const http::Client& client, std::string_view game_version,
                                       std::string_view meta_base) {
    TW_TRY(list, detail::fetch_loader_list(client, kFabric, meta_base, game_version));
    auto picked = pick_stable_loader(list);
    if (!picked)
        return detail::no_loader_versions(kFabric, game_version);
    return std::move(*picked);
}

Result<std::string> pick_stable_loader(const http::Client& client, std::string_view game_version) {
    return pick_stable_loader(client, game_version, endpoints::get(endpoints::Key::FABRIC_META));
}

namespace detail {

// Puts a slash before each segment, so the base must not end in one: "base/v2" with "versions" and
// "loader" gives "base/v2/versions/loader".
std::string meta_url(std::string_view meta_base, std::initializer_list<std::string_view> segments) {
    std::string url(meta_base);
    for (std::string_view segment : segments) {
        url += '/';
        url += http::encode_path_segment(segment);
    }
    return url;
}

Result<std::vector<LoaderEntry>> fetch_loader_list(const http::Client& client,
                                                   const LoaderService& service,
                                                   std::string_view meta_base,
                                                   std::string_view game_version) {
    const std::string prefix(service.prefix);
    // The game version comes from an instance's metadata: one encoded segment, so it can
    // never reach another path of the service.
    auto response = client.get(meta_url(meta_base, {"versions", "loader", game_version}));
    if (!response.ok()) {
        // A failed or stopped body shares the "parse" wording with JSON that cannot be read,
        // further down.
        switch (response.kind()) {
        case http::FailureKind::status:
            return fail(prefix + " loader http: " + response.error());
        case http::FailureKind::body:
        case http::FailureKind::stopped:
            return fail(prefix + " loader parse: " + response.error());
        // Leaves the switch for the "loader list" text, which also catches a kind without a case,
        // so a failed response never reaches the parser.
        case http::FailureKind::no_response:
            break;
        }
        return fail(prefix + " loader list: " + response.error());
    }
    auto list = parse_loader_list(response->body);
    if (!list.ok())
        return fail(prefix + " loader parse: " + list.error());
    return std::move(list).value();
}

// Returns the bare `Error`, so functions with different `Result` types can return it directly.
Error no_loader_versions(const LoaderService& service, std::string_view game_version) {
    return fail("No " + std::string(service.display_name) + " loader versions available for Minecraft " +
                std::string(game_version));
}

}  // namespace detail

}  // namespace tw::fabric
