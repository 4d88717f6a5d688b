// A small game version served from a loopback fixture server: manifest (the version listed
// twice, the second entry pointing nowhere useful), version JSON with a plain library, one
// without "path", one excluded by rules and one natives jar built with libzip, and an asset
// index whose objects carry their real SHA-1. Tests change the documents before serve().
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mc_install/zip_builder.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::test {

// The constructor fills the documents and bodies, a test may then alter them, and serve() turns
// them into routes. Digests and sizes in the version document are taken at construction, apart
// from those of the asset index, so changing a body in files afterwards leaves the old digest in
// place and produces a mismatch.
struct GameFixture {
    static constexpr const char* kId = "1.0";
    static constexpr const char* kPlainPath = "com/example/plain/1.0/plain-1.0.jar";
    // The artifact served for this library has no "path" entry. This is the Maven layout of its
    // name, org.sample:nopath:2.0.
    static constexpr const char* kNoPathPath = "org/sample/nopath/2.0/nopath-2.0.jar";
    static constexpr const char* kNativePath =
        "org/lwjgl/lwjgl-platform/2.9/lwjgl-platform-2.9-natives-linux.jar";

    // Held by reference, so the server must outlive the fixture.
    FixtureServer& server;
    // Copied into files by the constructor. Assigning to it later changes neither the served body
    // nor the digest in the version document.
    std::string client_jar = std::string(100'000, 'C');
    std::map<std::string, std::string> files;  // served path -> body
    nlohmann::json manifest;
    nlohmann::json version;
    nlohmann::json asset_index;
    std::map<std::string, std::string> asset_bodies;  // hash -> body
    // Turns the version document's text into what is served (malformed or odd bytes).
    std::function<std::string(std::string)> rewrite_version;

    // The scratch folder must already exist, since the natives archive is written there. The
    // bodies go into files before the version document is built, because artifact() looks them up
    // to compute digest and size.
    GameFixture(FixtureServer& s, const std::filesystem::path& scratch, int asset_count = 30)
        : server(s) {
        files["/client.jar"] = client_jar;
        files["/lib/plain.jar"] = "plain library bytes";
        files["/lib/nopath.jar"] = "library without a path";
        files["/lib/osxonly.jar"] = "never fetched on linux";
        auto natives_jar = scratch / "natives-fixture.jar";
        write_zip(natives_jar, {{.name = "META-INF/MANIFEST.MF", .content = "Manifest-Version: 1.0\n"},
                                {.name = "liblwjgl.so", .content = "lwjgl native"},
                                {.name = "linux/libopenal.so", .content = "openal native"}});
        files["/lib/natives.jar"] = read_bytes(natives_jar);

        // Starts as an explicit object because a default json value is null. With an asset_count
        // of 0 the index then still holds an empty object.
        nlohmann::json objects = nlohmann::json::object();
        for (int i = 0; i < asset_count; ++i) {
            std::string body = "asset object number " + std::to_string(i);
            std::string hash = digest::sha1_hex(body);
            asset_bodies[hash] = body;
            objects["minecraft/sounds/s" + std::to_string(i) + ".ogg"] = {{"hash", hash},
                                                                           {"size", body.size()}};
        }
        asset_index = {{"objects", objects}, {"virtual", true}};

        // The asset index id "idx-5" and the "assets" value "legacy" differ, so a test can tell
        // which of the two a result came from. The digest and size of the index are filled in by
        // serve(). The osxonly library is allowed for osx alone, which excludes it on Linux.
        version = {
            {"id", kId},
            {"mainClass", "net.minecraft.client.Main"},
            {"assetIndex", {{"id", "idx-5"}, {"sha1", ""}, {"size", 0}, {"totalSize", 0},
                            {"url", server.url("/indexes/idx-5.json")}}},
            {"assets", "legacy"},
            {"downloads", {{"client", {{"sha1", sha("/client.jar")}, {"size", client_jar.size()},
                                       {"url", server.url("/client.jar")}}},
                           {"server", {{"sha1", "ignored"}, {"size", 1}, {"url", "x"}}}}},
            {"libraries",
             nlohmann::json::array({
                 {{"name", "com.example:plain:1.0"},
                  {"downloads", {{"artifact", artifact("/lib/plain.jar", kPlainPath)}}}},
                 {{"name", "org.sample:nopath:2.0"},
                  {"downloads", {{"artifact", artifact("/lib/nopath.jar", nullptr)}}}},
                 {{"name", "com.example:osxonly:1.0"},
                  {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                  {"downloads", {{"artifact", artifact("/lib/osxonly.jar", nullptr)}}}},
                 {{"name", "org.lwjgl:lwjgl-platform:2.9"},
                  {"natives", {{"linux", "natives-linux"}, {"osx", "natives-osx"}}},
                  {"downloads",
                   {{"classifiers",
                     {{"natives-linux", artifact("/lib/natives.jar", kNativePath)}}}}}},
             })},
            {"type", "release"},
        };

        // Both entries for 1.0 carry the same id, so the order decides. The constructor adds no
        // body for /v/duplicate.json, and a lookup that took the later entry would not get the
        // version document.
        manifest = {
            {"latest", {{"release", kId}, {"snapshot", kId}}},
            {"versions",
             nlohmann::json::array({
                 entry("0.9", "/v/0.9.json"),
                 entry(kId, "/v/1.0.json"),
                 entry(kId, "/v/duplicate.json"),  // later duplicates are never used
             })},
        };
    }

    // Throws std::out_of_range if no body is stored under the path, so the body must be added to
    // files first.
    std::string sha(const std::string& served_path) { return digest::sha1_hex(files.at(served_path)); }

    // A null path leaves the key out altogether instead of writing a JSON null.
    nlohmann::json artifact(const std::string& served_path, const char* path) {
        nlohmann::json a = {{"sha1", sha(served_path)},
                            {"size", files.at(served_path).size()},
                            {"url", server.url(served_path)}};
        if (path != nullptr)
            a["path"] = path;
        return a;
    }

    nlohmann::json entry(const std::string& id, const std::string& path) {
        return {{"id", id}, {"type", "release"}, {"url", server.url(path)}, {"sha1", "0"}};
    }

    // Applies rewrite_version to the finished text, so it can produce bytes that no json value
    // could, such as a truncated document. The stored version stays unchanged.
    std::string version_text() const {
        std::string text = version.dump(2);
        return rewrite_version ? rewrite_version(std::move(text)) : text;
    }

    // Registers every route; call after changing the documents.
    void serve() {
        // The order matters: the index text is fixed first, its digest and size go into the
        // version document, and then that document is turned into text. Values a test put into
        // these two fields are overwritten here, so a wrong index digest has to come from
        // rewrite_version.
        std::string index_text = asset_index.dump();
        version["assetIndex"]["sha1"] = digest::sha1_hex(index_text);
        version["assetIndex"]["size"] = index_text.size();
        files["/indexes/idx-5.json"] = index_text;
        files["/v/1.0.json"] = version_text();
        files["/mc/game/version_manifest_v2.json"] = manifest.dump();
        for (const auto& [path, body] : files)
            server.route("GET", path, Reply{.body = body});
        // Objects are served under the first two characters of their hash, so a hash starting with
        // "ab" is found at /assets/ab/ followed by the full hash.
        for (const auto& [hash, body] : asset_bodies)
            server.route("GET", "/assets/" + hash.substr(0, 2) + "/" + hash, Reply{.body = body});
    }

    // Keeps the server's order and any repeats, so a test can also count how often a path was
    // fetched.
    std::vector<std::string> requested_paths() const {
        std::vector<std::string> paths;
        for (const auto& request : server.requests())
            paths.push_back(request.path);
        return paths;
    }
};

}  // namespace tw::test
