/*
 * Turns the options of the editor commands from JSON into records, and their reports back into
 * JSON. Each `decode` sends an array to `read_positional` and any other value to
 * `json::read_object`, so the order of the readers and the list of keys describe the same record
 * twice and have to change together. Readers write straight into the caller's record, so a decode
 * that fails midway can leave it partly filled.
 */
#include "editor/records.h"

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/json/generic.h"
#include "platform/json/record.h"
#include "platform/text/utf8.h"

namespace tw::editor {

namespace {

using Reader = std::function<Status(const json::Value&)>;

// The reader keeps a reference to `dest`, so it must not outlive the record; here readers last
// only for the `read_positional` call they are built for.
template <typename T>
Reader plain(T& dest) {
    return [&dest](const json::Value& v) { return json::decode(v, dest); };
}

// Null in an optional slot is absent, as in the object form.
Reader maybe(std::optional<std::string>& dest) {
    return [&dest](const json::Value& v) -> Status {
        // Leaves `dest` as it was, which is none in a freshly made record.
        if (v.is_null()) return ok_status();
        // Decoded into a local first, so a value of the wrong type leaves `dest` unset.
        std::string text;
        TW_CHECK(json::decode(v, text));
        dest = std::move(text);
        return ok_status();
    };
}

// The array form of a record: element i fills field i; the fields after the first
// `required` ones may be left out, and more elements than fields are refused.
Status read_positional(const json::Value& value, std::string_view record, std::size_t required,
                       std::initializer_list<Reader> readers) {
    const std::size_t count = value.items.size();
    // The text gives the full number of fields, not the minimum: one element for
    // CreateVanillaOptions reads "invalid length 1, expected struct CreateVanillaOptions with 4
    // elements".
    if (count < required)
        return json::error_at(value.end_position, "invalid length " + std::to_string(count) + ", expected struct " +
                                                      std::string(record) + " with " +
                                                      std::to_string(readers.size()) + " elements");
    // Both length checks run before the first reader, so an array of the wrong length changes no
    // field.
    if (count > readers.size())
        return json::error_at(value.end_position,
                              "invalid length " + std::to_string(count) + ", expected fewer elements in array");
    std::size_t i = 0;
    for (const Reader& read : readers) {
        // With three elements for four readers this stops at `i` = 3 and the fourth field keeps
        // its value. The length check above ensures that only fields after the required ones are
        // skipped.
        if (i == count) break;
        TW_CHECK(read(value.items[i++]));
    }
    return ok_status();
}

// An absent value becomes an explicit null, so the key still appears in the reply.
nlohmann::ordered_json or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(text::lossy_utf8(*value)) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Status decode(const json::Value& value, RemoveModOptions& out) {
    if (value.is_array())
        return read_positional(value, "RemoveModOptions", 2, {plain(out.instance_path), plain(out.mod_path)});
    return json::read_object(value, "RemoveModOptions", {
        json::required("instancePath", out.instance_path),
        json::required("modPath", out.mod_path),
    });
}

// The 2 passed to `read_positional` counts the leading `plain` readers; a new required field must
// go before the `maybe` ones and raise it.
Status decode(const json::Value& value, CreateVanillaOptions& out) {
    if (value.is_array())
        return read_positional(value, "CreateVanillaOptions", 2,
                               {plain(out.name), plain(out.mc_version), maybe(out.loader), maybe(out.loader_version)});
    return json::read_object(value, "CreateVanillaOptions", {
        json::required("name", out.name),
        json::required("mcVersion", out.mc_version),
        json::optional("loader", out.loader),
        json::optional("loaderVersion", out.loader_version),
    });
}

// A null holds the place of a skipped optional: ["a", "b", null, "fabric"] sets `loader` and
// leaves `version_id` and `mc_version` unset.
Status decode(const json::Value& value, AddModOptions& out) {
    if (value.is_array())
        return read_positional(value, "AddModOptions", 2,
                               {plain(out.instance_path), plain(out.project_id), maybe(out.version_id),
                                maybe(out.loader), maybe(out.mc_version)});
    return json::read_object(value, "AddModOptions", {
        json::required("instancePath", out.instance_path),
        json::required("projectId", out.project_id),
        json::optional("versionId", out.version_id),
        json::optional("loader", out.loader),
        json::optional("mcVersion", out.mc_version),
    });
}

Result<RemoveModOptions> read_remove_mod_options(const nlohmann::json& options) {
    return json::read_value<RemoveModOptions>(json::from_generic(options));
}

Result<CreateVanillaOptions> read_create_vanilla_options(const nlohmann::json& options) {
    return json::read_value<CreateVanillaOptions>(json::from_generic(options));
}

Result<AddModOptions> read_add_mod_options(const nlohmann::json& options) {
    return json::read_value<AddModOptions>(json::from_generic(options));
}

// `ordered_json` keeps insertion order, so the order of these assignments is the key order of the
// reply. Paths may hold bytes that are not UTF-8, on which nlohmann's `dump` throws by default,
// hence the lossy conversion.
nlohmann::ordered_json to_json(const ModEditReport& report) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["instancePath"] = text::lossy_utf8(report.instance_path);
    out["action"] = report.action;
    out["modPath"] = text::lossy_utf8(report.mod_path);
    out["fileName"] = text::lossy_utf8(report.file_name);
    out["sizeBytes"] = report.size_bytes;
    return out;
}

nlohmann::ordered_json to_json(const CreateVanillaReport& report) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["instancePath"] = text::lossy_utf8(report.instance_path);
    out["packName"] = text::lossy_utf8(report.pack_name);
    out["minecraftVersion"] = text::lossy_utf8(report.minecraft_version);
    out["loader"] = or_null(report.loader);
    return out;
}

}  // namespace tw::editor
