// An instance folder "Pack" in a fresh editor sandbox, with a loopback mod platform that the
// editor's services point at, for the tests that add mods.
#pragma once

#include <chrono>
#include <filesystem>

#include "editor/services.h"
#include "editor_fixture.h"
#include "support/fixture_server.h"

namespace tw::test {

struct PlatformInstance {
    EditorSandbox sandbox;
    FixtureServer server;
    editor::Services services{.modrinth_api = server.url("/v2"), .timeout = std::chrono::seconds(20)};
    std::filesystem::path dir = sandbox.instance("Pack");
};

}  // namespace tw::test
