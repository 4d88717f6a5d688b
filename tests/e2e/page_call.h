// A bridge call made by the page itself, reported with the exact JSON text the page received
// (key order included) or the rejection's type and text.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace tw::e2e {

struct PageCall {
    bool ok = false;
    std::string json;        // JSON.stringify of the reply
    std::string error;       // String(rejection)
    std::string error_type;  // typeof rejection: the bridge rejects with plain strings
};

inline PageCall page_invoke(Launcher& launcher, const std::string& command, const Json& args = Json::object()) {
    auto reply = launcher.page(
        "return (async (command, args) => {"
        "  try { return {ok: true, json: JSON.stringify(await window.__TARNWICK__.invoke(command, args))}; }"
        "  catch (e) { return {ok: false, error: String(e), type: typeof e}; }"
        "})(arguments[0], arguments[1]);",
        Json::array({command, args}));
    PageCall out;
    if (!reply.ok()) {
        ADD_FAILURE() << command << ": the page call itself failed: " << reply.error();
        return out;
    }
    out.ok = reply->value("ok", false);
    out.json = reply->value("json", "");
    out.error = reply->value("error", "");
    out.error_type = reply->value("type", "");
    return out;
}

}  // namespace tw::e2e
