// The whole install job against a loopback mod platform: what lands in the instance, the
// events, the report, and every way the pipeline stops.
#include "install/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/install_fixture.h"
#include "install/pack_meta_file.h"

#include <unistd.h>

#include <future>

namespace tw::install {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace test;

// Gives each test its own platform, with server, folders and context, and one event sink. Tests
// change the routes or the context first and then call install(). The sink is not emptied between
// installs, so a test that installs twice sees the events of both.
class Install : public ::testing::Test {
protected:
    // A test that installs more than once may pass a second job id, which gives that run an
    // archive name of its own in the temporary folder.
    Result<InstallReport> install(const std::string& slug = "cool-pack", const std::string& job = "job.1") {
        return install_modpack(platform.context, events, slug, job);
    }

    // No temporary file of ours is left anywhere in the test's folder.
    void expect_no_staged_files() {
        // Walks the whole test folder, so it covers the instances and the temporary folder alike.
        // Downloads are staged under names ending in ".part", and one left behind means that a
        // failed or finished write was not tidied up.
        for (const auto& name : files_below(platform.dir.path()))
            EXPECT_FALSE(name.ends_with(".part")) << name;
    }

    ModPlatform platform;
    RecordingEventSink events;
};

// Follows one pack through the whole job. The second file is unsupported on the client and must be
// skipped, the third has a "." component that must vanish from the path on disk, and "Overrides/"
// with a capital letter is not an overrides folder.
TEST_F(Install, a_fabric_pack_lands_in_its_instance_with_files_overrides_index_copy_and_metadata) {
    PackSpec spec{
        .files = {{.path = "mods/a.jar", .content = "AAA"},
                  {.path = "mods/server-only.jar", .content = "S", .env = R"({"client":"unsupported"})"},
                  {.path = "config/./b.toml", .content = "BBB", .env = R"({"client":"optional"})"}},
        .extra_entries = {{.name = "overrides/", .content = "", .directory = true},
                          {.name = "overrides/config/x.txt", .content = "override x"},
                          {.name = "client-overrides/options.txt", .content = "fov:90"},
                          {.name = "Overrides/ignored.txt", .content = "no"}},
    };
    platform.serve(spec);
    auto report = install();
    ASSERT_TRUE(report.ok()) << report.error();

    const auto instance = platform.instance_of(spec);
    EXPECT_EQ(report->instance_path, instance.string());
    // Compared as text, so the key order counts too. The size is the sum of what was written: 3
    // for "AAA", 3 for "BBB", 10 for "override x" and 6 for "fov:90". The count of two mods
    // includes the config file, as it counts installed index entries wherever they land.
    EXPECT_EQ(to_json(*report).dump(),
              nlohmann::ordered_json({{"jobId", "job.1"},
                                      {"instancePath", instance.string()},
                                      {"packName", "Cool Pack"},
                                      {"modsInstalled", 2},
                                      {"overridesExtracted", 2},
                                      {"loader", "fabric 0.15.0"},
                                      {"minecraftVersion", "1.20.1"},
                                      {"sizeBytes", 3 + 3 + 10 + 6},
                                      {"keptAside", 0},
                                      {"backupPath", nullptr}})
                  .dump());
    // The exact set, so an extra file fails as well: mods/server-only.jar and ignored.txt must be
    // absent, and config/./b.toml must have become config/b.toml.
    EXPECT_EQ(files_below(instance),
              (std::set<std::string>{"mods/a.jar", "config/b.toml", "config/x.txt", "options.txt",
                                     ".tarnwick/modrinth.index.json", ".tarnwick/pack.modrinth.index.json",
                                     ".tarnwick/owner.json", ".tarnwick/overrides.json", ".tarnwick/pack-paths.json",
                                     ".tarnwick/game.lock",
                                     "tarnwick-pack.json"}));
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "AAA");
    EXPECT_EQ(read_text(instance / "config/x.txt"), "override x");
    EXPECT_EQ(read_text(instance / ".tarnwick/modrinth.index.json"), platform.index_for(spec))
        << "the index copy is the archive's entry byte for byte";
    EXPECT_EQ(read_text(instance / ".tarnwick/pack.modrinth.index.json"), platform.index_for(spec));

    auto meta = nlohmann::json::parse(read_text(instance / "tarnwick-pack.json"));
    // Pins the number of keys, so a key added to or dropped from the metadata fails here even if
    // no line below reads it.
    EXPECT_EQ(meta.size(), 14u);
    EXPECT_EQ(meta["slug"], "cool-pack");
    EXPECT_EQ(meta["title"], "Cool Pack");
    EXPECT_EQ(meta["version_id"], "v1");
    EXPECT_EQ(meta["version_number"], "v1.0");
    EXPECT_EQ(meta["version_name"], "Version v1");
    EXPECT_EQ(meta["fabric"], "0.15.0");
    EXPECT_TRUE(meta["forge"].is_null());
    EXPECT_TRUE(meta["summary"].is_null());
    EXPECT_EQ(meta["loaders"], nlohmann::json::array({"fabric"}));
    EXPECT_EQ(meta["format_version"], 1);
    EXPECT_TRUE(meta["installed_at"].is_string());
    EXPECT_EQ(read_sidecar(instance)->fabric, "0.15.0");

    EXPECT_FALSE(fsys::exists(temp_archive_path(platform.context.temp_dir, "job.1")))
        << "the temporary archive is removed after a success";
    expect_no_staged_files();

    // Events: resolving, the archive, files 1 and 3 of 3 (the skipped one keeps its place),
    // two overrides, done.
    const auto recorded = events.events();
    // Bodies this small give one event each. The skipped file sends none but still counts in the
    // total, so the two events say 1 of 3 and 3 of 3. The directory entry is not counted among the
    // overrides, which leaves two.
    EXPECT_THAT(phases_of(events), ElementsAre("resolving", "downloadingMrpack", "downloadingFiles",
                                               "downloadingFiles", "extractingOverrides",
                                               "extractingOverrides", "done"));
    for (const auto& e : recorded) {
        EXPECT_EQ(e.name, "install:progress");
        // The payload type keeps insertion order, so begin() is the first key written and not the
        // alphabetically first one.
        EXPECT_EQ(e.payload.begin().key(), "jobId");
        EXPECT_EQ(e.payload["jobId"], "job.1");
    }
    EXPECT_EQ(recorded[0].payload.dump(), R"({"jobId":"job.1","phase":"resolving"})");
    EXPECT_EQ(recorded[1].payload.dump(), R"({"jobId":"job.1","phase":"downloadingMrpack","progress":1.0})");
    // The fraction spans all files: the first of three complete gives 1/3, printed in the shortest
    // text that reads back as the same float, 0.33333334.
    EXPECT_EQ(recorded[2].payload.dump(),
              R"({"jobId":"job.1","phase":"downloadingFiles","current":1,"total":3,"file_name":"mods/a.jar","progress":0.33333334})");
    EXPECT_EQ(recorded[3].payload["current"], 3);
    EXPECT_EQ(recorded[3].payload["file_name"], "config/./b.toml") << "the path exactly as the index wrote it";
    EXPECT_EQ(recorded[3].payload["progress"], 1.0);
    EXPECT_EQ(recorded[4].payload.dump(),
              R"({"jobId":"job.1","phase":"extractingOverrides","current":1,"total":2})");
    EXPECT_EQ(recorded[5].payload["current"], 2);
    EXPECT_EQ(recorded[6].payload.dump(), R"({"jobId":"job.1","phase":"done"})");
}

// Each row starts from a pack that would install and breaks one thing, so the error can only come
// from that change. The texts are compared as prefixes because their ends hold ports, paths or
// parser positions that vary.
TEST_F(Install, the_api_and_the_archive_choice_fail_with_their_own_texts) {
    struct Case {
        const char* reason;
        std::function<void(ModPlatform&)> arrange;
        std::string error;  // prefix
    };
    const Case cases[] = {
        {"a versions status outside 2xx",
         [](ModPlatform& p) { p.server.route("GET", "/v2/project/cool-pack/version", Reply::text("no", 404)); },
         "Modrinth versions error: HTTP status 404"},
        {"a versions body that is not a list of versions",
         [](ModPlatform& p) { p.serve_versions("cool-pack", nlohmann::json{{"error", "x"}}); },
         "Failed to parse Modrinth versions: invalid type: map"},
        {"a version without files", [](ModPlatform& p) {
             // The entry is built whole and then loses one key, so the missing field is the sole
             // reason for the parse to fail.
             auto v = p.version_json("v1", "pack.mrpack", true);
             v.erase("files");
             p.serve_versions("cool-pack", nlohmann::json::array({v}));
         },
         "Failed to parse Modrinth versions: missing field `files`"},
        {"an empty versions list", [](ModPlatform& p) { p.serve_versions("cool-pack", nlohmann::json::array()); },
         "No versions available on Modrinth"},
        {"a project 404 with an error body parses (and fails) like any body",
         [](ModPlatform& p) {
             // Unlike the versions list, the project reply is parsed whatever its status is: the
             // error names the missing title and not the 404.
             p.server.route("GET", "/v2/project/cool-pack",
                            Reply::json(R"({"error":"not_found","description":"gone"})", 404));
         },
         "Failed to parse Modrinth project: missing field `title` at line 1 column"},
        {"no .mrpack among the files", [](ModPlatform& p) {
             p.serve_versions("cool-pack", nlohmann::json::array({p.version_json("v1", "pack.zip", true)}));
         },
         "No .mrpack file in latest version"},
        {"an upper-case suffix is not recognised", [](ModPlatform& p) {
             // The suffix test is case-sensitive, so pack.MRPACK is passed over just like pack.zip
             // above.
             p.serve_versions("cool-pack", nlohmann::json::array({p.version_json("v1", "pack.MRPACK", true)}));
         },
         "No .mrpack file in latest version"},
        {"an archive without a SHA-1 is refused before any download", [](ModPlatform& p) {
             // The empty digest makes version_json leave the "sha1" key out altogether; the sha512
             // entry that remains is not accepted in its place.
             p.serve_versions("cool-pack",
                              nlohmann::json::array({p.version_json("v1", "pack.mrpack", true, "")}));
         },
         "File pack.mrpack has no SHA-1 digest"},
        {"an archive whose bytes do not match", [](ModPlatform& p) {
             p.serve_versions("cool-pack", nlohmann::json::array({p.version_json(
                                               "v1", "pack.mrpack", true, std::string(40, '0'))}));
         },
         "sha1 mismatch for "},
        {"a file:// URL is refused even with the right digest", [](ModPlatform& p) {
             // The file exists and its digest in the versions list is right, so nothing but the
             // URL's scheme can make the download fail.
             const auto local = p.dir / "local.mrpack";
             write_text(local, p.archive);
             p.serve_versions("cool-pack", nlohmann::json::array({p.version_json(
                                               "v1", "pack.mrpack", true, std::nullopt, "file://" + local.string())}));
         },
         "HTTP request to file://"},
        {"a redirect to file:// is refused", [](ModPlatform& p) {
             // The URL in the versions list is plain HTTP and passes; the refusal has to happen
             // when the redirect is followed. The error names the URL that was asked for first,
             // hence the loopback prefix.
             const auto local = p.dir / "local.mrpack";
             write_text(local, p.archive);
             p.server.route("GET", "/cdn/pack.mrpack", Reply::redirect("file://" + local.string()));
         },
         "HTTP request to http://127.0.0.1:"},
        {"an archive that is not a ZIP", [](ModPlatform& p) {
             // The archive member is replaced before version_json runs, because that takes the
             // digest and size from it. The digest then matches, and the job gets as far as
             // opening the ZIP.
             p.archive = "<html>oops</html>";
             p.server.route("GET", "/cdn/pack.mrpack", Reply{.body = p.archive});
             p.serve_versions("cool-pack", nlohmann::json::array({p.version_json("v1", "pack.mrpack", true)}));
         },
         "Bad mrpack zip: "},
    };
    for (const auto& c : cases) {
        // A platform of its own for each row, in place of the fixture's, so that changed routes
        // and written folders do not reach the next row.
        ModPlatform p;
        RecordingEventSink sink;
        p.serve(PackSpec{});
        c.arrange(p);
        auto report = install_modpack(p.context, sink, "cool-pack", "job");
        ASSERT_FALSE(report.ok()) << c.reason;
        EXPECT_THAT(report.error(), StartsWith(c.error)) << c.reason;
        // All of these failures come before the instance folder is made, so a failed install
        // leaves no empty instance behind.
        EXPECT_FALSE(fsys::exists(p.context.instances_root / "Cool Pack (cool-pack)")) << c.reason;
        const auto phases = phases_of(sink);
        EXPECT_TRUE(std::find(phases.begin(), phases.end(), "done") == phases.end()) << c.reason;
        EXPECT_TRUE(std::find(phases.begin(), phases.end(), "cancelled") == phases.end()) << c.reason;
        // "resolving" is sent before the first request, so it is there even when the versions list
        // itself fails.
        EXPECT_EQ(phases.front(), "resolving") << c.reason;
    }
}

// Nothing is expected to listen on this loopback port, so the connection itself fails. That has
// its own text, apart from the "versions error" used when a server answers with a bad status.
TEST_F(Install, an_unreachable_api_fails_as_a_request_failure) {
    platform.context.api_base = "http://127.0.0.1:9/v2";
    auto report = install();
    ASSERT_FALSE(report.ok());
    EXPECT_THAT(report.error(), StartsWith("Modrinth versions request failed: "));
}

TEST_F(Install, the_first_listed_version_and_its_first_mrpack_file_are_taken) {
    platform.serve(PackSpec{});
    auto first = platform.version_json("first", "other.mrpack", false);
    // The first version now holds two .mrpack files: a non-primary one at index 0 and the primary
    // one after it. Being primary has to win over being listed first.
    first["files"].push_back(platform.version_json("x", "pack.mrpack", true)["files"][0]);
    // No route is set for this URL, so an install that chose the non-primary file could not
    // succeed.
    first["files"][0]["url"] = platform.server.url("/missing");  // non-primary: passed over
    auto second = platform.version_json("second", "pack.mrpack", true);
    platform.serve_versions("cool-pack", nlohmann::json::array({first, second}));
    auto report = install();
    ASSERT_TRUE(report.ok()) << report.error();
    auto meta = nlohmann::json::parse(read_text(platform.instance_of(PackSpec{}) / "tarnwick-pack.json"));
    EXPECT_EQ(meta["version_id"], "first");

    // With no primary .mrpack, the first .mrpack of any kind.
    auto only = platform.version_json("only", "pack.mrpack", false);
    // The only file is now not marked as primary, so the choice has to fall back to it and not
    // report that there is no .mrpack file.
    platform.serve_versions("cool-pack", nlohmann::json::array({only}));
    EXPECT_TRUE(install("cool-pack", "job.2").ok());
}

// Two kinds of refusal are told apart. Paths are checked for the whole index before anything is
// written, so one bad path stops even the good file listed ahead of it. Digest problems show up
// only when the job reaches the file, after the earlier ones have landed.
TEST_F(Install, pack_files_that_cannot_be_trusted_stop_the_job_and_touch_nothing_outside) {
    struct Case {
        const char* reason;
        FileSpec file;
        std::string error;
        // The bad file is second in the pack. A missing digest is noticed before its request,
        // which leaves 4; a wrong digest needs the body first, which makes 5; an unsafe path stops
        // the job after the archive, which makes 3.
        std::size_t requests = 4;  // versions, project, archive, the first file
        bool refused_before_writing = false;  // a path no write may take: no folder is made
    };
    const Case cases[] = {
        {"no SHA-1 digest", {.path = "mods/a.jar", .content = "A", .sha1_override = ""},
         "File mods/a.jar has no SHA-1 digest"},
        {"a parent component", {.path = "mods/../../escape.jar", .content = "A"},
         "Refusing unsafe path component in pack: mods/../../escape.jar", 3, true},
        {"a parent component that leads back down", {.path = "a/../b", .content = "A"},
         "Refusing unsafe path component in pack: a/../b", 3, true},
        {"an absolute path", {.path = "/tmp/evil.jar", .content = "A"}, "Refusing absolute path in pack: /tmp/evil.jar",
         3, true},
        {"a path into the launcher's records", {.path = "./.tarnwick/game.lock", .content = "A"},
         "Refusing path in pack inside the instance's .tarnwick folder, which holds the launcher's own records: "
         "./.tarnwick/game.lock",
         3, true},
        {"a wrong digest", {.path = "mods/a.jar", .content = "A", .sha1_override = std::string(40, 'f')},
         "sha1 mismatch for ", 5},
    };
    for (const auto& c : cases) {
        ModPlatform p;
        RecordingEventSink sink;
        // The good file comes first, so its presence or absence afterwards shows how far the job
        // got before it refused the second one.
        p.serve(PackSpec{.files = {{.path = "mods/first.jar", .content = "1"}, c.file}});
        auto report = install_modpack(p.context, sink, "cool-pack", "job");
        ASSERT_FALSE(report.ok()) << c.reason;
        EXPECT_THAT(report.error(), StartsWith(c.error)) << c.reason;
        const auto instance = p.instance_of(PackSpec{});
        if (c.refused_before_writing) {
            // Looks at the whole data folder and not just the instance: mods/../../escape.jar
            // would land beside the instance, in the instances root.
            EXPECT_EQ(files_below(p.dir.path() / "data"), std::set<std::string>{}) << c.reason;
            EXPECT_FALSE(fsys::exists(instance)) << c.reason;
        } else {
            EXPECT_EQ(files_below(instance), (std::set<std::string>{".tarnwick/game.lock", ".tarnwick/owner.json",
                                                                    ".tarnwick/pack-paths.json",
                                                                    "mods/first.jar"}))
                << c.reason << ": the records and earlier files stay, nothing else lands";
            // The same four files seen from the data folder, which would also show a file written
            // next to the instance.
            EXPECT_EQ(files_below(p.dir.path() / "data"),
                      (std::set<std::string>{"instances/Cool Pack (cool-pack)/.tarnwick/game.lock",
                                             "instances/Cool Pack (cool-pack)/.tarnwick/owner.json",
                                             "instances/Cool Pack (cool-pack)/.tarnwick/pack-paths.json",
                                             "instances/Cool Pack (cool-pack)/mods/first.jar"}))
                << c.reason;
        }
        EXPECT_EQ(p.server.request_count(), c.requests) << c.reason << ": a refused file is never requested";
        EXPECT_EQ(files_below(p.context.temp_dir), std::set<std::string>{})
            << c.reason << ": a failed job removes its archive";
    }
    // An empty downloads list names the file.
    PackSpec empty{.files = {{.path = "mods/a.jar", .content = "A"}}};
    platform.serve(empty);
    auto index = nlohmann::ordered_json::parse(platform.index_for(empty));
    // The fixture gives each file one URL, so the list is emptied in the parsed index. The archive
    // is then rebuilt and served again before version_json, which must see the new bytes to state
    // their digest.
    index["files"][0]["downloads"] = nlohmann::ordered_json::array();
    platform.archive = mrpack_bytes({{.name = "modrinth.index.json", .content = index.dump()}});
    platform.server.route("GET", "/cdn/pack.mrpack", Reply{.body = platform.archive});
    platform.serve_versions("cool-pack", nlohmann::json::array({platform.version_json("v1", "pack.mrpack", true)}));
    EXPECT_EQ(install().error(), "File mods/a.jar has no download URL");
}

// Tries three failing downloads over an existing file: an error status, a complete body with the
// wrong digest, and a body cut short. The old content must survive each, which holds only if the
// new bytes are checked elsewhere before they take the file's name.
TEST_F(Install, a_refused_or_mismatched_download_never_damages_the_file_already_there) {
    PackSpec spec{.files = {{.path = "mods/a.jar", .content = "new content"}}};
    platform.serve(spec);
    const auto instance = platform.instance_of(spec);
    fsys::create_directories(instance / "mods");
    // Makes the prepared folder look like an earlier install of the same pack at version v0, so
    // the jobs below work on an instance that already exists.
    write_text(instance / "tarnwick-pack.json", R"({"slug":"cool-pack","version_id":"v0"})");
    write_text(instance / "mods/a.jar", "the user's working jar");

    platform.server.route("GET", "/files/0", Reply::text("not found", 404));
    auto missing = install();
    EXPECT_THAT(missing.error(), StartsWith("HTTP error for " + platform.server.url("/files/0") + ": HTTP status 404"));
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "the user's working jar") << "a 404 truncates nothing";

    platform.server.route("GET", "/files/0", Reply{.body = "an impostor"});
    auto wrong = install();
    // The text names the file's final path in the instance, not the staged name the bytes were
    // written to, and gives the expected digest before the one found.
    EXPECT_THAT(wrong.error(), StartsWith("sha1 mismatch for " + (instance / "mods/a.jar").string() +
                                          ": expected " + digest::sha1_hex("new content") + " got "));
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "the user's working jar");

    // The connection ends after 4 of the 11 bytes. This must surface as a stream error, not as a
    // digest mismatch on the shortened body.
    platform.server.route("GET", "/files/0",
                          Reply{.body = "new content", .cut_after = 4});
    auto cut = install();
    EXPECT_THAT(cut.error(), StartsWith("Stream error: "));
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "the user's working jar");
    expect_no_staged_files();
}

TEST_F(Install, bodies_past_their_bounds_stop_as_they_arrive_and_leave_nothing) {
    PackSpec spec{.files = {{.path = "mods/a.jar", .content = "new content"}}};
    platform.serve(spec);
    const auto instance = platform.instance_of(spec);
    fsys::create_directories(instance / "mods");
    write_text(instance / "tarnwick-pack.json", R"({"slug":"cool-pack","version_id":"v0"})");
    write_text(instance / "mods/a.jar", "the user's working jar");

    // A pack file with no length that goes on past the per-file bound.
    platform.context.max_file_bytes = 4096;
    // Sent chunked, so no length is announced and the bound can only be applied by counting what
    // arrives: 64 KiB on offer against a limit of 4096 bytes.
    platform.server.route("GET", "/files/0", Reply{.body = std::string(64 * 1024, 'x'), .chunk_size = 1024, .chunked = true});
    auto endless = install();
    // Should the install succeed by mistake, the comparison shows "installed" and does not read an
    // error that is not there.
    EXPECT_EQ(endless.ok() ? "installed" : endless.error(),
              "Stream error: " + platform.server.url("/files/0") + " is larger than 4096 bytes");
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "the user's working jar");
    expect_no_staged_files();

    // An archive one byte past the archive bound is refused before any of it is read.
    platform.context.max_archive_bytes = platform.archive.size() - 1;
    // The bound is now one byte below the archive's size. This job stops at the archive, so the
    // endless file route still in place is never reached.
    auto archive = install("cool-pack", "job.2");
    EXPECT_EQ(archive.ok() ? "installed" : archive.error(),
              "Stream error: " + platform.server.url("/cdn/pack.mrpack") + " is larger than " +
                  std::to_string(platform.archive.size() - 1) + " bytes");
    EXPECT_FALSE(fsys::exists(temp_archive_path(platform.context.temp_dir, "job.2")));
    expect_no_staged_files();
}

// Covers a digest written in capitals, which must match the computed lower-case one, and then a
// second install over a file that the user has changed.
TEST_F(Install, upper_case_digests_match_and_a_reinstall_reuses_the_folder) {
    std::string upper = digest::sha1_hex("AAA");
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    PackSpec spec{.files = {{.path = "mods/a.jar", .content = "AAA", .sha1_override = upper}}};
    platform.serve(spec);
    ASSERT_TRUE(install().ok());
    const auto instance = platform.instance_of(spec);
    write_text(instance / "mods/a.jar", "changed by the user");
    write_text(instance / "saves.txt", "keep");
    // The changed mods/a.jar no longer matches the index, so it is fetched again and replaced,
    // while saves.txt, which the pack does not name, is left alone.
    ASSERT_TRUE(install("cool-pack", "job.2").ok());
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "AAA") << "pack files are overwritten";
    std::set<std::string> kept;
    // Only the file names are collected, so the test does not depend on how the folders below
    // backup are named. Being a set, it shows that a copy exists but not how many there are.
    for (const auto& name : files_below(instance / ".tarnwick/backup")) kept.insert(fsys::path(name).filename());
    EXPECT_EQ(kept, std::set<std::string>{"a.jar"}) << "after a copy of the user's change";
    EXPECT_EQ(read_text(instance / "saves.txt"), "keep") << "other files stay";
}

TEST_F(Install, a_pack_file_through_a_link_inside_the_instance_is_refused) {
    PackSpec spec{.files = {{.path = "mods/a.jar", .content = "A"}}};
    platform.serve(spec);
    const auto instance = platform.instance_of(spec);
    const auto outside = platform.dir / "outside";
    fsys::create_directories(outside);
    // Makes the instance folder but not mods, because that name is taken by the link below.
    fsys::create_directories(instance);
    write_text(instance / "tarnwick-pack.json", R"({"slug":"cool-pack","version_id":"v0"})");
    // A plain write to mods/a.jar would pass through this link and land outside the instance. The
    // empty outside folder at the end shows that nothing did.
    fsys::create_directory_symlink(outside, instance / "mods");
    auto report = install();
    EXPECT_THAT(report.error(), StartsWith("Refusing to follow a link inside the instance: "));
    EXPECT_TRUE(fsys::is_empty(outside));
}

// The job id becomes part of a file name, so characters that would split or end a path have to go.
// Dots stay, as in a_b_c.1. The process id in the name keeps two processes with the same job id
// apart.
TEST_F(Install, a_slash_in_the_job_id_becomes_an_underscore_in_the_archive_name) {
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(temp_archive_path("/t", "a/b/c.1"), fsys::path("/t/tarnwick-" + pid + "-a_b_c.1.mrpack"));
    // The length is given because a string built from the literal alone would stop at the NUL and
    // hold just "a".
    EXPECT_EQ(temp_archive_path("/t", std::string("a\0b", 3)), fsys::path("/t/tarnwick-" + pid + "-a_b.mrpack"));
    // The archive, looked at while a pack file's download is held.
    tw::test::Gate held;
    platform.serve(PackSpec{.files = {{.path = "mods/a.jar", .content = "A"}}});
    // The gate holds the reply to the pack file. By then the archive has been downloaded but not
    // yet removed, which is the one stretch where the test can look at it.
    platform.server.route("GET", "/files/0", Reply{.body = "A", .gate = held});
    auto job = std::async(std::launch::async, [&] { return install("cool-pack", "pack/1"); });
    // The fourth request is the held file, after versions, project and archive, so the archive is
    // complete on disk from here on.
    ASSERT_TRUE(platform.server.wait_for_requests(4));
    const auto kept = platform.context.temp_dir / ("tarnwick-" + pid + "-pack_1.mrpack");
    ASSERT_TRUE(fsys::exists(kept));
    EXPECT_EQ(read_text(kept), platform.archive);
    // Masking with perms::all leaves just the read, write and execute bits, which must be exactly
    // 0600.
    EXPECT_EQ(fsys::status(kept).permissions() & fsys::perms::all,
              fsys::perms::owner_read | fsys::perms::owner_write)
        << "the archive in the shared temporary folder is the user's alone";
    // Opened before get(), which waits for a job that is itself waiting for this reply.
    held.release();
    ASSERT_TRUE(job.get().ok());
    EXPECT_FALSE(fsys::exists(kept));
}

// The link sits at the very name the job will use for its archive. Opening that name for writing
// in the usual way would follow the link and overwrite the file it points to.
TEST_F(Install, a_link_planted_at_the_archive_name_is_replaced_and_never_written_through) {
    const auto outside = platform.dir / "victim";
    write_text(outside, "another user's file");
    fsys::create_symlink(outside, temp_archive_path(platform.context.temp_dir, "job.1"));
    // The wrong digest of the pack file makes the job fail after the archive has been written, so
    // one run shows both that the link was replaced and that a failure cleans up.
    platform.serve(PackSpec{.files = {{.path = "a", .content = "A", .sha1_override = std::string(40, '2')}}});
    EXPECT_THAT(install().error(), StartsWith("sha1 mismatch"));
    EXPECT_EQ(read_text(outside), "another user's file");
    // symlink_status looks at the name itself. A plain exists() would follow a link and answer for
    // its target.
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(temp_archive_path(platform.context.temp_dir, "job.1"))))
        << "the failed job removed its archive, and the link it replaced";
}

// The folder name is built from the project record, which the server controls. Separators are
// dropped, so a/../../x becomes the single name a....x, and a slug of dots alone leaves an empty
// name, which is refused.
TEST_F(Install, hostile_project_slugs_never_name_a_folder_outside_the_instances_root) {
    struct Case {
        const char* slug;
        std::string result;  // the folder below the root, or the error
    };
    const Case cases[] = {
        {"..", "mkdir instance: refusing instance folder name \"\""},
        {"", "mkdir instance: refusing instance folder name \"\""},
        {"a/../../x", "a....x"},
        {"/etc", "etc"},
    };
    for (const auto& c : cases) {
        ModPlatform p;
        RecordingEventSink sink;
        // The pack name is also made of dots and contributes nothing, so the folder name rests on
        // the slug alone.
        p.serve(PackSpec{.name = "..."});
        // Only the slug inside the record is hostile; the job still asks for "cool-pack". The
        // versions and archive routes set by serve() stay valid.
        p.server.route("GET", "/v2/project/cool-pack", Reply::json(nlohmann::json{{"title", "T"}, {"slug", c.slug}}.dump()));
        auto report = install_modpack(p.context, sink, "cool-pack", "job");
        // One column serves both outcomes: the folder below the root when the install succeeds, or
        // the full error text when it is refused.
        EXPECT_EQ(report.ok() ? report->instance_path : report.error(),
                  report.ok() ? (p.context.instances_root / c.result).string() : c.result)
            << c.slug;
        const auto written = files_below(p.dir / "data");
        // In the refused rows the result is an error text that no path starts with, so a single
        // written file of any name fails the check.
        for (const auto& name : written)
            EXPECT_TRUE(name.starts_with("instances/" + c.result + "/")) << c.slug << ": " << name;
    }
}

// An empty dependency object names neither a loader nor a Minecraft version, and both must come
// out as null and not as empty strings. With no files and no overrides, their phases send no event
// at all.
TEST_F(Install, a_pack_without_files_or_loader_reports_nulls_and_zero) {
    platform.serve(PackSpec{.name = "", .deps = "{}"});
    auto report = install();
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->instance_path, (platform.context.instances_root / "cool-pack").string())
        << "an empty pack name leaves the slug alone";
    const auto json = to_json(*report);
    EXPECT_TRUE(json.at("loader").is_null());
    EXPECT_TRUE(json.at("minecraftVersion").is_null());
    EXPECT_EQ(json.at("packName"), "");
    EXPECT_EQ(json.at("modsInstalled"), 0);
    EXPECT_EQ(json.at("overridesExtracted"), 0);
    EXPECT_THAT(phases_of(events), ElementsAre("resolving", "downloadingMrpack", "done"));
}

// Takes away both sources of a total, the reply's length and the index's fileSize. With nothing to
// divide by, a file counts as whole once data arrives: the first of two gives 0.5 and the second
// 1.0.
TEST_F(Install, progress_without_a_length_and_with_no_declared_size_is_whole_from_the_first_piece) {
    PackSpec spec{.files = {{.path = "a", .content = "A"}, {.path = "b", .content = "B"}}};
    platform.serve(spec);
    auto index = platform.index_for(spec);
    // Works on the index text; the pattern is 12 characters long. The loop ends because the
    // replacement no longer contains the pattern, and it finds each entry because both files are
    // one byte long.
    for (std::size_t at; (at = index.find("\"fileSize\":1")) != std::string::npos;)
        index.replace(at, 12, "\"fileSize\":0");
    // Assigns the new archive while building the reply, so that version_json on the next statement
    // already takes its digest and size from the new bytes.
    platform.server.route("GET", "/cdn/pack.mrpack",
                          Reply{.body = platform.archive = mrpack_bytes({{.name = "modrinth.index.json", .content = index}})});
    platform.serve_versions("cool-pack", nlohmann::json::array({platform.version_json("v1", "pack.mrpack", true)}));
    platform.server.route("GET", "/files/0", Reply{.body = "A", .chunked = true});
    platform.server.route("GET", "/files/1", Reply{.body = "B", .chunked = true});
    ASSERT_TRUE(install().ok());
    std::vector<double> progress;
    for (const auto& e : events.events())
        if (e.payload["phase"] == "downloadingFiles") progress.push_back(e.payload["progress"]);
    EXPECT_THAT(progress, ElementsAre(0.5, 1.0));
}

// One MiB in steps of 64 KiB gives at most 16 events. The lower bound of 8 leaves room for reads
// that deliver more than one step at a time. As the pack has a single file, the values are that
// file's own fraction and must rise to exactly 1.0.
TEST_F(Install, large_bodies_give_one_event_per_64_KiB_with_exact_final_figures) {
    const std::string big(1 << 20, 'x');
    platform.serve(PackSpec{.files = {{.path = "big.bin", .content = big}}});
    platform.server.route("GET", "/files/0", Reply{.body = big, .chunk_size = 4096});
    ASSERT_TRUE(install().ok());
    std::vector<double> progress;
    for (const auto& e : events.events())
        if (e.payload["phase"] == "downloadingFiles") progress.push_back(e.payload["progress"]);
    ASSERT_FALSE(progress.empty());
    EXPECT_LE(progress.size(), 16u);
    EXPECT_GE(progress.size(), 8u);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// For file downloads the client's timeout limits silence, not total time: a long transfer that
// keeps moving must pass, and one that stops must fail.
TEST_F(Install, a_slow_but_steady_file_is_fine_while_a_stalled_one_fails) {
    const std::string body(6 * 1024, 'y');
    platform.context.client.timeout = 3s;
    platform.serve(PackSpec{.files = {{.path = "slow.bin", .content = body}}});
    // Forty-one pieces 100 ms apart: about four seconds in all, longer than the limit, and
    // never silent for anywhere near it, even on a machine thirty times slower.
    platform.server.route("GET", "/files/0", Reply{.body = body, .chunk_size = 150, .chunk_delay = 100ms});
    auto slow = install();
    EXPECT_TRUE(slow.ok()) << slow.error();
    // Silence is what ends the next one, so a short limit holds on any machine.
    platform.context.client.timeout = 400ms;

    // A new version of the file, so the job has to download it again.
    const std::string next(6 * 1024, 'z');
    platform.serve(PackSpec{.files = {{.path = "slow.bin", .content = next}}});
    tw::test::Gate never;
    // Set after serve(), which has just put an ordinary reply on this route. The server sends 1024
    // of the 6144 bytes, and the gate is not released before the job gives up.
    platform.server.route("GET", "/files/0",
                          Reply{.body = next, .stall_after = 1024, .stall_gate = never});
    auto stalled = install("cool-pack", "job.2");
    EXPECT_THAT(stalled.error(), StartsWith("Stream error: "));
    EXPECT_THAT(stalled.error(), HasSubstr("no data received for 400 ms"));
}

// The counterpart to the test above: for API replies the timeout covers the whole exchange, so a
// server cannot stretch a small reply without end by sending it slowly.
TEST_F(Install, an_api_reply_keeps_the_total_time_limit) {
    platform.context.client.timeout = 300ms;
    platform.serve(PackSpec{});
    const std::string versions =
        nlohmann::json::array({platform.version_json("v1", "pack.mrpack", true)}).dump();
    // About eight pieces 100 ms apart take some 700 ms. No single gap comes near the 300 ms limit,
    // so only a limit on the total can end this request.
    platform.server.route("GET", "/v2/project/cool-pack/version",
                          Reply{.body = versions, .content_type = "application/json",
                                .chunk_size = versions.size() / 8 + 1, .chunk_delay = 100ms});
    auto report = install();
    // The time runs out while the body is being read, and that is reported under the parse text,
    // not as a failed request.
    EXPECT_THAT(report.error(), StartsWith("Failed to parse Modrinth versions: "));
}

// The slug asked for and the one in the project record differ on purpose: the first only forms the
// URLs, the second names the folder.
TEST_F(Install, the_slug_is_one_encoded_path_segment_and_the_folder_uses_the_projects_slug) {
    PackSpec spec{.slug = "real-slug"};
    platform.serve(spec);
    // The routes are written in decoded form, while the recorded target further down keeps the
    // encoded text that was sent.
    platform.serve_versions("a/b c", nlohmann::json::array({platform.version_json("v1", "pack.mrpack", true)}));
    platform.server.route("GET", "/v2/project/a/b c",
                          Reply::json(R"({"title":"Cool Pack","slug":"real-slug"})"));
    auto report = install("a/b c");
    ASSERT_TRUE(report.ok()) << report.error();
    // The slash must arrive as %2F. Sent as it is, it would split the slug into two path segments
    // and address a different resource.
    EXPECT_EQ(platform.server.requests().at(0).target, "/v2/project/a%2Fb%20c/version");
    // The folder is "Cool Pack (real-slug)", so the requested "a/b c" leaves no trace in the path.
    EXPECT_EQ(report->instance_path, platform.instance_of(spec).string());
}

}  // namespace
}  // namespace tw::install
