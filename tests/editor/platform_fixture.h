// An instance folder "Pack" in a fresh editor sandbox, with a loopback mod platform that the
// editor's services point at, for the tests that add mods.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "editor/add.h"
#include "editor/remove.h"
#include "editor/services.h"
#include "editor_fixture.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::test {

struct PlatformInstance {
    EditorSandbox sandbox;
    FixtureServer server;
    editor::Services services{.modrinth_api = server.url("/v2"), .timeout = std::chrono::seconds(20)};
    std::filesystem::path dir = sandbox.instance("Pack");

    // Project `id` with one version whose file is `<id>.jar` holding `body`; with `stall`,
    // the file's body stops after its first byte until the gate opens.
    void serve(const std::string& id, const std::string& body, std::optional<Gate> stall = std::nullopt) {
        const nlohmann::json versions = nlohmann::json::array(
            {{{"id", "V-" + id},
              {"loaders", {"fabric"}},
              {"game_versions", {"1.20.1"}},
              {"files",
               {{{"url", server.url("/files/" + id + ".jar")},
                 {"filename", id + ".jar"},
                 {"primary", true},
                 {"size", body.size()},
                 {"hashes", {{"sha1", digest::sha1_hex(body)}}}}}}}});
        server.route("GET", "/v2/project/" + id + "/version", Reply::json(versions.dump()));
        Reply file{.body = body};
        if (stall) {
            file.stall_after = 1;
            file.stall_gate = *stall;
        }
        server.route("GET", "/files/" + id + ".jar", file);
    }
    Result<editor::ModEditReport> add(const std::string& id) {
        return editor::add_mod_to_instance({.instance_path = dir.string(), .project_id = id}, services);
    }
    Result<editor::ModEditReport> remove(const std::string& mod_path) {
        return editor::remove_mod_from_instance({.instance_path = dir.string(), .mod_path = mod_path});
    }
};

}  // namespace tw::test
