// The bridge records of a launch: the request `LaunchOptions` and the reply `LaunchReport`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/json/value.h"

namespace tw::launch {

// The `options` argument of launch_instance (JSON keys in camel case).
struct LaunchOptions {
    std::string session_id;                   // "sessionId", required
    std::string instance_path;                // "instancePath", required
    std::uint32_t ram_mb = 0;                 // "ramMb", required, 0..4294967295
    std::optional<std::string> java_path;     // "javaPath"; empty means choose one
    std::optional<std::string> username;      // "username"; empty means "Player"
    std::optional<std::string> uuid;          // "uuid"; empty means the all-zero id
    std::optional<std::string> access_token;  // "accessToken"; its presence picks "msa"

    bool operator==(const LaunchOptions&) const = default;
};

// Strict record rules: "missing field `sessionId`" (required keys checked in the order
// sessionId, instancePath, ramMb), "invalid type: {}, expected {}" for a wrong type or a
// ramMb that is negative, fractional or beyond 32 bits; null is absent; other keys ignored.
Status decode(const json::Value& value, LaunchOptions& out);

// Reads the bridge's argument value with the rules above.
Result<LaunchOptions> read_launch_options(const nlohmann::json& options);

// The reply of launch_instance.
struct LaunchReport {
    std::string session_id;
    std::string instance_path;  // the resolved folder, lossily decoded
    std::uint32_t pid = 0;
    std::string command;  // the first 800 characters of the displayed (masked) command line

    bool operator==(const LaunchReport&) const = default;
};

// {"sessionId","instancePath","pid","command"} in this order.
nlohmann::ordered_json to_json(const LaunchReport& report);

}  // namespace tw::launch
