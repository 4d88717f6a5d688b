// The stand-in game version on a loopback fixture server: version "1.20.1" whose client jar
// is the stand-in game the test build compiled, with one plain library, one native library
// and an asset index of one object. Point VERSION_MANIFEST and ASSETS at the server.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::e2e {

inline std::string jar(const char* name) { return slurp(fs::path(TW_LAUNCH_TEST_JARS) / name); }

// With `endless_client` the client jar is far longer than the size the version declares,
// with no length announced.
inline void serve_stand_in_version(test::FixtureServer& server, bool endless_client = false) {
    const std::string game = jar("test-game.jar"), lib = jar("test-lib.jar"), natives = jar("test-natives.jar");
    ASSERT_FALSE(game.empty() || lib.empty() || natives.empty()) << "the stand-in jars were not built";
    const std::string asset = "stand-in asset";
    const std::string asset_hash = digest::sha1_hex(asset);
    const std::string index = R"({"objects":{"icons/a.png":{"hash":")" + asset_hash + R"(","size":14}}})";
    const auto ref = [&](const std::string& body, const std::string& path) {
        return R"("sha1":")" + digest::sha1_hex(body) + R"(","size":)" + std::to_string(body.size()) + R"(,"url":")" +
               server.url(path) + R"(")";
    };
    const std::string version = R"({
        "id": "1.20.1", "type": "release", "mainClass": "TestGame", "assets": "5",
        "assetIndex": {"id": "5", )" + ref(index, "/indexes/5.json") + R"(, "totalSize": 14},
        "downloads": {"client": {)" + ref(game, "/client.jar") + R"(}},
        "libraries": [
            {"name": "tw.test:testlib:1.0", "downloads": {"artifact": {"path": "tw/test/testlib/1.0/testlib-1.0.jar", )" +
                                ref(lib, "/lib.jar") + R"(}}},
            {"name": "tw.test:testnative:1.0", "natives": {"linux": "natives-linux"},
             "downloads": {"classifiers": {"natives-linux": {"path": "tw/test/testnative/1.0/testnative-1.0-natives-linux.jar", )" +
                                ref(natives, "/natives.jar") + R"(}}}}
        ],
        "arguments": {
            "jvm": ["-Djava.library.path=${natives_directory}", "-cp", "${classpath}"],
            "game": ["--username", "${auth_player_name}", "--gameDir", "${game_directory}", "--assetsDir",
                     "${assets_root}", "--assetIndex", "${assets_index_name}", "--accessToken", "${auth_access_token}"]
        }
    })";
    const std::string manifest = R"({"latest": {"release": "1.20.1", "snapshot": "1.20.1"}, "versions": [
        {"id": "1.20.1", "type": "release", "url": ")" + server.url("/versions/1.20.1.json") + R"(", "sha1": "x"}]})";

    server.route("GET", "/mc/game/version_manifest_v2.json", test::Reply::json(manifest));
    server.route("GET", "/versions/1.20.1.json", test::Reply::json(version));
    server.route("GET", "/client.jar",
                 endless_client ? test::Reply{.body = std::string(64u << 20, 'z'), .chunk_size = 65536, .chunked = true}
                                : test::Reply{.body = game});
    server.route("GET", "/lib.jar", test::Reply{.body = lib});
    server.route("GET", "/natives.jar", test::Reply{.body = natives});
    server.route("GET", "/indexes/5.json", test::Reply::json(index));
    server.route("GET", "/" + asset_hash.substr(0, 2) + "/" + asset_hash, test::Reply{.body = asset});
}

// What a launch of the stand-in version reaches, all on `server`.
inline LaunchSettings stand_in_settings(const test::FixtureServer& server) {
    return {.endpoints = {{"VERSION_MANIFEST", server.base_url()}, {"ASSETS", server.base_url()}}};
}

// An instance of the stand-in version whose game prints "ready", then waits until a file
// "release" appears in its folder and prints "released".
inline void write_waiting_instance(const fs::path& dir) {
    write_file(dir / "tarnwick-pack.json", R"({"minecraft":"1.20.1"})");
    write_file(dir / "game-control.txt", "out ready\nwait-file release\nout released\n");
}

}  // namespace tw::e2e
