// Adding a mod from the mod platform (a loopback fixture for its API and file host): the
// version choice, the verified download that never leaves a partial jar in `mods`, and the
// editor index in each state it can be found in.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "editor/add.h"
#include "editor_fixture.h"
#include "platform_fixture.h"
#include "manifest/manifest.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::editor {
namespace {

using test::editor_index;
using test::Reply;
using test::slurp;
using test::write_file;
namespace fs = std::filesystem;

// Exercises add_mod_to_instance end to end against a loopback server, then the helpers it builds
// on: loader parsing, version choice, primary file and index entry. A test first sets routes with
// Fixture::serve, then calls Fixture::add, and judges the outcome by the report or the exact error
// text, the names left in `mods`, the editor index and the number of requests the server saw.
// Setting a route again replaces its reply, so one fixture can walk through several failures in a
// row. The request count keeps growing over such a walk, which is why some tests compare it with
// an earlier reading.
const std::string kJar = "PK stand-in mod bytes";

struct Fixture : test::PlatformInstance {
    // The file URL carries the CDN marker of this server, as real file URLs do.
    std::string file_url(const std::string& name) const { return server.url("/data/PROJ/versions/VER1/" + name); }
    // Handed to read_instance_manifest so that it recognises this server's file URLs and can read
    // the ids PROJ and VER1 out of their path.
    std::string marker() const { return manifest::cdn_marker(server.base_url()); }

    // Serves one version with one file named `name` and the given hashes JSON.
    void serve(const std::string& name, const std::string& hashes, const std::string& body = kJar,
               std::uint64_t size = 0) {
        // The URL and the name go through nlohmann::json so that quotes, control characters and
        // NUL bytes are escaped and the list stays valid JSON. `hashes` is spliced in raw, which
        // lets a caller pass `null` or leave out a digest. A `size` of 0 means the real length of
        // the body.
        const std::string versions = R"([{"id":"VER1","loaders":["fabric"],"game_versions":["1.20.1"],"files":[
            {"url":)" + nlohmann::json(file_url(name)).dump() + R"(,"filename":)" + nlohmann::json(name).dump() +
                                     R"(,"primary":true,"size":)" + std::to_string(size ? size : body.size()) +
                                     R"(,"hashes":)" + hashes + "}]}]";
        server.route("GET", "/v2/project/sodium/version", Reply::json(versions));
        server.route("GET", "/data/PROJ/versions/VER1/" + name, Reply{.body = body});
    }
    // Only the sha1 is computed from the body. The sha512 is a fixed text that does not match it,
    // so a successful addition shows that the sha1 decides and the sha512 is merely copied into
    // the index.
    std::string good_hashes(const std::string& body = kJar) const {
        return R"({"sha1":")" + digest::sha1_hex(body) + R"(","sha512":"abc"})";
    }

    // Fills in only what the caller left empty, so a test names just the options it is about.
    // `dir` is read at each call, which lets a test move on to another instance between two
    // additions.
    Result<ModEditReport> add(AddModOptions options = {}) {
        if (options.instance_path.empty()) options.instance_path = dir.string();
        if (options.project_id.empty()) options.project_id = "sodium";
        return add_mod_to_instance(options, services);
    }

    // Names in `mods`, hidden temporary files included.
    std::vector<std::string> mods_folder() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With an error code a missing `mods` gives an empty list instead of an exception, so
        // tests can ask before the folder exists. The names are sorted afterwards because
        // directory order is unspecified.
        for (const auto& entry : fs::directory_iterator(dir / "mods", ec)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(AddMod, adds_the_verified_file_and_a_new_index_that_the_manifest_reader_lists_with_its_ids) {
    Fixture f;
    // Declares 999 bytes for a body of 21, so the two sizes can be told apart below: the report
    // carries the bytes written, the index and the manifest reader carry the declared size. A body
    // shorter than declared is accepted as long as its digest matches.
    f.serve("sodium-0.5.jar", f.good_hashes(), kJar, 999);
    auto report = f.add({.loader = "fabric 0.15.11", .mc_version = "1.20.1"});
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(to_json(*report).dump(), R"({"instancePath":")" + f.dir.string() +
                                           R"(","action":"added","modPath":"mods/sodium-0.5.jar","fileName":"sodium-0.5.jar","sizeBytes":)" +
                                           std::to_string(kJar.size()) + "}");
    EXPECT_EQ(slurp(f.dir / "mods" / "sodium-0.5.jar"), kJar);
    EXPECT_EQ(f.mods_folder(), std::vector<std::string>{"sodium-0.5.jar"});
    // Both sides are dumped from parsed JSON, so white space and key order in the literal do not
    // matter, while an extra or missing field does.
    EXPECT_EQ(editor_index(f.dir).dump(),
              nlohmann::json::parse(R"({"dependencies":{},"files":[{"downloads":[")" + f.file_url("sodium-0.5.jar") +
                                    R"("],"env":{"client":"required","server":"required"},"fileSize":999,"hashes":{"sha1":")" +
                                    digest::sha1_hex(kJar) + R"(","sha512":"abc"},"path":"mods/sodium-0.5.jar"}],
                                    "formatVersion":1,"game":"minecraft","name":"Pack","versionId":"custom"})")
                  .dump());

    // Reads the index back through the reader the rest of the program uses. The ids are not stored
    // as fields of the entry; they come out of the download URL.
    auto listed = manifest::read_instance_manifest(f.dir.string(), f.marker());
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->mods.size(), 1u);
    EXPECT_EQ(listed->mods[0].modrinth_project_id, "PROJ");
    EXPECT_EQ(listed->mods[0].modrinth_version_id, "VER1");
    EXPECT_EQ(listed->mods[0].size_bytes, 999u);

    auto twice = f.add();
    EXPECT_EQ(twice.ok() ? "added" : twice.error(), "sodium-0.5.jar already exists in this instance. Remove it first.");
    // Two requests for the first addition (version list and file) plus one for the second, which
    // needs the version list to learn the file name before it can find that name taken.
    EXPECT_EQ(f.server.request_count(), 3u) << "the second call stops before any download";
}

TEST(AddMod, picks_the_first_fitting_version_and_its_primary_file) {
    // Builds a version with the given number of dummy files; 0 makes one that fits by loader and
    // game but has nothing to download.
    auto version = [](std::string id, std::vector<std::string> loaders, std::vector<std::string> games, int files) {
        ModrinthVersion v{.id = std::move(id), .loaders = std::move(loaders), .game_versions = std::move(games)};
        for (int i = 0; i < files; ++i) v.files.push_back({.url = "u", .filename = "f" + std::to_string(i)});
        return v;
    };
    // The order matters, since the first fit wins. For fabric on 1.20.1, A fails on the loader, B
    // is passed over for having no files, and C is taken.
    const std::vector<ModrinthVersion> versions = {
        version("A", {"forge"}, {"1.20.1"}, 1),
        version("B", {"Fabric"}, {"1.20.1"}, 0),
        version("C", {"fabric", "quilt"}, {"1.20.1"}, 1),
        version("D", {"neoforge"}, {"1.20"}, 1),
    };
    struct Case {
        const char* reason;
        std::optional<std::string> loader_text;
        std::optional<std::string> mc;
        const char* expected;  // version id or "none"
    };
    // For quilt on 1.20 the answer is none: C has the loader but lists 1.20.1, and a shared prefix
    // is not a match. Forge 47 on 1.20 also finds nothing, because D is the only version for that
    // game and its `neoforge` must not pass for `forge`.
    const Case cases[] = {
        {"wrong loader, no files, then the fit (case ignored)", "fabric 0.15.11", "1.20.1", "C"},
        {"a NeoForge label is neoforge, not forge", "NeoForge 21.1.1", std::nullopt, "D"},
        {"forge does not take a neoforge-only version", "forge 47", "1.20", "none"},
        {"no loader id from vanilla: any loader", "vanilla", "1.20.1", "A"},
        {"the game version matches exactly", "quilt", "1.20", "none"},
        {"nothing given: the first with files", std::nullopt, std::nullopt, "A"},
    };
    for (const Case& c : cases) {
        // A missing loader text and a text without a loader id, such as `vanilla`, both end as
        // nullopt, which switches the loader filter off.
        const auto loader_id = c.loader_text ? extract_loader_id(*c.loader_text) : std::nullopt;
        const ModrinthVersion* picked = pick_compatible_version(versions, loader_id, c.mc);
        EXPECT_EQ(picked ? picked->id : "none", c.expected) << c.reason;
    }

    ModrinthVersion files = version("F", {}, {}, 0);
    // The flagged file stands second, so returning Q shows that the flag beats the position. Once
    // the flag is cleared, the choice falls back to the first file, P.
    files.files = {{.filename = "P", .primary = false}, {.filename = "Q", .primary = true}};
    EXPECT_EQ(primary_file(files)->filename, "Q");
    files.files[1].primary = false;
    EXPECT_EQ(primary_file(files)->filename, "P");
    EXPECT_EQ(primary_file(version("E", {}, {}, 0)), nullptr);
}

TEST(AddMod, refusals_before_any_download_leave_the_instance_untouched) {
    Fixture f;
    struct Case {
        const char* reason;
        std::string file_name;
        std::string hashes;
        AddModOptions options;
        std::string error;
    };
    // A digest that fits the body, so the cases about names and versions can't be refused on
    // account of the hash.
    const std::string ok_hashes = f.good_hashes();
    // The name with the NUL byte is built with an explicit length of 6, because the plain string
    // constructor would stop at the NUL and leave just `a`. In the last two cases the loader shows
    // as `forge` or `any` in the error: `vanilla` gives no id, so the message reports no loader
    // limit.
    const Case cases[] = {
        {"a separator", "../x.jar", ok_hashes, {},
         "refusing file name \"../x.jar\" from the mod platform: it is not a plain file name"},
        {"a NUL byte", std::string("a\0.jar", 6), ok_hashes, {},
         "refusing file name \"a\\u0000.jar\" from the mod platform: it is not a plain file name"},
        {"a control character", "a\x1b.jar", ok_hashes, {},
         "refusing file name \"a\x1b.jar\" from the mod platform: it is not a plain file name"},
        {"dot dot", "..", ok_hashes, {}, "refusing file name \"..\" from the mod platform: it is not a plain file name"},
        {"no sha1", "a.jar", R"({"sha512":"abc"})", {}, "refusing a.jar: the mod platform gives no sha1 digest for it"},
        {"no hashes at all", "a.jar", "null", {}, "refusing a.jar: the mod platform gives no sha1 digest for it"},
        {"a named version that is missing", "a.jar", ok_hashes, {.version_id = "NOPE"}, "version NOPE not found"},
        {"nothing fits", "a.jar", ok_hashes, {.loader = "forge"},
         "no compatible version for loader=forge mc=any. Mod may target a different setup."},
        {"nothing fits, nothing given but the version", "a.jar", ok_hashes, {.loader = "vanilla", .mc_version = "1.7"},
         "no compatible version for loader=any mc=1.7. Mod may target a different setup."},
    };
    for (const Case& c : cases) {
        f.serve(c.file_name, c.hashes);
        // All cases share one server, so the count is taken afresh for each; exactly one more
        // request means the file itself was not asked for.
        const std::size_t before = f.server.request_count();
        auto report = f.add(c.options);
        // NUL shows as the JSON escape in the expectation only; compare the text itself.
        std::string error = report.ok() ? "added" : report.error();
        if (c.file_name.find('\0') != std::string::npos) {
            const auto at = error.find('\0');
            if (at != std::string::npos) error.replace(at, 1, "\\u0000");
        }
        EXPECT_EQ(error, c.error) << c.reason;
        EXPECT_EQ(f.server.request_count(), before + 1) << c.reason << ": only the versions request";
    }
    // Checked once after the loop: all cases ran on the same instance, so a folder created by any
    // one of them would show up here.
    EXPECT_FALSE(fs::exists(f.dir / "mods")) << "mods is created only after the checks";
    EXPECT_FALSE(fs::exists(f.dir / ".tarnwick"));

    f.server.route("GET", "/v2/project/sodium/version", Reply::text("gone", 404));
    EXPECT_EQ(f.add().error(), "modrinth versions error: HTTP status 404 Not Found");
    // The column in the error points at the brace that closes the object, the 11th character of
    // the list, where the parser knows that `files` will not come.
    f.server.route("GET", "/v2/project/sodium/version", Reply::json(R"([{"id":"x"}])"));
    EXPECT_EQ(f.add().error(), "parse modrinth versions: missing field `files` at line 1 column 11");
    // A version asked for by id is not passed over for having no files, as the automatic choice
    // does; it is found and then refused with its own message.
    f.server.route("GET", "/v2/project/sodium/version", Reply::json(R"([{"id":"x","files":[]}])"));
    EXPECT_EQ(f.add({.version_id = "x"}).error(), "version has no files");
}

TEST(AddMod, the_project_id_is_one_encoded_path_segment) {
    Fixture f;
    // The route is written with the decoded path, while `target` further down holds the request
    // line as it was sent. Only the latter shows the encoding: unencoded, the slashes would add
    // path segments and the `?` would start a query.
    f.server.route("GET", "/v2/project/a/../b?c/version", Reply::json("[]"));
    auto report = f.add({.project_id = "a/../b?c"});
    EXPECT_EQ(report.error(), "no compatible version for loader=any mc=any. Mod may target a different setup.");
    ASSERT_EQ(f.server.request_count(), 1u);
    EXPECT_EQ(f.server.requests()[0].target, "/v2/project/a%2F..%2Fb%3Fc/version");
}

TEST(AddMod, a_bad_or_cut_download_leaves_no_file_and_a_retry_works) {
    Fixture f;
    // The digest does not match: nothing stays, the index is not touched.
    f.serve("m.jar", R"({"sha1":")" + digest::sha1_hex("other bytes") + R"("})");
    auto mismatch = f.add();
    // The message names the final destination and gives both digests, the declared one first and
    // then that of the bytes that arrived.
    EXPECT_EQ(mismatch.ok() ? "added" : mismatch.error(),
              "sha1 mismatch for " + (f.dir / "mods" / "m.jar").string() + ": expected " +
                  digest::sha1_hex("other bytes") + " got " + digest::sha1_hex(kJar));
    EXPECT_TRUE(f.mods_folder().empty());
    EXPECT_FALSE(fs::exists(f.dir / ".tarnwick"));

    // The connection is cut halfway: nothing stays either.
    f.serve("m.jar", f.good_hashes());
    // Set after serve(), which has just restored a version list with the right digest; this
    // replaces only the file's reply, which now ends after 5 of the 21 bytes.
    f.server.route("GET", "/data/PROJ/versions/VER1/m.jar", Reply{.body = kJar, .cut_after = 5});
    auto cut = f.add();
    ASSERT_FALSE(cut.ok());
    // Only the prefix is compared, as the rest of the text depends on how the transport reports
    // the broken connection.
    EXPECT_EQ(cut.error().rfind("stream: ", 0), 0u) << cut.error();
    EXPECT_TRUE(f.mods_folder().empty());

    // A failure status.
    f.server.route("GET", "/data/PROJ/versions/VER1/m.jar", Reply::text("no", 500));
    EXPECT_EQ(f.add().error(), "download http: HTTP status 500 Internal Server Error");

    // Then the same addition succeeds.
    f.serve("m.jar", f.good_hashes());
    // Also a check on the three failures before it: had one of them left m.jar behind, this call
    // would be refused because the file already exists.
    auto retry = f.add();
    ASSERT_TRUE(retry.ok()) << retry.error();
    EXPECT_EQ(f.mods_folder(), std::vector<std::string>{"m.jar"});
}

TEST(AddMod, the_body_is_bounded_by_its_declared_size_and_not_by_a_total_time) {
    Fixture f;
    // More bytes than the platform declared: refused as they arrive, nothing stays.
    f.serve("m.jar", f.good_hashes(), kJar, 5);
    // The digest served here fits the whole body, so the declared size of 5 is the only ground for
    // refusing its 21 bytes.
    auto longer = f.add();
    EXPECT_EQ(longer.ok() ? "added" : longer.error(), "download m.jar: larger than its declared size of 5 bytes");
    EXPECT_TRUE(f.mods_folder().empty());
    EXPECT_FALSE(fs::exists(f.dir / ".tarnwick"));

    // A steady body that takes longer than the client's time limit still arrives whole:
    // only a stretch without a byte ends a file download. One byte every 200 ms takes about
    // four seconds against a 3 s limit, and no gap comes near the limit on a loaded machine.
    f.services.timeout = std::chrono::seconds(3);
    // Served again to put the declared size back to the real 21 bytes; with the earlier 5 the slow
    // body would be refused for its length.
    f.serve("m.jar", f.good_hashes());
    f.server.route("GET", "/data/PROJ/versions/VER1/m.jar",
                   Reply{.body = kJar, .chunk_size = 1, .chunk_delay = std::chrono::milliseconds(200)});
    auto slow = f.add();
    ASSERT_TRUE(slow.ok()) << slow.error();
    EXPECT_EQ(slurp(f.dir / "mods" / "m.jar"), kJar);
}

TEST(AddMod, a_link_at_the_destination_is_never_followed) {
    Fixture f;
    fs::create_directories(f.dir / "mods");
    // The target does not exist, so the link dangles. An existence check that follows links would
    // take the name for free, and a write through the link would then create planted.jar outside
    // the instance.
    const fs::path target = f.sandbox.root() / "planted.jar";
    fs::create_symlink(target, f.dir / "mods" / "m.jar");
    f.serve("m.jar", f.good_hashes());
    EXPECT_EQ(f.add().error(), "m.jar already exists in this instance. Remove it first.");
    EXPECT_FALSE(fs::exists(target));

    // A link that appears while the file downloads: the claim of the name refuses it.
    fs::remove(f.dir / "mods" / "m.jar");
    // Holds back the body until release(), so the addition cannot finish before the link is in
    // place. The call blocks meanwhile and therefore runs on another thread.
    test::Gate gate;
    f.server.route("GET", "/data/PROJ/versions/VER1/m.jar", Reply{.body = kJar, .gate = gate});
    auto pending = std::async(std::launch::async, [&] { return f.add(); });
    ASSERT_TRUE(f.server.wait_for_requests(2));
    fs::create_symlink(target, f.dir / "mods" / "m.jar");
    gate.release();
    auto report = pending.get();
    EXPECT_EQ(report.ok() ? "added" : report.error(), "m.jar already exists in this instance. Remove it first.");
    EXPECT_FALSE(fs::exists(target));
    // The directory listing shows a dangling link under its own name, so m.jar is expected here
    // even though its target was never created.
    EXPECT_EQ(f.mods_folder(), std::vector<std::string>{"m.jar"}) << "only the planted link, no temporary file";
}

TEST(AddMod, the_index_in_every_state) {
    Fixture f;
    const std::string entry_path = "mods/m.jar";
    struct Case {
        const char* reason;
        std::optional<std::string> editor_index;  // none: no file
        std::optional<std::string> root_index;
        std::string expected;  // the files' paths after the addition, or the error
    };
    // In the replacement case both entries for mods/m.jar are dropped, not just the first, and the
    // new one goes behind mods/a.jar. A `files` value of another type is thrown away while the
    // rest of the document is kept; a document that is not an object, or does not parse, is an
    // error.
    const Case cases[] = {
        {"missing: a new custom index", std::nullopt, std::nullopt, R"(["mods/m.jar"])"},
        {"only a root index: a new editor index", std::nullopt, R"({"files":[{"path":"mods/old.jar"}]})",
         R"(["mods/m.jar"])"},
        {"an entry of the same path is replaced at the end",
         R"({"files":[{"path":"mods/m.jar","old":true},{"path":"mods/a.jar"},{"path":"mods/m.jar"}],"name":"Keep"})", std::nullopt,
         R"(["mods/a.jar","mods/m.jar"])"},
        {"files not an array is replaced", R"({"files":{"x":1},"name":"Keep"})", std::nullopt, R"(["mods/m.jar"])"},
        {"no files is added", R"({"name":"Keep"})", std::nullopt, R"(["mods/m.jar"])"},
        {"an array is not an object", "[1]", std::nullopt, "manifest is not an object"},
        {"corrupt", "{oops", std::nullopt, "parse manifest: key must be a string at line 1 column 2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh instance per case, so neither the jar nor the index of the case before can
        // interfere. The folder name, i0, i1 and so on, is also the name a newly made index is
        // expected to carry.
        f.dir = f.sandbox.instance("i" + std::to_string(n++));
        if (c.editor_index) write_file(f.dir / ".tarnwick" / "modrinth.index.json", *c.editor_index);
        if (c.root_index) write_file(f.dir / "modrinth.index.json", *c.root_index);
        f.serve("m.jar", f.good_hashes());
        auto report = f.add();
        // Holds for the error cases too: the jar is already in place when the index turns out to
        // be unusable, and it is not taken back.
        EXPECT_TRUE(fs::exists(f.dir / "mods" / "m.jar")) << c.reason << ": the verified file stays";
        if (!report.ok()) {
            EXPECT_EQ(report.error(), c.expected) << c.reason;
            // The unusable index must survive byte for byte. Both cases that end in an error
            // supply an editor index, so the optional has a value here.
            EXPECT_EQ(slurp(f.dir / ".tarnwick" / "modrinth.index.json"), *c.editor_index) << c.reason;
            continue;
        }
        nlohmann::json index = editor_index(f.dir);
        nlohmann::json paths = nlohmann::json::array();
        for (const auto& file : index["files"]) paths.push_back(file.value("path", ""));
        EXPECT_EQ(paths.dump(), c.expected) << c.reason;
        // The last entry is the one just added. The field `old` of the entry it replaced must be
        // gone, which shows that the entry is written anew and not merged.
        EXPECT_FALSE(index["files"].back().contains("old")) << c.reason;
        if (c.editor_index) {
            EXPECT_EQ(index["name"], "Keep") << c.reason;
        }
        else EXPECT_EQ(index["name"], f.dir.filename().string()) << c.reason;
        // The root index is neither changed nor used as a source: mods/old.jar does not turn up in
        // the new editor index.
        if (c.root_index) {
            EXPECT_EQ(slurp(f.dir / "modrinth.index.json"), *c.root_index) << c.reason;
        }
    }
}

}  // namespace
}  // namespace tw::editor

namespace tw::editor {
namespace {

// Calls index_entry directly, with no server or instance. The key stays in the entry with a null
// value instead of being left out, and the declared size becomes `fileSize`.
TEST(AddModShapes, an_entry_without_a_sha512_records_it_as_null) {
    const ModrinthFile file{.url = "https://cdn/x.jar", .filename = "x.jar", .primary = true, .size = 3,
                            .hashes = ModrinthHashes{.sha1 = "ab"}};
    EXPECT_EQ(index_entry(file).dump(),
              R"({"downloads":["https://cdn/x.jar"],"env":{"client":"required","server":"required"},"fileSize":3,)"
              R"("hashes":{"sha1":"ab","sha512":null},"path":"mods/x.jar"})");
}

}  // namespace
}  // namespace tw::editor
