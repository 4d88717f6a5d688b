/*
 * Turns a loader's launch profile from JSON into FabricProfile and builds download URLs for the
 * libraries it lists. A fetch builds the profile's address from the service base and both
 * versions, GETs it and hands the body to parse_profile; a failure on the way becomes an error
 * text that starts with the service's prefix. Library URLs are a separate step that needs no
 * network: a base repository joined to an encoded maven path.
 */
#include "fabric/profile.h"

#include <utility>

#include "mojang/maven.h"
#include "platform/endpoints/endpoints.h"
#include "platform/json/record.h"

namespace tw::fabric {

Status decode(const json::Value& value, FabricLibrary& out) {
    return json::read_object(value, "FabricLibrary", {
        json::required("name", out.name),
        json::optional("url", out.url),
        json::optional("sha1", out.sha1),
    });
}

Status decode(const json::Value& value, FabricArguments& out) {
    return json::read_object(value, "FabricArguments", {
        json::defaulted("game", out.game),
        json::defaulted("jvm", out.jvm),
    });
}

// A profile without "libraries" can't be told from one with an empty list, since the field is a
// plain vector; "arguments" is an optional, so its absence stays visible.
Status decode(const json::Value& value, FabricProfile& out) {
    return json::read_object(value, "FabricProfile", {
        json::optional("id", out.id),
        json::optional("inheritsFrom", out.inherits_from),
        json::required("mainClass", out.main_class),
        json::defaulted("libraries", out.libraries),
        json::optional("arguments", out.arguments),
    });
}

Result<FabricProfile> parse_profile(std::string_view text) {
    return json::read_document<FabricProfile>(text);
}

namespace {

constexpr detail::LoaderService kFabric{.prefix = "fabric", .display_name = "Fabric"};

// One segment of a maven path for a URL. Characters a path segment may hold as they are
// (RFC 3986 "pchar": letters, digits, "-._~!$&'()*+,;=:@") stay, so real coordinates such as
// "0.15.4+mixin.0.8.7" reach the repository byte for byte; everything else, "%", "?", "#"
// and blanks included, is percent-encoded and cannot change what the URL asks for.
std::string encode_pchars(std::string_view segment) {
    static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: as a negative char, 0xC3 would make the shift below index kHex
    // out of bounds. Here it gives "%C3", so multi-byte UTF-8 is escaped byte by byte.
    for (unsigned char c : segment) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           kKept.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

Result<FabricProfile> fetch_fabric_profile(const http::Client& client, std::string_view game_version,
                                           std::string_view loader_version, std::string_view meta_base) {
    // The base goes before the versions here, unlike in this function's own parameters; all three
    // are string views, so a swap would still compile.
    return detail::fetch_profile(client, kFabric, meta_base, game_version, loader_version);
}

std::string fabric_library_url(const FabricLibrary& library, std::string_view default_repository) {
    // Presence decides, not content: a url that is set but empty still wins over the default
    // repository.
    const std::string base = library.url ? *library.url : std::string(default_repository);
    const std::string path = detail::encode_maven_path(mojang::maven_path_from_name(library.name));
    // The empty test must come first, because back() on an empty string is undefined.
    if (!base.empty() && base.back() == '/')
        return base + path;
    return base + "/" + path;
}

std::string fabric_library_url(const FabricLibrary& library) {
    return fabric_library_url(library, endpoints::get(endpoints::Key::MAVEN_CENTRAL));
}

namespace detail {

Result<FabricProfile> fetch_profile(const http::Client& client, const LoaderService& service,
                                    std::string_view meta_base, std::string_view game_version,
                                    std::string_view loader_version) {
    const std::string prefix(service.prefix);
    auto response = client.get(
        meta_url(meta_base, {"versions", "loader", game_version, loader_version, "profile", "json"}));
    if (!response.ok()) {
        // Body and stopped failures share the "parse" text with a body that arrives but doesn't
        // decode; no_response leaves the switch for the plain text below it.
        switch (response.kind()) {
        case http::FailureKind::status:
            return fail(prefix + " profile http: " + response.error());
        case http::FailureKind::body:
        case http::FailureKind::stopped:
            return fail(prefix + " profile parse: " + response.error());
        case http::FailureKind::no_response:
            break;
        }
        return fail(prefix + " profile: " + response.error());
    }
    auto profile = parse_profile(response->body);
    if (!profile.ok())
        return fail(prefix + " profile parse: " + profile.error());
    return std::move(profile).value();
}

std::string encode_maven_path(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        // Splitting before encoding keeps the separators: "a/b+1/c d" becomes "a/b+1/c%20d". Empty
        // segments survive too, and after a trailing "/" start equals the size, which substr still
        // accepts.
        out += encode_pchars(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return out;
        out += '/';
        start = end + 1;
    }
}

}  // namespace detail

}  // namespace tw::fabric
