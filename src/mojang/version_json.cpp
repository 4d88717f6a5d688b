/*
 * Turns the text of a game's version document into typed records. parse_version_json parses the
 * text, puts it in generic form, renames a fixed set of camel-case keys and hands the tree to the
 * decode overloads, which call one another down through the nested records. The renaming has to
 * come first: the field lists ask for the snake-case names, so a required key still in camel case
 * would count as missing. Two shapes carry no tag and are told apart by their JSON type. Failures
 * travel up as an error Status or Result, and no state is kept between calls.
 */
#include "mojang/version_json.h"

#include <array>
#include <utility>

#include "platform/json/generic.h"
#include "platform/json/reader.h"
#include "platform/json/record.h"

namespace tw::mojang {
namespace {

// Keys the game's documents write in camel case and the records read in snake case.
// "minecraftArguments" is listed but deliberately keeps its camel-case form.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kKeyRemap{{
    {"mainClass", "main_class"},
    {"totalSize", "total_size"},
    {"assetIndex", "asset_index"},
    {"javaVersion", "java_version"},
    {"majorVersion", "major_version"},
    {"mapToResources", "map_to_resources"},
    {"minecraftArguments", "minecraftArguments"},
}};

// Exact match only; a key that the table does not list comes back unchanged. The result views
// either the constant table or the caller's own key, so it lives no longer than that key.
std::string_view remapped_key(std::string_view key) {
    for (const auto& [from, to] : kKeyRemap)
        if (key == from) return to;
    return key;
}

}  // namespace

// Lists of argument entries reach this through the record layer's list reader.
Status decode(const json::Value& value, ArgumentEntry& out) { return decode_argument_entry(value, out); }

// With all three fields optional, an empty object is a valid OsRule; rules_allow then finds no
// name to compare and the OS condition holds on each target.
Status decode(const json::Value& value, OsRule& out) {
    return json::read_object(value, "OsRule", {
        json::optional("name", out.name),
        json::optional("arch", out.arch),
        json::optional("version", out.version),
    });
}

// The wording of the action is not checked here: an unknown word still decodes, and rules_allow
// later passes over it.
Status decode(const json::Value& value, Rule& out) {
    return json::read_object(value, "Rule", {
        json::required("action", out.action),
        json::optional("os", out.os),
        json::optional("features", out.features),
    });
}

Status decode(const json::Value& value, DownloadRef& out) {
    return json::read_object(value, "DownloadRef", {
        json::required("sha1", out.sha1),
        json::required("size", out.size),
        json::required("url", out.url),
    });
}

Status decode(const json::Value& value, VersionDownloads& out) {
    return json::read_object(value, "VersionDownloads", {json::required("client", out.client)});
}

Status decode(const json::Value& value, AssetIndexRef& out) {
    return json::read_object(value, "AssetIndexRef", {
        json::required("id", out.id),
        json::required("sha1", out.sha1),
        json::required("size", out.size),
        json::required("total_size", out.total_size),
        json::required("url", out.url),
    });
}

Status decode(const json::Value& value, JavaVersion& out) {
    return json::read_object(value, "JavaVersion", {json::required("major_version", out.major_version)});
}

Status decode(const json::Value& value, LibraryArtifact& out) {
    return json::read_object(value, "LibraryArtifact", {
        json::optional("path", out.path),
        json::required("sha1", out.sha1),
        json::required("size", out.size),
        json::required("url", out.url),
    });
}

Status decode(const json::Value& value, LibraryDownloads& out) {
    return json::read_object(value, "LibraryDownloads", {
        json::optional("artifact", out.artifact),
        json::optional("classifiers", out.classifiers),
    });
}

Status decode(const json::Value& value, Library& out) {
    return json::read_object(value, "Library", {
        json::required("name", out.name),
        json::optional("downloads", out.downloads),
        json::optional("rules", out.rules),
        json::optional("natives", out.natives),
    });
}

// The JSON type alone picks the shape: "-a" gives the string form, ["-a", "b"] the list form, and
// a number, an object or null is refused.
Status decode_argument_value(const json::Value& value, ArgumentValue& out) {
    if (value.is_string()) {
        out = value.text;
        return ok_status();
    }
    if (value.is_array()) {
        std::vector<std::string> items;
        items.reserve(value.items.size());
        // One item that is not a string refuses the whole array. The items gather in a local list,
        // so out keeps its old value when that happens.
        for (const json::Value& item : value.items) {
            if (!item.is_string()) return json::no_variant_matched(value, "ArgumentValue");
            items.push_back(item.text);
        }
        out = std::move(items);
        return ok_status();
    }
    return json::no_variant_matched(value, "ArgumentValue");
}

// ArgumentValue is an alias for a std::variant of standard types only, so argument-dependent
// lookup would not search this namespace for its reader. The "value" field therefore names
// decode_argument_value itself.
Status decode(const json::Value& value, ConditionalArg& out) {
    return json::read_object(value, "ConditionalArg", {
        json::required("rules", out.rules),
        json::custom("value", json::Presence::Required,
                     [&out](const json::Value& v) { return decode_argument_value(v, out.value); }),
    });
}

Status decode_argument_entry(const json::Value& value, ArgumentEntry& out) {
    if (value.is_string()) {
        out = value.text;
        return ok_status();
    }
    // The inner cause is dropped on purpose: an untagged alternative only says that
    // neither shape fitted.
    ConditionalArg conditional;
    // Decoding into a local record means that a fault partway through cannot leave out half
    // filled.
    if (!decode(value, conditional).ok()) return json::no_variant_matched(value, "ArgumentEntry");
    out = std::move(conditional);
    return ok_status();
}

Status decode(const json::Value& value, Arguments& out) {
    return json::read_object(value, "Arguments", {
        json::defaulted("game", out.game),
        json::defaulted("jvm", out.jvm),
    });
}

Status decode(const json::Value& value, VersionJson& out) {
    return json::read_object(value, "VersionJson", {
        json::required("id", out.id),
        json::required("main_class", out.main_class),
        json::required("asset_index", out.asset_index),
        json::required("assets", out.assets),
        json::required("downloads", out.downloads),
        json::required("libraries", out.libraries),
        json::optional("arguments", out.arguments),
        json::optional("minecraftArguments", out.minecraftArguments),
        json::optional("java_version", out.java_version),
        json::optional("type", out.type),
    });
}

std::vector<std::string> argument_values(const ArgumentValue& value) {
    if (const auto* one = std::get_if<std::string>(&value)) return {*one};
    return std::get<std::vector<std::string>>(value);
}

// Children are remapped before the object that holds them is rebuilt. Renaming can disturb the key
// order and create twins, so as_generic has to follow the loop: {"mainClass": "A", "main_class":
// "B"} becomes two main_class members, of which "B" stays. The recursion goes as deep as the
// document nests.
json::Value remap_camel_to_snake(json::Value value) {
    for (auto& item : value.items) item = remap_camel_to_snake(std::move(item));
    if (!value.is_object()) return value;
    for (auto& member : value.members) {
        // The returned view may point into member.key itself, so a full string is built before the
        // assignment replaces the key.
        member.key = std::string(remapped_key(member.key));
        member.value = remap_camel_to_snake(std::move(member.value));
    }
    // Members come in byte order of their keys, and every upper-case letter sorts before
    // "_": of "mainClass" and "main_class" the snake-case one comes later and wins.
    return json::as_generic(std::move(value));
}

// Converts to json::Value and back, so both overloads follow the same renaming rules.
nlohmann::json remap_camel_to_snake(nlohmann::json value) {
    return json::to_generic(remap_camel_to_snake(json::from_generic(value)));
}

Result<VersionJson> read_version_json(const nlohmann::json& remapped) {
    return json::read_value<VersionJson>(json::from_generic(remapped));
}

// as_generic must run before the remap, because sorted key order decides between a camel-case key
// and its snake-case twin. The two error prefixes separate bad syntax from a well-formed document
// of the wrong shape.
Result<VersionJson> parse_version_json(std::string_view text) {
    auto document = json::parse(text);
    if (!document.ok()) return fail("version json parse: " + document.error());
    // The document stays a document throughout: the generic value would turn an integer
    // beyond 64 bits into a floating point number.
    auto record = json::read_value<VersionJson>(remap_camel_to_snake(json::as_generic(std::move(*document))));
    if (!record.ok()) return fail("version json shape: " + record.error());
    return std::move(record).value();
}

}  // namespace tw::mojang
