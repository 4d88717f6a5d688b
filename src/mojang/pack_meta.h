// The launch's view of an instance's pack metadata file (tarnwick-pack.json).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::mojang {

// Six optional strings; absent or null is none, any string (even empty) is a value.
struct PackMeta {
    std::optional<std::string> title;
    std::optional<std::string> minecraft;
    std::optional<std::string> forge;
    std::optional<std::string> neoforge;
    std::optional<std::string> fabric;
    std::optional<std::string> quilt;

    bool operator==(const PackMeta&) const = default;
};

// Parses the file's text. Never fails: malformed JSON, invalid UTF-8, a top level that is
// not an object, one of the six keys twice or holding something other than a string or
// null, or text after the object all give the empty PackMeta. Other keys are ignored.
PackMeta parse_pack_meta(std::string_view text);

}  // namespace tw::mojang
