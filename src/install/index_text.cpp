/*
 * Writes a JSON value tree as indented text and looks up members in it; in both, the last of
 * several equal keys wins. The writer is one recursive function that appends to a single string,
 * and entry_path builds on the member lookup.
 */
#include "install/index_text.h"

#include <map>

#include "platform/json/generic.h"

namespace tw::install {
namespace {

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// Adds no indent before its first line and no break after its last, so a nested value can directly
// follow its key; the caller places both.
void write_value(const json::Value& value, std::string& out, int depth) {
    switch (value.kind) {
    case json::Kind::Null: out += "null"; return;
    case json::Kind::Boolean: out += value.boolean ? "true" : "false"; return;
    case json::Kind::Unsigned:
    case json::Kind::Negative:
    // Copied from the stored text without conversion, so "1.10" does not become "1.1".
    case json::Kind::Float: out += value.text; return;
    case json::Kind::String: out += json::write_compact(nlohmann::ordered_json(value.text)); return;
    case json::Kind::Array:
        if (value.items.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            indent(out, depth + 1);
            write_value(value.items[i], out, depth + 1);
            out += i + 1 < value.items.size() ? ",\n" : "\n";
        }
        indent(out, depth);
        out += "]";
        return;
    case json::Kind::Object: {
        // Sorts pointers instead of copies, and a later assignment replaces an earlier one:
        // {"b":1,"a":2,"b":3} is written as a: 2, b: 3.
        std::map<std::string, const json::Value*> sorted;
        for (const json::Member& member : value.members) sorted[member.key] = &member.value;
        if (sorted.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        std::size_t i = 0;
        for (const auto& [key, member] : sorted) {
            indent(out, depth + 1);
            out += json::write_compact(nlohmann::ordered_json(key));
            out += ": ";
            write_value(*member, out, depth + 1);
            // The counter moves before the comparison, so the last member gets no comma.
            out += ++i < sorted.size() ? ",\n" : "\n";
        }
        indent(out, depth);
        out += "}";
        return;
    }
    }
}

}  // namespace

std::string write_index_document(const json::Value& document) {
    std::string out;
    write_value(document, out, 0);
    return out;
}

// The result points into `object` and must not be kept across changes to its members.
json::Value* last_member(json::Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    for (auto it = object.members.rbegin(); it != object.members.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

const json::Value* last_member(const json::Value& object, std::string_view key) {
    // The cast lets both overloads share one search; that search writes nothing, and the result is
    // const again on return.
    return last_member(const_cast<json::Value&>(object), key);
}

const std::string* entry_path(const json::Value& entry) {
    const json::Value* path = last_member(entry, "path");
    // Only the last "path" is looked at: if it is a number, an earlier string under the same key
    // is not used instead.
    return path != nullptr && path->is_string() ? &path->text : nullptr;
}

json::Value index_value(const nlohmann::json& value) { return json::from_generic(value); }

}  // namespace tw::install
