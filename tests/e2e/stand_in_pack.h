// The mod platform's side of the pack "stand-in-pack" on a loopback fixture server: a search
// hit and the project for the page, the versions list, archive and one mod file for the back
// end. Point MODRINTH_API at the server's /v2 and MODRINTH_CDN at the server.
#pragma once

#include <string>
#include <utility>

#include "install/pack_fixture.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::e2e {

// Replies the page reads from another origin (the app's own scheme) need CORS.
inline test::Reply cors_json(std::string body) {
    test::Reply reply = test::Reply::json(std::move(body));
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return reply;
}

struct StandInPack {
    std::string mod;                // the bytes of mods/helper.jar
    std::string override_path;      // one file among the overrides, below "overrides/"
    std::string override_content;
};

// The mod file waits behind `file_gate`, so an install can be seen half way. A later call
// replaces the earlier version's routes.
inline void serve_stand_in_pack(test::FixtureServer& server, const StandInPack& pack, const test::Gate& file_gate) {
    const std::string files = R"([{"path":"mods/helper.jar","downloads":[")" + server.url("/files/helper.jar") +
                              R"("],"hashes":{"sha1":")" + digest::sha1_hex(pack.mod) + R"(","sha512":"x"},"fileSize":)" +
                              std::to_string(pack.mod.size()) + "}]";
    const std::string archive = install::test::mrpack_bytes({
        {.name = "modrinth.index.json", .content = install::test::index_json(files, "Stand-in Pack")},
        {.name = "overrides/" + pack.override_path, .content = pack.override_content},
    });
    const std::string versions = R"([{"id":"v1","name":"Version 1","version_number":"1.0.0","loaders":["fabric"],)"
                                 R"("game_versions":["1.20.1"],"date_published":"2024-01-01","files":[{"url":")" +
                                 server.url("/cdn/pack.mrpack") + R"(","filename":"pack.mrpack","primary":true,"size":)" +
                                 std::to_string(archive.size()) + R"(,"hashes":{"sha1":")" + digest::sha1_hex(archive) +
                                 R"("}}]}])";
    const std::string hit = R"({"project_id":"P1","slug":"stand-in-pack","title":"Stand-in Pack","author":"Tester",)"
                            R"("description":"A pack for the window test","downloads":1234,"follows":5,"icon_url":null,)"
                            R"("latest_version":"1.0.0","game_versions":["1.20.1"],"license":"MIT",)"
                            R"("date_modified":"2024-01-01T00:00:00Z","date_created":"2024-01-01T00:00:00Z"})";
    server.route("GET", "/v2/search", cors_json(R"({"hits":[)" + hit + R"(],"offset":0,"limit":24,"total_hits":1})"));
    server.route("GET", "/v2/project/stand-in-pack/version", test::Reply::json(versions));
    server.route("GET", "/v2/project/stand-in-pack",
                 cors_json(R"({"id":"P1","slug":"stand-in-pack","title":"Stand-in Pack","description":"d","body":""})"));
    server.route("GET", "/cdn/pack.mrpack", test::Reply{.body = archive});
    server.route("GET", "/files/helper.jar", test::Reply{.body = pack.mod, .gate = file_gate});
}

}  // namespace tw::e2e
