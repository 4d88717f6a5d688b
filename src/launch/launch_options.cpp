/*
 * Converts launch data between the bridge's JSON and C++ structs: the request is turned from a
 * generic value into the platform's own, then checked field by field, and the reply is built
 * directly.
 */
#include "launch/launch_options.h"

#include "platform/json/generic.h"
#include "platform/json/record.h"

namespace tw::launch {

Status decode(const json::Value& value, LaunchOptions& out) {
    // Entry order matters: if both sessionId and ramMb are missing, the error names sessionId.
    return json::read_object(value, "LaunchOptions",
                             {
                                 json::required("sessionId", out.session_id),
                                 json::required("instancePath", out.instance_path),
                                 json::required("ramMb", out.ram_mb),
                                 json::optional("javaPath", out.java_path),
                                 json::optional("username", out.username),
                                 json::optional("uuid", out.uuid),
                                 json::optional("accessToken", out.access_token),
                             });
}

Result<LaunchOptions> read_launch_options(const nlohmann::json& options) {
    return json::read_value<LaunchOptions>(json::from_generic(options));
}

nlohmann::ordered_json to_json(const LaunchReport& report) {
    // Insertion order becomes the key order; plain nlohmann::json would sort "command" first.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Strings go in unchecked, and nlohmann's default dump throws on invalid UTF-8, so callers
    // must decode them beforehand.
    out["sessionId"] = report.session_id;
    out["instancePath"] = report.instance_path;
    out["pid"] = report.pid;
    out["command"] = report.command;
    return out;
}

}  // namespace tw::launch
