// The pack editor's road through the real window: the page creates a Fabric instance (its
// loader version from a loopback metadata fixture), adds a mod from a loopback stand-in of
// the mod platform, reads the instance back, removes the mod, and then launches the
// instance: the real java runs the stand-in game under the Fabric layer.
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"
#include "stand_in_version.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Reply;

// The Fabric metadata service: a loader list for 1.20.1 and a profile that keeps the
// stand-in game's main class.
void serve_fabric(FixtureServer& server) {
    // The unstable loader is listed first, so taking simply the first entry would pick
    // 0.16.0-beta, which has no profile route here. The test expects 0.15.11.
    server.route("GET", "/fabric/v2/versions/loader/1.20.1",
                 Reply::json(R"([{"loader":{"version":"0.16.0-beta","stable":false}},{"loader":{"version":"0.15.11","stable":true}}])"));
    server.route("GET", "/fabric/v2/versions/loader/1.20.1/0.15.11/profile/json", Reply::json(R"({"mainClass":"TestGame"})"));
}

// The mod platform: one project with a Forge and a Fabric version, files on its CDN path.
const std::string kMod = "PK stand-in mod";
void serve_mod_platform(FixtureServer& server) {
    // Size and SHA-1 are computed from kMod, the same bytes the download route serves, so the
    // metadata stays true if the content changes. At present the size is 15.
    const auto file = [&](const std::string& version, const std::string& name) {
        return R"({"url":")" + server.url("/data/PROJ1/versions/" + version + "/" + name) + R"(","filename":")" + name +
               R"(","primary":true,"size":)" + std::to_string(kMod.size()) + R"(,"hashes":{"sha1":")" +
               digest::sha1_hex(kMod) + R"(","sha512":null}})";
    };
    // Both versions fit 1.20.1 and Forge comes first, so only the loader tells them apart. Just
    // the Fabric jar has a download route.
    server.route("GET", "/v2/project/tiny-mod/version",
                 Reply::json(R"([{"id":"FORGEV","loaders":["forge"],"game_versions":["1.20.1"],"files":[)" +
                             file("FORGEV", "tiny-forge.jar") + R"(]},
                    {"id":"FABRICV","loaders":["fabric"],"game_versions":["1.20.1"],"files":[)" +
                             file("FABRICV", "tiny-fabric.jar") + "]}]"));
    server.route("GET", "/data/PROJ1/versions/FABRICV/tiny-fabric.jar", Reply{.body = kMod});
}

TEST(EndToEndEditor, create_a_fabric_instance_add_read_and_remove_a_mod_then_launch_it_from_the_page) {
    // Server and sandbox are declared before the launcher and so destroyed after it: the launcher
    // ends while its services still answer and its folder still exists.
    FixtureServer server;
    serve_stand_in_version(server);
    serve_fabric(server);
    serve_mod_platform(server);
    Sandbox sandbox;
    // The services this road needs are pointed at the fixture server; the remaining keys keep the
    // closed port.
    auto started = Launcher::start(sandbox, {.endpoints = {{"VERSION_MANIFEST", server.base_url()},
                                                           {"ASSETS", server.base_url()},
                                                           {"FABRIC_META", server.url("/fabric/v2")},
                                                           {"MODRINTH_API", server.url("/v2")},
                                                           {"MODRINTH_CDN", server.base_url()}}});
    ASSERT_TRUE(started.ok()) << started.error();
    // The first star unwraps the Result, the second the unique_ptr. The reference is valid as long
    // as started lives.
    Launcher& launcher = **started;

    // The loader is named without a version, so the "fabric 0.15.11" in the reply must come from
    // the metadata service's list.
    const Json create_options = {{"name", "E2E Pack"}, {"mcVersion", "1.20.1"}, {"loader", "fabric"}};
    PageCall created = page_invoke(launcher, "create_vanilla_instance", {{"options", create_options}});
    ASSERT_TRUE(created.ok) << created.error;
    const fs::path dir = sandbox.instances() / "E2E Pack (fabric)";
    // Replies are compared as text, so the order and spelling of the fields count too, not only
    // their values.
    EXPECT_EQ(created.json, R"({"instancePath":")" + dir.string() +
                                R"(","packName":"E2E Pack","minecraftVersion":"1.20.1","loader":"fabric 0.15.11"})");

    // Here the loader carries its version, while the platform's list says only "fabric"; the mod
    // has to be found all the same.
    const Json add_options = {{"instancePath", dir.string()}, {"projectId", "tiny-mod"},
                              {"loader", "fabric 0.15.11"}, {"mcVersion", "1.20.1"}};
    PageCall added = page_invoke(launcher, "add_mod_to_instance", {{"options", add_options}});
    ASSERT_TRUE(added.ok) << added.error;
    // modPath is relative to the instance folder, and the removal below passes it back in that
    // form.
    EXPECT_EQ(added.json, R"({"instancePath":")" + dir.string() +
                              R"(","action":"added","modPath":"mods/tiny-fabric.jar","fileName":"tiny-fabric.jar","sizeBytes":)" +
                              std::to_string(kMod.size()) + "}");
    // Checks the file on disk as well, since the reply alone would not show that the right bytes
    // arrived.
    EXPECT_EQ(slurp(dir / "mods" / "tiny-fabric.jar"), kMod);

    // The path is passed with a trailing slash on purpose: the reply is expected to name the
    // instance without it.
    PageCall read = page_invoke(launcher, "read_instance_manifest", {{"instancePath", dir.string() + "/"}});
    ASSERT_TRUE(read.ok) << read.error;
    // The mod was asked for as "tiny-mod", yet the manifest must give PROJ1 as its project. In the
    // fixture that id occurs only within the file's URL, not as a field of its own.
    EXPECT_EQ(read.json, R"({"instancePath":")" + dir.string() +
                             R"(","packName":"E2E Pack","minecraft":"1.20.1","loader":"fabric 0.15.11","mods":[)"
                             R"({"path":"mods/tiny-fabric.jar","fileName":"tiny-fabric.jar","sizeBytes":)" +
                             std::to_string(kMod.size()) + R"(,"url":")" +
                             server.url("/data/PROJ1/versions/FABRICV/tiny-fabric.jar") +
                             R"(","modrinthProjectId":"PROJ1","modrinthVersionId":"FABRICV"}],"hasManifest":true})");

    const Json remove_options = {{"instancePath", dir.string()}, {"modPath", "mods/tiny-fabric.jar"}};
    PageCall removed = page_invoke(launcher, "remove_mod_from_instance", {{"options", remove_options}});
    ASSERT_TRUE(removed.ok) << removed.error;
    // The reply still gives the size of the file, although the file is gone by the time it is
    // checked below.
    EXPECT_EQ(removed.json, R"({"instancePath":")" + dir.string() +
                                R"(","action":"removed","modPath":"mods/tiny-fabric.jar","fileName":"tiny-fabric.jar","sizeBytes":)" +
                                std::to_string(kMod.size()) + "}");
    EXPECT_FALSE(fs::exists(dir / "mods" / "tiny-fabric.jar"));
    PageCall reread = page_invoke(launcher, "read_instance_manifest", {{"instancePath", dir.string()}});
    ASSERT_TRUE(reread.ok) << reread.error;
    // Removing the last mod empties the list but keeps the manifest, hence hasManifest stays true.
    EXPECT_NE(reread.json.find(R"("mods":[],"hasManifest":true)"), std::string::npos) << reread.json;

    // An argument the editor cannot read is refused by name.
    PageCall bad = page_invoke(launcher, "remove_mod_from_instance", {{"options", {{"instancePath", dir.string()}}}});
    // Only instancePath was sent. The refusal comes back as an ordinary result with its reason in
    // error, so the test can go on with the same page.
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("missing field `modPath`"), std::string::npos) << bad.error;

    // The created instance launches: the Fabric layer from the metadata fixture, the game
    // from the stand-in version.
    write_file(dir / "game-control.txt", "out hello from the editor's instance\nexit 0\n");
    // The listeners must be in place before the launch, or the first events could be missed. Each
    // listen is awaited before the script returns, and the events gather in a global of the page
    // so that later, separate scripts can read them.
    ASSERT_TRUE(launcher
                    .page("return (async () => { window.__e2eEditor = [];"
                          "  for (const name of ['launch:line', 'launch:lifecycle'])"
                          "    await window.__TARNWICK__.listen(name, m => window.__e2eEditor.push([m.event, m.payload]));"
                          "  return true; })();")
                    .ok());
    const Json launch_options = {{"sessionId", "editor-e2e"}, {"instancePath", dir.string()}, {"ramMb", 512},
                                 {"javaPath", "/usr/bin/java"}, {"username", "Player"}};
    // How the game ran is judged from the collected events, not from this reply.
    PageCall launched = page_invoke(launcher, "launch_instance", {{"options", launch_options}});
    ASSERT_TRUE(launched.ok) << launched.error;
    // Both events are required, so the test does not depend on whether the output line or the exit
    // is reported first. The limit is 120 seconds instead of the default 30, as a real java
    // process has to start and finish.
    ASSERT_TRUE(launcher
                    .wait_for("const e = window.__e2eEditor;"
                              "return e.some(([n, p]) => n === 'launch:lifecycle' && p.status === 'exited') &&"
                              "       e.some(([n, p]) => n === 'launch:line' && p.line === \"hello from the editor's instance\");",
                              std::chrono::seconds(120))
                    .ok())
        << [&] {
               // Runs only when the assertion fails, and then shows every event collected so far,
               // or the error that kept them from being read.
               auto seen = launcher.page("return JSON.stringify(window.__e2eEditor);");
               return seen.ok() ? seen->dump() : seen.error();
           }();
    auto lines = launcher.page(
        "return window.__e2eEditor.filter(([n, p]) => n === 'launch:line' && p.kind === 'system').map(([n, p]) => p.line);");
    ASSERT_TRUE(lines.ok()) << lines.error();
    // Stops here if there is no system line, as the next check needs a first element.
    ASSERT_FALSE(lines->empty());
    // The two escaped bytes are the UTF-8 form of the middle dot. The heading has to be the very
    // first system line, so anything reported ahead of it fails the test.
    EXPECT_EQ((*lines)[0], "Launching: E2E Pack (fabric 0.15.11 \xC2\xB7 MC 1.20.1)");
    auto exited = launcher.page(
        "return window.__e2eEditor.filter(([n, p]) => n === 'launch:lifecycle' && p.status === 'exited').map(([n, p]) => p.code);");
    ASSERT_TRUE(exited.ok()) << exited.error();
    // Comparing the whole array checks two things at once: the code is the 0 from the control
    // file's "exit 0", and the exit was reported exactly once. A second event would give [0,0].
    EXPECT_EQ(*exited, Json::array({0}));
}

}  // namespace
}  // namespace tw::e2e
