// The Fabric and Quilt loader lists: the records a metadata service sends for one game
// version, and the two rules that pick a loader version from such a list (Fabric: the first
// stable one; Quilt: the first that is not a beta or release candidate, in module quilt).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/http/client.h"
#include "platform/json/value.h"

namespace tw::fabric {

struct LoaderVersion {
    std::string version;
    bool stable = false;  // false when the key is absent

    bool operator==(const LoaderVersion&) const = default;
};

// One element of a loader list (the list is a JSON array of these).
struct LoaderEntry {
    LoaderVersion loader;

    bool operator==(const LoaderEntry&) const = default;
};

Status decode(const json::Value& value, LoaderVersion& out);
Status decode(const json::Value& value, LoaderEntry& out);

// Reads a loader list strictly (a repeated known key is "duplicate field `{}`"); the error
// is the JSON reader's text.
Result<std::vector<LoaderEntry>> parse_loader_list(std::string_view text);

// Fabric's choice: the first entry whose `stable` is true, else the first entry; none for
// an empty list.
std::optional<std::string> pick_stable_loader(const std::vector<LoaderEntry>& list);

// GETs "{meta_base}/versions/loader/{game version}" (the version percent-encoded) and picks
// with the rule above. Errors: "fabric loader list: {}", "fabric loader http: {}",
// "fabric loader parse: {}", "No Fabric loader versions available for Minecraft {}".
Result<std::string> pick_stable_loader(const http::Client& client, std::string_view game_version,
                                       std::string_view meta_base);
// The same against the Fabric metadata service of this build.
Result<std::string> pick_stable_loader(const http::Client& client, std::string_view game_version);

namespace detail {

// What differs between the Fabric and the Quilt metadata services.
struct LoaderService {
    std::string_view prefix;        // "fabric" / "quilt": starts every error text
    std::string_view display_name;  // "Fabric" / "Quilt": in the empty-list text
};

// "{meta_base}/{segments...}" with every segment percent-encoded.
std::string meta_url(std::string_view meta_base, std::initializer_list<std::string_view> segments);

// Fetches and reads a loader list with the service's error texts.
Result<std::vector<LoaderEntry>> fetch_loader_list(const http::Client& client,
                                                   const LoaderService& service,
                                                   std::string_view meta_base,
                                                   std::string_view game_version);

// "No {display_name} loader versions available for Minecraft {}".
Error no_loader_versions(const LoaderService& service, std::string_view game_version);

}  // namespace detail

}  // namespace tw::fabric
