// Modpack installation through the real window: the page installs a Fabric pack from a
// loopback mod platform, watches its progress events, gets the report, and then launches the
// new instance with the stand-in game; hostile packs and a cancel from the page end as they
// must, with nothing written outside the instance.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Reply;

// ---- a small stored-only ZIP writer (this test binary does not link libzip) -------------

std::uint32_t crc32(std::string_view bytes) {
    // Built once, on the first call, and shared by later calls. An entry is the CRC remainder of
    // one byte value: 128 shifts down to 1 in seven rounds, and the eighth turns it into
    // 0xEDB88320.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Works from the low bit up, the bit order ZIP uses. A set low bit is shifted out and
            // the polynomial folded in; a clear one is just shifted out.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // The all-ones start and the final inversion are both part of ZIP's CRC-32. Empty data passes
    // through the loop untouched and gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ZIP fields are little-endian whatever the host is: 0x0800 becomes the bytes 00 08. put32 sends
// its low half first for the same reason, so 0x04034b50 comes out as 50 4b 03 04, which starts
// with "PK".
void put16(std::string& out, std::uint16_t v) { out.append({char(v & 0xFF), char(v >> 8)}); }
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// Builds the archive in one pass with two buffers: headers and data go to out, while the matching
// directory records gather in central and are appended at the end. Names are written exactly as
// given, with no check or clean-up. Sizes and offsets are cut to 32 bits, name lengths and the
// entry count to 16, so this suits small fixtures. An empty list gives just the 22-byte end
// record.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out, central;
    for (const auto& [name, data] : entries) {
        // Taken before the header is appended, because the directory record must point at the
        // start of the local header. The first entry gets 0; after "modrinth.index.json" (19
        // characters) the next gets 30 + 19 + the size of its data.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        // Local header: format version 2.0, flag 0x0800 for a UTF-8 name, method 0 (stored), then
        // zero time and date. As nothing is compressed, the compressed and plain sizes that follow
        // are the same number.
        put32(out, 0x04034b50); put16(out, 20); put16(out, 0x0800); put16(out, 0); put16(out, 0); put16(out, 0);
        put32(out, crc); put32(out, size); put32(out, size);
        put16(out, static_cast<std::uint16_t>(name.size())); put16(out, 0);
        out += name;
        out += data;
        // The directory record repeats the flags, method, CRC and sizes of the local header, and
        // they have to agree. The zeros after the name length stand for no extra field, no
        // comment, disk 0 and no file attributes.
        put32(central, 0x02014b50); put16(central, 20); put16(central, 20); put16(central, 0x0800);
        put16(central, 0); put16(central, 0); put16(central, 0);
        put32(central, crc); put32(central, size); put32(central, size);
        put16(central, static_cast<std::uint16_t>(name.size())); put16(central, 0); put16(central, 0);
        put16(central, 0); put16(central, 0); put32(central, 0); put32(central, offset);
        central += name;
    }
    // Must be read before central is appended: at this point the end of out is where the directory
    // begins.
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50); put16(out, 0); put16(out, 0);
    // The count appears twice, once for this disk and once for the whole archive; with a single
    // disk they are equal.
    put16(out, static_cast<std::uint16_t>(entries.size())); put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size())); put32(out, central_offset); put16(out, 0);
    return out;
}

// ---- the fixture services -----------------------------------------------------------------

std::string jar(const char* name) { return slurp(fs::path(TW_LAUNCH_TEST_JARS) / name); }

// Gives JSON members without the surrounding braces, so a caller can splice them into an object
// next to its own keys. Digest and size come from the body, so the caller has to route that same
// body at path. For the asset index {"objects":{}} the size is 14.
std::string ref(FixtureServer& server, const std::string& body, const std::string& path) {
    return R"("sha1":")" + digest::sha1_hex(body) + R"(","size":)" + std::to_string(body.size()) + R"(,"url":")" +
           server.url(path) + R"(")";
}

// Game version "1.20.1" whose client is the stand-in game, and a Fabric loader "0.15.0"
// whose profile adds one library and a marker argument.
void serve_game_and_fabric(FixtureServer& server) {
    const std::string game = jar("test-game.jar"), lib = jar("test-lib.jar");
    // A fatal assertion needs a function returning void, and it leaves this function before any
    // route is registered.
    ASSERT_FALSE(game.empty() || lib.empty()) << "the stand-in jars were not built";
    const std::string index = R"({"objects":{}})";
    // The main class here is a placeholder; the Fabric profile below names TestGame. The ${...}
    // parts are left for the launcher to fill in at launch.
    const std::string version = R"({"id": "1.20.1", "type": "release", "mainClass": "Unused", "assets": "5",
        "assetIndex": {"id": "5", )" + ref(server, index, "/indexes/5.json") + R"(, "totalSize": 0},
        "downloads": {"client": {)" + ref(server, game, "/client.jar") + R"(}},
        "libraries": [],
        "arguments": {"jvm": ["-cp", "${classpath}"], "game": ["--gameDir", "${game_directory}"]}})";
    server.route("GET", "/mc/game/version_manifest_v2.json",
                 Reply::json(R"({"latest":{"release":"1.20.1","snapshot":"1.20.1"},"versions":[{"id":"1.20.1",
                     "type":"release","url":")" + server.url("/versions/1.20.1.json") + R"(","sha1":"x"}]})"));
    server.route("GET", "/versions/1.20.1.json", Reply::json(version));
    server.route("GET", "/client.jar", Reply{.body = game});
    server.route("GET", "/indexes/5.json", Reply::json(index));
    // The library has a Maven name and a repository root instead of a full address.
    // tw.test:fabriclib:1.0 under /maven/ works out to tw/test/fabriclib/1.0/fabriclib-1.0.jar,
    // the path routed last, so name and route must change together.
    server.route("GET", "/v2/versions/loader/1.20.1/0.15.0/profile/json",
                 Reply::json(R"({"id":"fabric-loader-0.15.0-1.20.1","mainClass":"TestGame",
                     "libraries":[{"name":"tw.test:fabriclib:1.0","url":")" + server.url("/maven/") + R"(",
                                   "sha1":")" + digest::sha1_hex(lib) + R"("}],
                     "arguments":{"game":["--fabric-marker"],"jvm":[]}})"));
    server.route("GET", "/maven/tw/test/fabriclib/1.0/fabriclib-1.0.jar", Reply{.body = lib});
}

struct PackFile {
    // Goes into the pack index unchanged, so a test can put a path with "../" here.
    std::string path;
    std::string content;
    std::string sha1 = "";  // empty: the content's own
};

// Serves project `slug` with one version whose primary .mrpack holds an index of `files`
// (served under /cdn/<slug>/<n>) and the `overrides` entries.
void serve_pack(FixtureServer& server, const std::string& slug, const std::vector<PackFile>& files,
                const std::vector<std::pair<std::string, std::string>>& overrides) {
    // Starts as an explicit array so that a pack without files is written as [] and not as null.
    Json entries = Json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The number is the file's position in the list, which lets a test replace one download by
        // its address, such as /cdn/held/0.
        const std::string path = "/cdn/" + slug + "/" + std::to_string(i);
        server.route("GET", path, Reply{.body = files[i].content});
        entries.push_back({{"path", files[i].path},
                           {"downloads", {server.url(path)}},
                           {"fileSize", files[i].content.size()},
                           {"hashes", {{"sha1", files[i].sha1.empty() ? digest::sha1_hex(files[i].content) : files[i].sha1}}},
                           {"env", {{"client", "required"}, {"server", "required"}}}});
    }
    // The dependency versions are the ones serve_game_and_fabric answers for. A test that launches
    // the pack must call that too; one that just installs need not.
    const Json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"},
                        {"name", "E2E " + slug}, {"summary", "a pack for the end-to-end test"},
                        {"files", entries},
                        {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}}}};
    std::vector<std::pair<std::string, std::string>> zip_entries{{"modrinth.index.json", index.dump(2)}};
    // Override names are copied as they stand, so callers supply the "overrides/" prefix
    // themselves.
    zip_entries.insert(zip_entries.end(), overrides.begin(), overrides.end());
    // Has to be complete before the version list is built, since the list carries the archive's
    // size and digest.
    const std::string archive = stored_zip(zip_entries);
    server.route("GET", "/cdn/" + slug + ".mrpack", Reply{.body = archive});
    const Json versions = Json::array({{{"id", "ver-" + slug}, {"name", slug + " 1.0"}, {"version_number", "1.0"},
                                        {"loaders", {"fabric"}}, {"game_versions", {"1.20.1"}},
                                        {"files", {{{"url", server.url("/cdn/" + slug + ".mrpack")},
                                                    {"filename", slug + ".mrpack"}, {"primary", true},
                                                    {"size", archive.size()},
                                                    {"hashes", {{"sha1", digest::sha1_hex(archive)}}}}}}}});
    server.route("GET", "/v2/project/" + slug + "/version", Reply::json(versions.dump()));
    // The title matches the name in the pack index, and the tests look for the instance folder
    // under it: slug "upd" gives "E2E upd (upd)".
    server.route("GET", "/v2/project/" + slug, Reply::json(Json{{"title", "E2E " + slug}, {"slug", slug}}.dump()));
}

LaunchSettings settings_for(const Sandbox& sandbox, FixtureServer& server) {
    // The folder must exist before the launcher starts, because TMPDIR is pointed at it. Having
    // its own temporary folder lets a test check that no archive is left behind.
    fs::create_directories(sandbox.root() / "tmp");
    // The mod platform and the Fabric service share the /v2 prefix without clashing: one is asked
    // under /v2/project, the other under /v2/versions/loader.
    return {.endpoints = {{"MODRINTH_API", server.url("/v2")},
                          {"VERSION_MANIFEST", server.base_url()},
                          {"ASSETS", server.base_url()},
                          {"FABRIC_META", server.url("/v2")}},
            .env = {{"TMPDIR", (sandbox.root() / "tmp").string()}}};
}

// Subscribes the page to every event it watches; they land in window.__e2e in arrival order.
const char* kSubscribe =
    "return (async () => {"
    "  window.__e2e = [];"
    "  for (const name of ['install:progress', 'launch:line', 'launch:lifecycle'])"
    "    await window.__TARNWICK__.listen(name, m => window.__e2e.push([m.event, m.payload]));"
    "  return true;"
    "})();";

// Every file below `root`, relative names.
std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> out;
    // Iterating a missing folder would throw; here it counts as having no files.
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
    std::sort(out.begin(), out.end());
    return out;
}

// Covers the whole path from install to a running game. The page subscribes first, then the reply,
// the files on disk and the collected events are checked, and last the instance is launched and
// its output read from the same event list.
TEST(EndToEndModpack, the_page_installs_a_fabric_pack_and_launches_it_with_the_stand_in_game) {
    // Declared before the launcher so that it is destroyed after it and still answers while the
    // launcher shuts down.
    FixtureServer server;
    serve_game_and_fabric(server);
    serve_pack(server, "fabric-pack", {{.path = "mods/fabric-api.jar", .content = std::string(300000, 'm')}},
               {{"overrides/game-control.txt", "out hello from the pack\nexit 0\n"},
                {"overrides/config/a.toml", "a = 1\n"}});
    Sandbox sandbox;
    auto started = Launcher::start(sandbox, settings_for(sandbox, server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    // Must come before the install, or the early phases would pass with nobody listening.
    ASSERT_TRUE(launcher.page(kSubscribe).ok());

    PageCall installed = page_invoke(launcher, "install_modpack", {{"slug", "fabric-pack"}, {"jobId", "fabric-pack.1"}});
    ASSERT_TRUE(installed.ok) << installed.error;
    const fs::path instance = sandbox.instances() / "E2E fabric-pack (fabric-pack)";
    // Compared as text, so key order and spacing count too. sizeBytes is the mod plus both
    // overrides, 300000 + 31 + 6 = 300037; the launcher's own records are not in it.
    EXPECT_EQ(installed.json, R"({"jobId":"fabric-pack.1","instancePath":)" + Json(instance.string()).dump() +
                                  R"(,"packName":"E2E fabric-pack","modsInstalled":1,"overridesExtracted":2,)"
                                  R"("loader":"fabric 0.15.0","minecraftVersion":"1.20.1",)"
                                  R"("sizeBytes":)" +
                                  std::to_string(300000 + std::string("out hello from the pack\nexit 0\n").size() +
                                                 std::string("a = 1\n").size()) +
                                  R"(,"keptAside":0,"backupPath":null})");
    // The full listing is compared, so a stray file fails the test as surely as a missing one.
    // Overrides lose their prefix: overrides/config/a.toml lands at config/a.toml.
    EXPECT_EQ(files_below(instance),
              (std::vector<std::string>{".tarnwick/game.lock", ".tarnwick/modrinth.index.json",
                                        ".tarnwick/overrides.json", ".tarnwick/owner.json", ".tarnwick/pack-paths.json",
                                        ".tarnwick/pack.modrinth.index.json",
                                        "config/a.toml", "game-control.txt", "mods/fabric-api.jar",
                                        "tarnwick-pack.json"}));
    EXPECT_TRUE(files_below(sandbox.root() / "tmp").empty()) << "the archive is gone after the install";

    // The job's events, in order, keyed by its id; "done" arrives before or after the reply.
    ASSERT_TRUE(launcher.wait_for("return window.__e2e.some(([n, p]) => p.phase === 'done');").ok());
    auto seen = launcher.page("return window.__e2e.filter(([n]) => n === 'install:progress').map(([n, p]) => p);");
    ASSERT_TRUE(seen.ok()) << seen.error();
    std::vector<std::string> phases;
    for (const Json& p : *seen) {
        EXPECT_EQ(p["jobId"], "fabric-pack.1");
        // Drops a phase just when it repeats the one before, as a phase may report progress many
        // times. A phase that came back later would be listed again and fail the comparison.
        if (phases.empty() || phases.back() != p["phase"]) phases.push_back(p["phase"]);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"resolving", "downloadingMrpack", "downloadingFiles",
                                                "extractingOverrides", "done"}));
    // Turned into text inside the page, so the payload's own key order survives the trip back to
    // the test.
    auto file_events = launcher.page(
        "return window.__e2e.filter(([n, p]) => p.phase === 'downloadingFiles').map(([n, p]) => JSON.stringify(p));");
    ASSERT_TRUE(file_events.ok() && !file_events->empty());
    EXPECT_EQ(file_events->back(),
              R"({"jobId":"fabric-pack.1","phase":"downloadingFiles","current":1,"total":1,"file_name":"mods/fabric-api.jar","progress":1})")
        << "the page sees the shape and key order of the payload";

    // The installed instance launches: Fabric's profile, then the game reads the override.
    const Json options = {{"sessionId", "fabric-pack.2"}, {"instancePath", instance.string()}, {"ramMb", 512},
                          {"javaPath", "/usr/bin/java"}, {"username", "Player"}};
    PageCall launched = page_invoke(launcher, "launch_instance", {{"options", options}});
    ASSERT_TRUE(launched.ok) << launched.error;
    // Waits for both the exit and the printed line, as they are separate events and no order
    // between them is assumed. On failure the last 30 events are shown.
    ASSERT_TRUE(launcher
                    .wait_for("return window.__e2e.some(([n, p]) => n === 'launch:lifecycle' && p.status === 'exited')"
                              " && window.__e2e.some(([n, p]) => p.line === 'hello from the pack');",
                              std::chrono::seconds(120))
                    .ok())
        << launcher.page("return JSON.stringify(window.__e2e.slice(-30));")->dump();
    auto lines = launcher.page(
        "return window.__e2e.filter(([n, p]) => n === 'launch:line').map(([n, p]) => p.line);");
    ASSERT_TRUE(lines.ok());
    const auto has = [&](const std::string& line) {
        // Matches a whole output line, not a part of one.
        return std::find(lines->begin(), lines->end(), Json(line)) != lines->end();
    };
    // The marker argument appears in the Fabric profile and not in the game's version document, so
    // seeing it shows that the profile was applied.
    EXPECT_TRUE(has("ARG --fabric-marker")) << lines->dump();
    EXPECT_TRUE(has("CWD " + instance.string())) << lines->dump();
    EXPECT_TRUE(has("LIB hello from the library")) << lines->dump();
}

// Installs a pack, edits one of its configs as a user would, then installs the slug again with
// other contents. The edit must fall between the two installs, since it is the difference from the
// first installed text that makes it the user's.
TEST(EndToEndModpack, the_next_version_of_a_pack_keeps_the_users_change_aside_and_drops_the_old_mod) {
    FixtureServer server;
    serve_pack(server, "upd", {{.path = "mods/old.jar", .content = "old mod"}}, {{"overrides/config/ui.json", "a = 1\n"}});
    Sandbox sandbox;
    auto started = Launcher::start(sandbox, settings_for(sandbox, server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;

    PageCall first = page_invoke(launcher, "install_modpack", {{"slug", "upd"}, {"jobId", "upd.1"}});
    ASSERT_TRUE(first.ok) << first.error;
    const fs::path instance = sandbox.instances() / "E2E upd (upd)";
    ASSERT_EQ(slurp(instance / "config/ui.json"), "a = 1\n");
    write_file(instance / "config/ui.json", "a = 42 # mine\n");

    // Registers the same addresses again with new contents. The version id and number remain
    // ver-upd and 1.0; what changes is the archive, with its size and digest, and the files it
    // lists.
    serve_pack(server, "upd", {{.path = "mods/new.jar", .content = "new mod"}}, {{"overrides/config/ui.json", "a = 2\n"}});
    PageCall second = page_invoke(launcher, "install_modpack", {{"slug", "upd"}, {"jobId", "upd.2"}});
    ASSERT_TRUE(second.ok) << second.error;
    // The path is searched for in its JSON-quoted form, as the reply holds it. Finding it shows
    // that the pack was updated in place and not put in a second folder.
    EXPECT_NE(second.json.find(Json(instance.string()).dump()), std::string::npos) << second.json;

    EXPECT_EQ(slurp(instance / "config/ui.json"), "a = 2\n");
    EXPECT_FALSE(fs::exists(instance / "mods/old.jar")) << "the mod the new version dropped is gone";
    EXPECT_EQ(slurp(instance / "mods/new.jar"), "new mod");
    std::vector<std::string> backups;
    // The copy lies in a subfolder whose name the test does not assume, so it is found by its
    // ending.
    for (const auto& name : files_below(instance / ".tarnwick/backup"))
        if (name.ends_with("/config/ui.json")) backups.push_back(name);
    // Fatal, because the lines below use the first element.
    ASSERT_EQ(backups.size(), 1u) << "one copy of the changed config";
    EXPECT_EQ(slurp(instance / ".tarnwick/backup" / backups[0]), "a = 42 # mine\n");
    // The reply tells the page where the copy went.
    const auto reply = Json::parse(second.json);
    EXPECT_EQ(reply["keptAside"], 1);
    // backupPath names the folder of this one update, and the copy keeps its relative path beneath
    // it.
    EXPECT_EQ(fs::path(reply["backupPath"].get<std::string>()) / "config/ui.json",
              instance / ".tarnwick/backup" / backups[0]);
}

// The three packs share one launcher, so events of all the jobs end up in one list and have to be
// told apart by jobId.
TEST(EndToEndModpack, hostile_and_damaged_packs_fail_from_the_page_and_a_cancel_ends_a_held_download) {
    FixtureServer server;
    serve_pack(server, "hostile", {{.path = "../../../escape.jar", .content = "x"}}, {});
    // Forty letters make a well-formed digest that does not match, so the failure has to come from
    // comparing the downloaded bytes.
    serve_pack(server, "damaged", {{.path = "mods/a.jar", .content = "true bytes", .sha1 = std::string(40, 'a')}}, {});
    serve_pack(server, "held", {{.path = "mods/big.jar", .content = std::string(400000, 'h')}}, {});
    test::Gate gate;
    // Takes over the address serve_pack has just registered, so it must come after it. The reply
    // stops after 100000 of 400000 bytes until the gate opens. The full body still matches the
    // index, so nothing but the cancel gives this job a reason to fail.
    server.route("GET", "/cdn/held/0",
                 Reply{.body = std::string(400000, 'h'), .stall_after = 100000, .stall_gate = gate});
    Sandbox sandbox;
    auto started = Launcher::start(sandbox, settings_for(sandbox, server));
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.page(kSubscribe).ok());

    PageCall hostile = page_invoke(launcher, "install_modpack", {{"slug", "hostile"}, {"jobId", "hostile.1"}});
    EXPECT_FALSE(hostile.ok);
    // The page gets a plain string as the rejection, not an error object.
    EXPECT_EQ(hostile.error_type, "string");
    EXPECT_EQ(hostile.error, "Refusing unsafe path component in pack: ../../../escape.jar");

    PageCall damaged = page_invoke(launcher, "install_modpack", {{"slug", "damaged"}, {"jobId", "damaged.1"}});
    EXPECT_FALSE(damaged.ok);
    const fs::path damaged_dir = sandbox.instances() / "E2E damaged (damaged)";
    EXPECT_EQ(damaged.error, "sha1 mismatch for " + (damaged_dir / "mods/a.jar").string() + ": expected " +
                                 std::string(40, 'a') + " got " + digest::sha1_hex("true bytes"));

    // Nothing of the packs written: the hostile pack is refused before its folder is made,
    // the damaged one's folder holds only the records that keep it its pack's for a retry,
    // the failed jobs removed their archives from the temporary folder, and the escape
    // landed nowhere.
    EXPECT_EQ(files_below(sandbox.instances()),
              (std::vector<std::string>{"E2E damaged (damaged)/.tarnwick/game.lock",
                                        "E2E damaged (damaged)/.tarnwick/owner.json",
                                        "E2E damaged (damaged)/.tarnwick/pack-paths.json"}));
    EXPECT_TRUE(fs::is_directory(damaged_dir));
    EXPECT_EQ(files_below(sandbox.root() / "tmp"), std::vector<std::string>{});
    for (const fs::path& folder : {sandbox.root(), sandbox.data(), sandbox.launcher_data()})
        EXPECT_FALSE(fs::exists(folder / "escape.jar")) << folder;

    // A cancel while the pack file's download hangs: the job ends as "cancelled".
    ASSERT_TRUE(launcher
                    .page("window.__held = window.__TARNWICK__.invoke('install_modpack', {slug: 'held', jobId: 'held.1'})"
                          "  .then(r => ({ok: true, r}), e => ({ok: false, e: String(e)})); return true;")
                    .ok());
    // Cancelling before this phase would test an earlier step, not a hanging download. The jobId
    // check matters because the damaged pack's events are in the same list.
    ASSERT_TRUE(launcher.wait_for("return window.__e2e.some(([n, p]) => p.jobId === 'held.1' && p.phase === 'downloadingFiles');").ok());
    PageCall cancel = page_invoke(launcher, "cancel_install", {{"jobId", "held.1"}});
    ASSERT_TRUE(cancel.ok) << cancel.error;
    EXPECT_EQ(cancel.json, "null");
    EXPECT_FALSE(gate.released()) << "the cancel answered while the download still hung";
    // Opened after the check above, so the cancel's reply cannot be owed to the download having
    // finished.
    gate.release();
    // The install was started without waiting, and its promise parked in the page, so that the
    // cancel could be sent meanwhile. Its handlers turn a rejection into a value, so awaiting it
    // does not throw.
    auto outcome = launcher.page("return await window.__held;");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, (Json{{"ok", false}, {"e", "cancelled"}}));
    // The event and the rejected promise reach the page separately, so the event is waited for as
    // well.
    ASSERT_TRUE(launcher.wait_for("return window.__e2e.some(([n, p]) => p.jobId === 'held.1' && p.phase === 'cancelled');").ok());
    // The last phase is taken to show that no progress followed the cancel.
    auto last = launcher.page("return window.__e2e.filter(([n, p]) => p.jobId === 'held.1').map(([n, p]) => p.phase).pop();");
    EXPECT_EQ(*last, "cancelled");
    EXPECT_FALSE(fs::exists(sandbox.instances() / "E2E held (held)" / "mods" / "big.jar"));
}

}  // namespace
}  // namespace tw::e2e
