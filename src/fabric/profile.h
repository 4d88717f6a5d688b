// The Fabric launcher profile (Quilt serves the same shape): the loader's main class, its
// libraries as maven coordinates with their repositories, and extra launch arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fabric/loader_list.h"
#include "platform/core/result.h"
#include "platform/http/client.h"
#include "platform/json/value.h"

namespace tw::fabric {

struct FabricLibrary {
    std::string name;                // group:artifact:version[:classifier]
    std::optional<std::string> url{};  // base URL of the maven repository that holds it
    std::optional<std::string> sha1{};

    bool operator==(const FabricLibrary&) const = default;
};

// Plain strings only: an object or a rule-guarded entry fails the whole profile.
struct FabricArguments {
    std::vector<std::string> game;
    std::vector<std::string> jvm;

    bool operator==(const FabricArguments&) const = default;
};

struct FabricProfile {
    std::optional<std::string> id;             // read and not used
    std::optional<std::string> inherits_from;  // read and not used
    std::string main_class;
    std::vector<FabricLibrary> libraries;
    std::optional<FabricArguments> arguments;

    bool operator==(const FabricProfile&) const = default;
};

Status decode(const json::Value& value, FabricLibrary& out);
Status decode(const json::Value& value, FabricArguments& out);
Status decode(const json::Value& value, FabricProfile& out);

// Reads a profile strictly; the error is the JSON reader's text.
Result<FabricProfile> parse_profile(std::string_view text);

// GETs "{meta_base}/versions/loader/{game}/{loader}/profile/json" (both versions
// percent-encoded). Errors: "fabric profile: {}", "fabric profile http: {}",
// "fabric profile parse: {}".
Result<FabricProfile> fetch_fabric_profile(const http::Client& client, std::string_view game_version,
                                           std::string_view loader_version, std::string_view meta_base);

// The library's download URL: its `url`, else `default_repository`, then the maven path
// (in each segment, characters that cannot stand in a URL path segment are percent-encoded). A base that is empty or lacks a trailing "/" gets one;
// one already there is not doubled, two are kept.
std::string fabric_library_url(const FabricLibrary& library, std::string_view default_repository);
// The same with Maven Central of this build as the default repository.
std::string fabric_library_url(const FabricLibrary& library);

namespace detail {

// The profile request with the service's error texts ("{prefix} profile: {}", ...).
Result<FabricProfile> fetch_profile(const http::Client& client, const LoaderService& service,
                                    std::string_view meta_base, std::string_view game_version,
                                    std::string_view loader_version);

// A maven path ("a/b/1.0/b-1.0.jar") for a URL: in each segment, characters that cannot
// stand in a URL path segment ("%", "?", "#", blanks ...) percent-encoded, the "/" between
// segments kept.
std::string encode_maven_path(std::string_view path);

}  // namespace detail

}  // namespace tw::fabric
