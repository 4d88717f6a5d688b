/*
 * Runs ensure_vanilla end to end against a local HTTP fixture server and checks four results: the
 * returned Resolved, the files on disk, the requests the server saw and the progress events. A
 * test edits the fixture game's documents, calls serve(), and then installs through a Rig, which
 * ties a fresh cache folder to that server. Routes are overridden and cached files damaged after
 * serve(), often between two installs into the same cache. The failure tests work from tables of
 * cases and build a new Rig for each case, so no state passes from one to the next.
 */
#include "mc_install/vanilla.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>
#include <thread>

#include "mc_install/game_fixture.h"
#include "mc_install/progress.h"
#include "support/temp_dir.h"
#include "platform/digest/sha1.h"

namespace tw::mc_install {
namespace {

namespace fsys = std::filesystem;
using test::GameFixture;

// Holds the four values that differ between events. The session id is left out because events_of
// checks it, and the defaulted equality lets a test compare whole event lists at once.
struct Ev {
    std::string phase;
    std::uint64_t current;
    std::uint64_t total;
    std::string detail;
    bool operator==(const Ev&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints readable events instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Ev& e) {
    return out << "(" << e.phase << ", " << e.current << ", " << e.total << ", " << e.detail << ")";
}

// Converts the recorded events and, on the way, checks the name, keys and session of each one, so
// every test that reads events through here also checks the payload format.
std::vector<Ev> events_of(const RecordingEventSink& sink, const std::string& session) {
    std::vector<Ev> out;
    for (const auto& event : sink.events()) {
        EXPECT_EQ(event.name, "launch:install");
        // Keys are collected in the payload's own order, so the comparison below fails on a
        // reordered key as well as on an absent or extra one.
        std::vector<std::string> keys;
        for (const auto& item : event.payload.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"sessionId", "phase", "current", "total", "detail"}));
        EXPECT_EQ(event.payload["sessionId"], session);
        out.push_back({event.payload["phase"], event.payload["current"], event.payload["total"],
                       event.payload["detail"]});
    }
    return out;
}

// Every file under `root` (relative paths), so a test can see all that was written.
std::set<std::string> tree(const fsys::path& root) {
    std::set<std::string> out;
    // A cache that was never created counts as empty; the directory iterator would throw on a path
    // that does not exist.
    if (!fsys::exists(root))
        return out;
    for (const auto& entry : fsys::recursive_directory_iterator(root)) {
        // Folders are skipped, so an empty folder does not show up in the result and needs its own
        // check.
        if (entry.is_regular_file())
            out.insert(fsys::relative(entry.path(), root).string());
    }
    return out;
}

// One fresh cache folder, one fixture server and the game it serves.
struct Rig {
    Rig() : game(server, scratch.path()) {}

    // Builds a new HTTP client on each call, so installs running in parallel do not share one
    // through their options.
    VanillaOptions options() const {
        auto client = http::Client::create({.timeout = std::chrono::seconds(10)});
        EXPECT_TRUE(client.ok());
        return VanillaOptions{.cache_root = cache(),
                              .manifest_base = server.base_url(),
                              .assets_base = server.url("/assets"),
                              .client = std::move(client).value()};
    }

    // The session id is fixed here, and tests that read the events must pass the same text to
    // events_of.
    Result<Resolved> install(RecordingEventSink& sink, std::string_view version = GameFixture::kId) const {
        return ensure_vanilla(sink, "pack.1700000000000", version, options());
    }

    // The Rig names this folder but does not create it. Its absence after a failed install
    // therefore proves that nothing was written, not even a folder.
    fsys::path cache() const { return root.path() / "minecraft-cache"; }
    fsys::path version_dir() const { return cache() / "versions" / "1.0"; }
    fsys::path lib(const char* rel) const { return cache() / "libraries" / rel; }

    // Members are built in declaration order, and game takes both server and scratch in its
    // constructor, so it has to stay last. Destruction runs in reverse: the game goes first and
    // the folders go after the server.
    test::TempDir root;
    test::TempDir scratch;
    test::FixtureServer server;
    GameFixture game;
};

// GoogleTest creates a new fixture object for each TEST_F, so each test gets its own folders,
// server and game. Protected inheritance lets test bodies use the Rig members by their bare names.
class Vanilla : public ::testing::Test, protected Rig {};

TEST_F(Vanilla, a_first_install_fetches_everything_and_returns_what_the_launch_needs) {
    game.serve();
    RecordingEventSink sink;
    auto resolved = install(sink);
    ASSERT_TRUE(resolved.ok()) << resolved.error();

    EXPECT_EQ(resolved->version.id, "1.0");
    EXPECT_EQ(resolved->version.main_class, "net.minecraft.client.Main");
    EXPECT_EQ(resolved->client_jar, version_dir() / "1.0.jar");
    EXPECT_EQ(resolved->classpath,
              (std::vector<fsys::path>{lib(GameFixture::kPlainPath), lib(GameFixture::kNoPathPath),
                                       version_dir() / "1.0.jar"}))
        << "non-native libraries in document order, then the client jar";
    EXPECT_EQ(resolved->native_jars, std::vector<fsys::path>{lib(GameFixture::kNativePath)});
    EXPECT_EQ(resolved->natives_dir, version_dir() / "natives");
    EXPECT_EQ(resolved->assets_dir, cache() / "assets");
    EXPECT_EQ(resolved->asset_index_id, "legacy") << "the \"assets\" value, not assetIndex.id";
    EXPECT_FALSE(resolved->main_class_override.has_value());
    EXPECT_TRUE(resolved->extra_jvm_args.empty());
    EXPECT_TRUE(resolved->extra_game_args.empty());

    // Files on disk.
    EXPECT_EQ(test::read_bytes(version_dir() / "1.0.jar"), game.client_jar);
    EXPECT_EQ(test::read_bytes(version_dir() / "1.0.json"), game.version_text())
        << "the version JSON is stored as fetched";
    EXPECT_EQ(test::read_bytes(lib(GameFixture::kPlainPath)), game.files.at("/lib/plain.jar"));
    EXPECT_EQ(test::read_bytes(lib(GameFixture::kNoPathPath)), game.files.at("/lib/nopath.jar"));
    EXPECT_EQ(test::read_bytes(version_dir() / "natives" / "liblwjgl.so"), "lwjgl native");
    EXPECT_EQ(test::read_bytes(version_dir() / "natives" / "libopenal.so"), "openal native");
    EXPECT_EQ(test::read_bytes(cache() / "assets" / "indexes" / "legacy.json"),
              game.files.at("/indexes/idx-5.json"));
    std::set<std::string> expected_tree = {
        "versions/1.0/1.0.json", "versions/1.0/1.0.jar", "versions/1.0/natives/liblwjgl.so",
        "versions/1.0/natives/libopenal.so", std::string("libraries/") + GameFixture::kPlainPath,
        std::string("libraries/") + GameFixture::kNoPathPath,
        std::string("libraries/") + GameFixture::kNativePath, "assets/indexes/legacy.json"};
    // Objects are stored by content: the folder is the first two characters of the hash and the
    // file name is the whole hash.
    for (const auto& [hash, body] : game.asset_bodies) {
        expected_tree.insert("assets/objects/" + hash.substr(0, 2) + "/" + hash);
        EXPECT_EQ(test::read_bytes(cache() / "assets" / "objects" / hash.substr(0, 2) / hash), body);
    }
    // Comparing the full set catches surplus files, such as a leftover download, which the single
    // reads above would not notice.
    EXPECT_EQ(tree(cache()), expected_tree) << "exactly these files, and no temporary ones";

    // Requests: everything once, never the rules-excluded library or the duplicate entry.
    auto paths = game.requested_paths();
    ASSERT_GE(paths.size(), 7u);
    // The first seven requests have a fixed order: manifest, version JSON, client jar, three
    // libraries, asset index. Asset requests come after them in an order this test does not
    // prescribe, so those are checked only by count and prefix.
    std::vector<std::string> head(paths.begin(), paths.begin() + 7);
    EXPECT_EQ(head, (std::vector<std::string>{"/mc/game/version_manifest_v2.json", "/v/1.0.json",
                                              "/client.jar", "/lib/plain.jar", "/lib/nopath.jar",
                                              "/lib/natives.jar", "/indexes/idx-5.json"}));
    // asset_bodies is keyed by hash, so this expects one request for each distinct object.
    EXPECT_EQ(paths.size(), 7u + game.asset_bodies.size());
    for (std::size_t i = 7; i < paths.size(); ++i)
        EXPECT_TRUE(paths[i].starts_with("/assets/")) << paths[i];

    // Events, in order.
    auto events = events_of(sink, "pack.1700000000000");
    ASSERT_EQ(events.size(), 11u);
    std::vector<Ev> fixed(events.begin(), events.begin() + 10);
    // With 30 assets, the counter is reported at 25 and again at 30. Which asset is named at those
    // points is not fixed, so both details are copied from the result here and checked against the
    // index below.
    EXPECT_EQ(fixed, (std::vector<Ev>{
                         {"manifest", 0, 1, "Fetching version manifest"},
                         {"client", 0, 1, "Downloading Minecraft client"},
                         {"client", 1, 1, "Client cached"},
                         {"libraries", 0, 3, GameFixture::kPlainPath},
                         {"libraries", 1, 3, GameFixture::kNoPathPath},
                         {"libraries", 2, 3, GameFixture::kNativePath},
                         {"libraries", 3, 3, "Libraries ready"},
                         {"assets", 0, 1, "Reading asset index"},
                         {"assets", 25, 30, events[8].detail},
                         {"assets", 30, 30, events[9].detail},
                     }));
    // The closing event repeats 30 of 30 with its own text, which makes eleven events: one for the
    // manifest, two for the client, four for libraries and four for assets.
    EXPECT_EQ(events[10], (Ev{"assets", 30, 30, "Assets ready"}));
    for (int i : {8, 9})
        EXPECT_TRUE(game.asset_index["objects"].contains(events[i].detail))
            << "asset events name an asset: " << events[i].detail;
    EXPECT_NE(events[8].detail, events[9].detail);
}

TEST_F(Vanilla, a_second_install_asks_only_for_the_manifest_and_gives_the_same_result) {
    game.serve();
    RecordingEventSink first_sink;
    auto first = install(first_sink);
    ASSERT_TRUE(first.ok()) << first.error();
    // The server's request log keeps growing across installs; this count marks where the second
    // install begins.
    const auto before = server.request_count();

    RecordingEventSink second_sink;
    auto second = install(second_sink);
    ASSERT_TRUE(second.ok()) << second.error();
    auto paths = game.requested_paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end()),
              std::vector<std::string>{"/mc/game/version_manifest_v2.json"});
    EXPECT_EQ(*second, *first);
    // Cached files are reported like downloaded ones, so the number of events does not depend on
    // how much was fetched.
    EXPECT_EQ(events_of(second_sink, "pack.1700000000000").size(), 11u);
}

TEST_F(Vanilla, a_damaged_library_is_fetched_again_while_a_damaged_asset_object_is_trusted) {
    game.serve();
    RecordingEventSink sink;
    ASSERT_TRUE(install(sink).ok());
    const auto plain = lib(GameFixture::kPlainPath);
    // The temporary stream closes at the end of the statement, so the shortened file is on disk
    // before the next install reads it.
    std::ofstream(plain, std::ios::binary | std::ios::trunc) << "plain lib";  // cut short
    const auto& [hash, body] = *game.asset_bodies.begin();
    const auto object = cache() / "assets" / "objects" / hash.substr(0, 2) / hash;
    std::ofstream(object, std::ios::binary | std::ios::trunc) << "x";
    // Unlike the two files above, this one is not a download but is unpacked from the natives jar,
    // so it can be restored without a request.
    std::ofstream(version_dir() / "natives" / "liblwjgl.so", std::ios::trunc) << "stale";
    const auto before = server.request_count();

    auto again = install(sink);
    ASSERT_TRUE(again.ok()) << again.error();
    auto paths = game.requested_paths();
    // Just two requests: the object is present and so not asked for, and the natives come from the
    // jar that is already cached.
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end()),
              (std::vector<std::string>{"/mc/game/version_manifest_v2.json", "/lib/plain.jar"}));
    EXPECT_EQ(test::read_bytes(plain), game.files.at("/lib/plain.jar"));
    EXPECT_EQ(test::read_bytes(object), "x") << "asset objects are trusted by presence";
    EXPECT_EQ(test::read_bytes(version_dir() / "natives" / "liblwjgl.so"), "lwjgl native")
        << "natives are extracted again on every install";
}

TEST_F(Vanilla, missing_asset_objects_are_fetched_into_their_folders_around_the_ones_present_and_a_bad_body_is_refused) {
    game.serve();
    RecordingEventSink sink;
    ASSERT_TRUE(install(sink).ok());
    // Take away one whole object folder, one object of another folder, and make a third
    // object's body wrong on the server.
    auto it = game.asset_bodies.begin();
    // Copies the pair and moves the iterator past it, so the search below starts with the next
    // object.
    const auto [gone_hash, gone_body] = *it++;
    const auto objects = cache() / "assets" / "objects";
    fsys::remove_all(objects / gone_hash.substr(0, 2));
    std::string lone_hash;
    // The second object must lie in another folder. That covers two situations in one install: a
    // folder that has to be created again, and an existing folder that lacks one file.
    for (; it != game.asset_bodies.end(); ++it)
        if (it->first.substr(0, 2) != gone_hash.substr(0, 2)) {
            lone_hash = it->first;
            break;
        }
    // Fails here if all hashes happen to share their first two characters, since the second
    // situation could then not be set up.
    ASSERT_FALSE(lone_hash.empty());
    fsys::remove(objects / lone_hash.substr(0, 2) / lone_hash);

    auto again = install(sink);
    ASSERT_TRUE(again.ok()) << again.error();
    for (const auto& [hash, body] : game.asset_bodies)
        EXPECT_EQ(test::read_bytes(objects / hash.substr(0, 2) / hash), body) << "every object in place: " << hash;

    // The previous install put this object back. It has to go again, because an object that is
    // present is not requested and the changed reply would never be read.
    fsys::remove(objects / lone_hash.substr(0, 2) / lone_hash);
    server.route("GET", "/assets/" + lone_hash.substr(0, 2) + "/" + lone_hash, test::Reply{.body = "tampered"});
    auto refused = install(sink);
    ASSERT_FALSE(refused.ok());
    // Only the start is compared; the mismatch text continues with the digests.
    EXPECT_TRUE(refused.error().starts_with("sha1 mismatch for " + (objects / lone_hash.substr(0, 2) / lone_hash).string()))
        << refused.error();
    EXPECT_FALSE(fsys::exists(objects / lone_hash.substr(0, 2) / lone_hash)) << "a wrong body never takes the name";
    // Searches from the root rather than the cache, so a temporary file placed beside the cache
    // would be found too.
    for (const auto& file : tree(root.path()))
        EXPECT_EQ(file.find(".part"), std::string::npos) << "temporary file left: " << file;
}

TEST_F(Vanilla, an_asset_object_that_cannot_be_written_fails_with_its_write_error_and_leaves_only_whole_objects) {
    // One object far larger than the others; a file-size limit lets every other file of the
    // install through (root ignores folder permissions, so the limit makes the write fail).
    const std::string big(200'000, 'B');
    const std::string big_hash = digest::sha1_hex(big);
    // The index entry and the served body must both be added before serve(), and the key must be
    // the real SHA-1 of the body, or the first install would already fail.
    game.asset_index["objects"]["minecraft/music/big.ogg"] = {{"hash", big_hash}, {"size", big.size()}};
    game.asset_bodies[big_hash] = big;
    game.serve();
    RecordingEventSink sink;
    // The first install runs without a limit and fills the cache. With the objects then removed,
    // the limited install has only those objects and the small extracted natives left to write.
    ASSERT_TRUE(install(sink).ok());
    const auto objects = cache() / "assets" / "objects";
    for (const auto& [hash, body] : game.asset_bodies)
        fsys::remove(objects / hash.substr(0, 2) / hash);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead, and that error is what the test needs.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // The limit of 150,000 bytes lies below the 200,000 of the big object. Only the soft limit is
    // lowered; an unprivileged process could not raise the hard limit again.
    rlimit small{.rlim_cur = 150'000, .rlim_max = old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto limited = install(sink);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and signal handling apply to the whole process, so both are restored before the first
    // assertion. An ASSERT that returned earlier would leave later tests running under the limit.
    std::signal(SIGXFSZ, previous);

    const auto big_file = objects / big_hash.substr(0, 2) / big_hash;
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error(), "write " + big_file.string() + ": File too large (os error 27)");
    EXPECT_FALSE(fsys::exists(big_file));
    // How many other objects were written before the failure is not fixed, so each may be absent,
    // but one that exists must be complete.
    for (const auto& [hash, body] : game.asset_bodies) {
        const auto file = objects / hash.substr(0, 2) / hash;
        if (fsys::exists(file)) {
            EXPECT_EQ(test::read_bytes(file), body) << "an object under its name is whole: " << hash;
        }
    }
    for (const auto& file : tree(root.path()))
        EXPECT_EQ(file.find(".part"), std::string::npos) << "temporary file left: " << file;

    // With the limit lifted, a plain retry into the same cache fills in what the failed install
    // left out.
    auto again = install(sink);
    ASSERT_TRUE(again.ok()) << again.error();
    for (const auto& [hash, body] : game.asset_bodies)
        EXPECT_EQ(test::read_bytes(objects / hash.substr(0, 2) / hash), body) << hash;
}

TEST_F(Vanilla, an_asset_folder_blocked_by_a_file_fails_naming_the_step) {
    game.serve();
    const auto& hash = game.asset_bodies.begin()->first;
    // An ordinary file takes the name of the two-character folder that the first object needs, so
    // creating that folder must fail.
    const auto blocked = cache() / "assets" / "objects" / hash.substr(0, 2);
    fsys::create_directories(blocked.parent_path());
    std::ofstream(blocked) << "not a folder";
    RecordingEventSink sink;
    auto result = install(sink);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("mkdir asset: ")) << result.error();
    EXPECT_EQ(test::read_bytes(blocked), "not a folder") << "what was there stays";
}

TEST_F(Vanilla, a_fetched_version_json_with_bad_bytes_is_decoded_lossily_and_stored_as_valid_utf8) {
    // TYPE is only a marker. The bad bytes go in after the document has become text, because the
    // JSON library refuses to serialise a string that is not valid UTF-8.
    game.version["type"] = "rel-TYPE";
    game.rewrite_version = [](std::string text) {
        return text.replace(text.find("TYPE"), 4, "\xff\xfe");
    };
    game.serve();
    RecordingEventSink sink;
    auto first = install(sink);
    ASSERT_TRUE(first.ok()) << first.error();
    // Each of the two bad bytes gives its own replacement character, so "\xff\xfe" becomes two of
    // them, not one.
    EXPECT_EQ(first->version.type, "rel-\xEF\xBF\xBD\xEF\xBF\xBD");
    std::string stored = test::read_bytes(version_dir() / "1.0.json");
    EXPECT_EQ(stored.find('\xff'), std::string::npos);
    // This install reads the stored file, not a reply. A cached copy that is not UTF-8 is an
    // error, so storing the raw bytes would make every later install fail.
    auto second = install(sink);
    ASSERT_TRUE(second.ok()) << "the stored copy reads back: " << second.error();
    EXPECT_EQ(second->version, first->version);
}

TEST(VanillaFailures, each_failure_names_its_step_and_writes_nothing_it_should_not) {
    using Expect = std::function<std::string(const Rig&)>;
    // One failure: before_serve edits the game's documents, after_serve replaces routes or stops
    // the server, and check looks at the disk or the request count once the install has failed.
    struct Case {
        const char* reason;
        std::function<void(GameFixture&)> before_serve;
        std::function<void(GameFixture&)> after_serve;
        std::string version;
        Expect expected;  // the whole text; a text ending in "*" is a prefix
        std::function<void(const Rig&)> check;
    };
    auto exact = [](std::string text) -> Expect { return [text](const Rig&) { return text; }; };
    // Appends the "*" that the loop below reads as "compare only the beginning", for messages
    // whose ending is not fixed.
    auto starts = [](std::string text) -> Expect { return [text](const Rig&) { return text + "*"; }; };
    auto none = [](GameFixture&) {};
    auto nothing = [](const Rig&) {};
    const std::string id = GameFixture::kId;
    const std::vector<Case> cases = {
        {"the manifest service answers 500", none,
         [](GameFixture& g) {
             // Has to run after serve(), which sets up the normal routes that this reply replaces.
             g.server.route("GET", "/mc/game/version_manifest_v2.json", test::Reply::text("down", 500));
         },
         id, exact("version manifest http: " + http::status_text(500)),
         [](const Rig& r) { EXPECT_FALSE(fsys::exists(r.cache())) << "nothing written"; }},
        {"the manifest service cannot be reached", none, [](GameFixture& g) { g.server.stop(); }, id,
         starts("version manifest request: "), nothing},
        {"the manifest is not a manifest", [](GameFixture& g) { g.manifest = {{"versions", 3}}; }, none,
         id, starts("parse version manifest: "), nothing},
        {"an id the manifest lacks (or has in another case)", none, none, "1.0-rc",
         exact("Minecraft version 1.0-rc not found in Mojang manifest"),
         [](const Rig& r) { EXPECT_FALSE(fsys::exists(r.cache())) << "nothing written"; }},
        {"the version JSON answers 404", none,
         [](GameFixture& g) { g.server.route("GET", "/v/1.0.json", test::Reply::text("no", 404)); },
         id, exact("version json http: " + http::status_text(404)), nothing},
        {"a malformed version JSON", [](GameFixture& g) { g.rewrite_version = [](std::string) { return std::string("{\"id\": "); }; }, none, id,
         starts("version json parse: "),
         [](const Rig& r) {
             EXPECT_FALSE(fsys::exists(r.version_dir() / "1.0.json")) << "not stored, fetched next time";
         }},
        {"a version JSON of the wrong shape", [](GameFixture& g) { g.version.erase("mainClass"); }, none,
         id, exact("version json shape: missing field `main_class`"), nothing},
        {"a client jar whose digest differs",
         [](GameFixture& g) {
             g.version["downloads"]["client"]["sha1"] = "0123456789ABCDEF0123456789ABCDEF01234567";
         },
         none, id,
         [](const Rig& r) {
             // The expected digest appears in the message in the same upper case as in the
             // document, while the other one is computed from the jar the server really sent.
             return "sha1 mismatch for " + (r.version_dir() / "1.0.jar").string() +
                    ": expected 0123456789ABCDEF0123456789ABCDEF01234567 got " +
                    digest::sha1_hex(r.game.client_jar);
         },
         [](const Rig& r) { EXPECT_FALSE(fsys::exists(r.version_dir() / "1.0.jar")); }},
        {"an assets name that climbs out of the indexes folder",
         [](GameFixture& g) { g.version["assets"] = "../x"; }, none, id, starts("refusing path \"../x.json\""),
         [](const Rig& r) {
             // Joined to the indexes folder, "../x.json" would land one level up, in assets, so
             // that is where the file must not appear.
             EXPECT_FALSE(fsys::exists(r.cache() / "assets" / "x.json"));
             // The six are the manifest, the version JSON, the client jar and three libraries. The
             // index would have been the seventh, so the path is refused before any request for
             // it.
             EXPECT_EQ(r.server.request_count(), 6u) << "the index was never fetched";
         }},
        {"a library path that is absolute",
         [](GameFixture& g) { g.version["libraries"][0]["downloads"]["artifact"]["path"] = "/tmp/tw-evil.jar"; },
         none, id, starts("refusing path \"/tmp/tw-evil.jar\""),
         [](const Rig&) { EXPECT_FALSE(fsys::exists("/tmp/tw-evil.jar")); }},
        {"a library name whose maven path climbs out",
         [](GameFixture& g) { g.version["libraries"][1]["name"] = "..:..:.."; }, none, id,
         starts("refusing path "),
         nothing},
        {"a version id with a parent component",
         [](GameFixture& g) { g.manifest["versions"].push_back(g.entry("../escape", "/v/1.0.json")); },
         none, "../escape", starts("refusing path \"../escape\""),
         [](const Rig& r) { EXPECT_FALSE(fsys::exists(r.cache() / "escape")); }},
        {"an asset hash shorter than two characters",
         [](GameFixture& g) { g.asset_index["objects"]["short"] = {{"hash", "a"}, {"size", 1}}; }, none,
         id, exact("asset short: hash \"a\" is too short for the object store"), nothing},
        {"an asset hash with a parent component",
         [](GameFixture& g) {
             // The object would go to assets/objects/ab/ab/../../../../x. The four parent steps
             // lead back through the inner "ab", the outer "ab", objects and assets, which leaves
             // x directly in the cache folder, where the check looks for it.
             g.asset_index["objects"]["climb"] = {{"hash", "ab/../../../../x"}, {"size", 1}};
         },
         none, id, starts("refusing path \"ab/../../../../x\""),
         [](const Rig& r) { EXPECT_FALSE(fsys::exists(r.cache() / "x")); }},
        {"an asset index that is not an index", [](GameFixture& g) { g.asset_index = {{"objects", 1}}; },
         none, id, starts("parse asset index: "), nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // A new Rig for each case keeps files cached by one failure from changing how far the next
        // install gets.
        Rig rig;
        c.before_serve(rig.game);
        rig.game.serve();
        c.after_serve(rig.game);
        RecordingEventSink sink;
        auto result = rig.install(sink, c.version);
        // An unexpected success leaves the whole test, so the remaining cases do not run; the
        // trace above tells which case it was.
        ASSERT_FALSE(result.ok());
        std::string expected = c.expected(rig);
        // The "*" is only a marker and is removed before comparing.
        if (expected.ends_with("*")) {
            expected.pop_back();
            EXPECT_TRUE(result.error().starts_with(expected)) << result.error();
        } else {
            EXPECT_EQ(result.error(), expected);
        }
        c.check(rig);
        for (const auto& file : tree(rig.root.path()))
            EXPECT_EQ(file.find(".part"), std::string::npos) << "temporary file left: " << file;
    }
}

TEST(VanillaFailures, a_bad_cached_version_json_fails_every_time_and_is_never_fetched_again) {
    struct Case {
        const char* reason;
        // Receives the path where the cached version JSON belongs and puts something unusable
        // there, in one case a folder.
        std::function<void(const fsys::path&)> plant;
        std::string expected;  // a text ending in "*" is a prefix
    } cases[] = {
        {"bytes that are not UTF-8",
         [](const fsys::path& f) { std::ofstream(f, std::ios::binary) << "{\"id\": \"\xff\"}"; },
         "read cached version json: stream did not contain valid UTF-8"},
        {"text that is not JSON", [](const fsys::path& f) { std::ofstream(f) << "{ nope"; },
         "version json parse: *"},
        {"a folder where the file should be", [](const fsys::path& f) { fsys::create_directory(f); },
         "read cached version json: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Rig rig;
        rig.game.serve();
        // No install has run yet, so the version folder must be made by hand before anything can
        // be planted in it.
        fsys::create_directories(rig.version_dir());
        c.plant(rig.version_dir() / "1.0.json");
        RecordingEventSink sink;
        // The second round shows that the first failure neither removed nor replaced the planted
        // entry.
        for (int round = 0; round < 2; ++round) {
            auto result = rig.install(sink);
            ASSERT_FALSE(result.ok());
            if (c.expected.ends_with("*"))
                EXPECT_TRUE(result.error().starts_with(c.expected.substr(0, c.expected.size() - 1)))
                    << result.error();
            else
                EXPECT_EQ(result.error(), c.expected);
        }
        // One manifest request per round and none for /v/1.0.json: whatever stands under the
        // cached name is used in place of a download, even when it cannot be read.
        EXPECT_EQ(rig.game.requested_paths(),
                  (std::vector<std::string>{"/mc/game/version_manifest_v2.json",
                                            "/mc/game/version_manifest_v2.json"}));
    }
}

TEST(VanillaShapes, an_empty_asset_index_and_natives_only_libraries_give_the_bare_events_and_classpath) {
    test::TempDir root;
    test::TempDir scratch;
    test::FixtureServer server;
    // Set up by hand instead of through Rig, whose constructor offers no way to choose the number
    // of assets.
    GameFixture game(server, scratch.path(), /*asset_count=*/0);
    // Keep only the native library.
    game.version["libraries"] = nlohmann::json::array({game.version["libraries"][3]});
    game.serve();
    auto client = http::Client::create({.timeout = std::chrono::seconds(10)});
    ASSERT_TRUE(client.ok());
    VanillaOptions opts{.cache_root = root.path(),
                        .manifest_base = server.base_url(),
                        .assets_base = server.url("/assets"),
                        .client = std::move(client).value()};
    RecordingEventSink sink;
    auto resolved = ensure_vanilla(sink, "s", GameFixture::kId, opts);
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_EQ(resolved->classpath, std::vector<fsys::path>{root.path() / "versions/1.0/1.0.jar"})
        << "only the client jar when every library is native";
    auto events = events_of(sink, "s");
    ASSERT_GE(events.size(), 2u);
    // With no objects there is nothing to report between the two, so the closing event directly
    // follows the reading one, and its total drops from 1 to 0.
    EXPECT_EQ(std::vector<Ev>(events.end() - 2, events.end()),
              (std::vector<Ev>{{"assets", 0, 1, "Reading asset index"}, {"assets", 0, 0, "Assets ready"}}));
    // The objects folder is expected even though no object is ever put into it.
    EXPECT_TRUE(fsys::is_directory(root.path() / "assets" / "objects"));
}

TEST(VanillaShapes, without_libraries_the_natives_folder_is_still_created_and_the_events_say_so) {
    Rig rig;
    rig.game.version["libraries"] = nlohmann::json::array();
    rig.game.serve();
    RecordingEventSink sink;
    auto resolved = rig.install(sink);
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_TRUE(fsys::is_directory(rig.version_dir() / "natives"));
    EXPECT_TRUE(resolved->native_jars.empty());
    auto events = events_of(sink, "pack.1700000000000");
    // Zero of zero is still reported, so a listener sees the libraries phase finish even when it
    // had no work.
    EXPECT_NE(std::find(events.begin(), events.end(), Ev{"libraries", 0, 0, "Libraries ready"}),
              events.end());
}

TEST(VanillaConcurrency, two_installs_of_one_version_at_once_both_succeed_with_intact_files) {
    Rig rig;
    // Big enough that the two downloads overlap on the wire.
    rig.game.client_jar = std::string(8 << 20, 'J');
    // The served body, the digest and the size must change together with the jar; a digest left at
    // its old value would make both installs fail with a mismatch.
    rig.game.files["/client.jar"] = rig.game.client_jar;
    rig.game.version["downloads"]["client"]["sha1"] = digest::sha1_hex(rig.game.client_jar);
    rig.game.version["downloads"]["client"]["size"] = rig.game.client_jar.size();
    rig.game.serve();
    // Starting values that count as failures, so a thread that never stored its result could not
    // pass as a success. Each thread writes only its own variable, and both are read after the
    // joins.
    Result<Resolved> first = fail("not run");
    Result<Resolved> second = fail("not run");
    // One sink per install keeps their events apart.
    RecordingEventSink sink_a, sink_b;
    std::thread a([&] { first = rig.install(sink_a); });
    std::thread b([&] { second = rig.install(sink_b); });
    a.join();
    b.join();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*first, *second);
    // Both installs write to the same jar path, so the final file must be one whole download, not
    // a mix of the two.
    EXPECT_EQ(digest::sha1_of_file(rig.version_dir() / "1.0.jar").value(),
              digest::sha1_hex(rig.game.client_jar));
    EXPECT_EQ(test::read_bytes(rig.version_dir() / "natives" / "liblwjgl.so"), "lwjgl native");
    for (const auto& [hash, body] : rig.game.asset_bodies)
        EXPECT_EQ(test::read_bytes(rig.cache() / "assets/objects" / hash.substr(0, 2) / hash), body);
    for (const auto& file : tree(rig.cache()))
        EXPECT_EQ(file.find(".part"), std::string::npos) << "temporary file left: " << file;
}

}  // namespace
}  // namespace tw::mc_install
