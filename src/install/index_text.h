// The pack index as a document that keeps what it does not understand: members the launcher
// does not know and every number exactly as it was written (an integer past 64 bits or
// "1.10" stays as it is), so that editing the `files` list changes nothing else.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/value.h"

namespace tw::install {

// Pretty text with a two-space indent, every object's keys in byte order (of a key written
// twice the last value), numbers as their literal text, strings escaped as JSON (text that
// is not UTF-8 becomes U+FFFD), no line break after the last bracket. Never throws.
std::string write_index_document(const json::Value& document);

// The last member `key` of an object (the one a reader keeps), or null.
json::Value* last_member(json::Value& object, std::string_view key);
const json::Value* last_member(const json::Value& object, std::string_view key);

// The "path" text of a files entry, or null when it has none.
const std::string* entry_path(const json::Value& entry);

// A generic value as a document (for entries the launcher builds itself).
json::Value index_value(const nlohmann::json& value);

}  // namespace tw::install
