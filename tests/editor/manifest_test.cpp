// Reading an instance for the pack editor: the path check shared with the launch, the pack
// index (at the root or in .tarnwick) or the mods folder, the pack metadata file's
// precedence and the mod platform ids in download URLs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "editor_fixture.h"
#include "launch/inputs.h"
#include "manifest/manifest.h"
#include "manifest/text_file.h"

namespace tw::manifest {
namespace {

using test::EditorSandbox;
using test::write_file;
namespace fs = std::filesystem;

// Builds instance folders by hand in a sandbox, reads them back and compares the reply or the
// exact error text. Most tests go through read(), which turns the manifest into JSON; others use
// the struct or a helper function directly where single fields matter. The marker is the piece of
// a download URL after which the platform ids are expected, so URLs without it give no ids. The
// cases run from the path check through the index and the metadata file beside it to a plain mods
// folder, and end with the small parsing helpers.
constexpr std::string_view kMarker = "cdn.example:8080/data/";

// A failed read is passed on as the error, so callers get either the reply or its message. The
// ordered JSON type keeps members in the order they were written, which makes the dump()
// comparisons below check that order too.
Result<nlohmann::ordered_json> read(const fs::path& dir) {
    TW_TRY(manifest, read_instance_manifest(dir.string(), kMarker));
    return to_json(manifest);
}

TEST(ManifestPath, the_editor_and_the_launch_share_one_instance_path_check) {
    // Compares addresses, so two separate functions that merely behave alike would not pass.
    EXPECT_EQ(&manifest::safe_instance_path, &launch::safe_instance_path);
}

TEST(ManifestPath, refuses_paths_outside_the_instances_root_and_reports_the_resolved_form) {
    EditorSandbox sandbox;
    // The sandbox root is already canonical, so these paths can be compared as text with the
    // resolved form in the reply, even when the temporary folder is itself reached through a link.
    const fs::path pack = sandbox.instance("Pack");
    const fs::path outside = sandbox.root() / "elsewhere";
    fs::create_directories(outside);
    // The link lies under the instances root but its target does not, so a check of the unresolved
    // path alone would accept it.
    fs::create_symlink(outside, sandbox.instances() / "escape");

    struct Case {
        const char* reason;
        std::string given;
        std::string expected;  // the reply's instancePath, or the error
    };
    const Case cases[] = {
        {"a plain instance", pack.string(), pack.string()},
        {"the root itself is read like any instance", sandbox.instances().string(), sandbox.instances().string()},
        {"a trailing slash and dot parts resolve away", pack.string() + "/./", pack.string()},
        {"relative", "Pack", "instance_path must be absolute"},
        {"missing", (sandbox.instances() / "Nope").string(),
         "instance path unreachable: No such file or directory (os error 2)"},
        {"a link inside the root to a folder outside", (sandbox.instances() / "escape").string(),
         "instance path must live under the launcher instance dir"},
    };
    for (const Case& c : cases) {
        auto reply = read_instance_manifest(c.given, kMarker);
        // Success and failure share one comparison: a case that wrongly succeeds shows its path
        // where the error was expected, and the other way round.
        EXPECT_EQ(reply.ok() ? reply->instance_path : reply.error(), c.expected) << c.reason;
    }
}

TEST(ManifestIndex, lists_client_mods_of_the_index_with_their_platform_ids) {
    EditorSandbox sandbox;
    const fs::path dir = sandbox.instance("Pack");
    // Three entries must drop out: the config file, b.jar because its client side is unsupported,
    // and Mods/g.jar because the folder name is matched by case. An optional client, a null env
    // and an env without a client member all keep the mod.
    write_file(dir / "modrinth.index.json", R"({
      "name": "Upstream", "dependencies": {"minecraft": "1.20.1", "forge": "47.2.0"},
      "files": [
        {"path": "mods/a.jar", "fileSize": 10, "downloads": ["https://cdn.example:8080/data/AAA/versions/V1/a.jar", "https://mirror/a.jar"]},
        {"path": "config/a.toml", "fileSize": 1, "downloads": []},
        {"path": "mods/b.jar", "env": {"client": "unsupported", "server": "required"}, "downloads": []},
        {"path": "mods/c.jar", "env": {"client": "optional"}},
        {"path": "mods/d.jar", "env": null, "downloads": ["https://other.host/data/X/versions/Y/d.jar"]},
        {"path": "mods/e.jar", "env": {"server": "unsupported"}, "downloads": ["https://cdn.example:8080/data/PROJ"]},
        {"path": "mods/./sub//f.jar/", "downloads": ["x://cdn.example:8080/data//versions/"]},
        {"path": "Mods/g.jar"}
      ]})");
    // The .tarnwick copy loses to the one at the root.
    write_file(dir / ".tarnwick" / "modrinth.index.json", R"({"files": []})");
    // Title and loader come from here, so the reply says "fabric 0.15.11" and not forge 47.2.0.
    // The game version is absent here and falls through to 1.20.1 from the index.
    write_file(dir / "tarnwick-pack.json", R"({"title": "My Pack", "fabric": "0.15.11", "slug": "x"})");

    auto reply = read(dir);
    ASSERT_TRUE(reply.ok()) << reply.error();
    // The expected text is parsed and dumped again, so its layout does not matter but its member
    // order does. Only the first download counts for url and ids. For f.jar the marker is found
    // with nothing between the slashes after it, which gives empty ids, while a URL without the
    // marker gives null.
    EXPECT_EQ(reply->dump(), nlohmann::ordered_json::parse(R"({
      "instancePath": ")" + dir.string() + R"(", "packName": "My Pack", "minecraft": "1.20.1", "loader": "fabric 0.15.11",
      "mods": [
        {"path": "mods/a.jar", "fileName": "a.jar", "sizeBytes": 10, "url": "https://cdn.example:8080/data/AAA/versions/V1/a.jar",
         "modrinthProjectId": "AAA", "modrinthVersionId": "V1"},
        {"path": "mods/c.jar", "fileName": "c.jar", "sizeBytes": 0, "url": null, "modrinthProjectId": null, "modrinthVersionId": null},
        {"path": "mods/d.jar", "fileName": "d.jar", "sizeBytes": 0, "url": "https://other.host/data/X/versions/Y/d.jar",
         "modrinthProjectId": null, "modrinthVersionId": null},
        {"path": "mods/e.jar", "fileName": "e.jar", "sizeBytes": 0, "url": "https://cdn.example:8080/data/PROJ",
         "modrinthProjectId": "PROJ", "modrinthVersionId": null},
        {"path": "mods/./sub//f.jar/", "fileName": "f.jar", "sizeBytes": 0, "url": "x://cdn.example:8080/data//versions/",
         "modrinthProjectId": "", "modrinthVersionId": ""}
      ],
      "hasManifest": true})").dump());
}

TEST(ManifestIndex, the_sidecar_wins_field_by_field_and_the_index_fills_the_rest) {
    EditorSandbox sandbox;
    struct Case {
        const char* reason;
        const char* sidecar;  // nullptr: no file
        const char* index;
        // The three expected values are JSON text as dump() prints it, so a string carries its
        // quotes and an absent value is the bare word null.
        const char* pack_name;  // "null" for none
        const char* minecraft;
        const char* loader;
    };
    // Loader keys lose their "-loader" ending in the reply: quilt-loader 0.2 reads "quilt 0.2". A
    // present but empty forge value still wins over the index and leaves "forge " with its
    // trailing space. A repeated title makes the whole sidecar unusable, so not even the first
    // title is taken.
    const Case cases[] = {
        {"no sidecar: all from the index", nullptr,
         R"({"name":"Up","files":[],"dependencies":{"minecraft":"1.19","quilt-loader":"0.2"}})", R"("Up")", R"("1.19")",
         R"("quilt 0.2")"},
        {"a sidecar without title or loader leaves both to the index", R"({"minecraft":"1.20"})",
         R"({"name":"Up","files":[],"dependencies":{"neoforge":"21"}})", R"("Up")", R"("1.20")", R"("neoforge 21")"},
        {"an empty loader value still counts", R"({"forge":""})",
         R"({"files":[],"dependencies":{"fabric-loader":"1"}})", "null", "null", R"("forge ")"},
        {"an unusable sidecar counts as none", R"({"title":"A","title":"B"})",
         R"({"name":null,"files":[]})", "null", "null", "null"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The cases share one sandbox, so each gets its own folder; otherwise a sidecar from an
        // earlier case would still be there.
        const fs::path dir = sandbox.instance("p" + std::to_string(n++));
        if (c.sidecar) write_file(dir / "tarnwick-pack.json", c.sidecar);
        write_file(dir / ".tarnwick" / "modrinth.index.json", c.index);
        auto reply = read(dir);
        ASSERT_TRUE(reply.ok()) << c.reason << ": " << reply.error();
        EXPECT_EQ((*reply)["packName"].dump(), c.pack_name) << c.reason;
        EXPECT_EQ((*reply)["minecraft"].dump(), c.minecraft) << c.reason;
        EXPECT_EQ((*reply)["loader"].dump(), c.loader) << c.reason;
    }
}

TEST(ManifestIndex, an_index_that_cannot_be_used_fails_without_falling_back_to_the_mods_folder) {
    EditorSandbox sandbox;
    struct Case {
        const char* reason;
        std::string index;
        std::string error;
    };
    // The column is where reading stopped, counted from 1: the closing brace of {"name":"x"} is
    // character 12, and the inner brace of {"files":{}} is character 10.
    const Case cases[] = {
        {"not JSON", "{", "parse manifest: EOF while parsing an object at line 1 column 1"},
        {"an array", "[]", "parse manifest: invalid type: sequence, expected struct RawManifest at line 1 column 1"},
        {"no files", R"({"name":"x"})", "parse manifest: missing field `files` at line 1 column 12"},
        {"files not an array", R"({"files":{}})", "parse manifest: invalid type: map, expected a sequence at line 1 column 10"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path dir = sandbox.instance("p" + std::to_string(n++));
        // A jar that a fallback would find: listing the mods folder would then succeed and the
        // reply would not match the expected error.
        write_file(dir / "mods" / "a.jar", "jar");
        write_file(dir / ".tarnwick" / "modrinth.index.json", c.index);
        auto reply = read(dir);
        EXPECT_EQ(reply.ok() ? reply->dump() : reply.error(), c.error) << c.reason;
    }

    // A regular file whose read fails (the first page of this process's memory is never
    // mapped): a read error, still no fallback.
    const fs::path unreadable = sandbox.instance("unreadable");
    write_file(unreadable / "mods" / "a.jar", "jar");
    // Placed at the root of the instance, so this also covers a failing read of the index there,
    // not only in .tarnwick.
    fs::create_symlink("/proc/self/mem", unreadable / "modrinth.index.json");
    auto failed = read(unreadable);
    EXPECT_EQ(failed.ok() ? failed->dump() : failed.error(), "read manifest: Input/output error (os error 5)");

    // Files are read with a bound: past it the read fails as too large, a FIFO never blocks.
    const fs::path small = sandbox.root() / "small.json";
    write_file(small, "12345");
    // The bound is inclusive: five bytes fail with a limit of 4 and are returned whole with a
    // limit of 5.
    EXPECT_EQ(read_text_file(small, 4).error_number, EFBIG);
    EXPECT_EQ(read_text_file(small, 5).bytes, "12345");
    // Nothing ever opens the FIFO for writing, so an ordinary blocking open would hang the test
    // here. The read is expected to return and to succeed.
    ASSERT_EQ(::mkfifo((sandbox.root() / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(read_text_file(sandbox.root() / "fifo", 4).ok());
}

TEST(ManifestFolder, without_an_index_lists_the_jars_of_the_mods_folder_by_their_own_size) {
    EditorSandbox sandbox;
    const fs::path dir = sandbox.instance("Folder");
    write_file(dir / "mods" / "a.jar", "12345");
    // This file and the next three must be left out: the extension is matched by case, must come
    // last in the name, and needs something before it, which ".jar" lacks.
    write_file(dir / "mods" / "b.JAR", "x");
    write_file(dir / "mods" / "notes.txt", "x");
    write_file(dir / "mods" / "x.jar.disabled", "x");
    write_file(dir / "mods" / ".jar", "x");
    // A link without a target is still listed, so the size has to come from the link itself and
    // not from what it points to.
    fs::create_symlink(dir / "missing-target", dir / "mods" / "dangling.jar");
    // A directory named like an index does not count as one.
    fs::create_directories(dir / "modrinth.index.json");
    write_file(dir / "tarnwick-pack.json", R"({"title":"T","minecraft":"1.21","quilt":"0.26"})");

    auto reply = read_instance_manifest(dir.string(), kMarker);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_FALSE(reply->has_manifest);
    EXPECT_EQ(reply->pack_name, "T");
    EXPECT_EQ(reply->minecraft, "1.21");
    EXPECT_EQ(reply->loader, "quilt 0.26");
    std::map<std::string, std::uint64_t> sizes;
    for (const InstanceMod& mod : reply->mods) {
        EXPECT_EQ(mod.path, "mods/" + mod.file_name);
        // A folder listing knows only names and sizes; url and ids come from an index and stay
        // unset here.
        EXPECT_FALSE(mod.url || mod.modrinth_project_id || mod.modrinth_version_id);
        sizes[mod.file_name] = mod.size_bytes;
    }
    // The size of a symbolic link is the length of its target text, so the expected number depends
    // on the sandbox path and is computed here.
    const std::uint64_t link_size = fs::read_symlink(dir / "mods" / "dangling.jar").string().size();
    EXPECT_EQ(sizes, (std::map<std::string, std::uint64_t>{{"a.jar", 5}, {"dangling.jar", link_size}}));

    // No index, no metadata file and not even a mods folder: this is an empty reply with null
    // fields, not an error.
    const fs::path bare = sandbox.instance("Bare");
    auto empty = read(bare);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->dump(), R"({"instancePath":")" + bare.string() +
                                 R"(","packName":null,"minecraft":null,"loader":null,"mods":[],"hasManifest":false})");
}

TEST(ManifestParts, file_names_extensions_and_cdn_urls) {
    // A trailing slash or "/." is ignored when looking for the last name. Where there is no such
    // name, as with "mods/..", "./" or the empty path, the input comes back unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"mods/a.jar", "a.jar"}, {"mods/", "mods"}, {"mods/a.jar/.", "a.jar"}, {"mods/..", "mods/.."},
        {"a", "a"},              {"", ""},          {"./", "./"},
    };
    for (auto [path, expected] : names) EXPECT_EQ(last_component(path), expected) << path;

    // "..jar" counts because a dot stands before the extension, while ".jar" is a name without any
    // extension.
    const std::pair<const char*, bool> jars[] = {{"a.jar", true},  {"a.b.jar", true}, {"..jar", true},
                                                 {".jar", false},  {"a.JAR", false},  {"jar", false},
                                                 {"a.jar.disabled", false}};
    for (auto [name, expected] : jars) EXPECT_EQ(has_jar_extension(name), expected) << name;

    // The scheme is dropped, a port is kept and "/data/" is added, which is the same form as
    // kMarker.
    EXPECT_EQ(cdn_marker("https://cdn.modrinth.com"), "cdn.modrinth.com/data/");
    EXPECT_EQ(cdn_marker("http://127.0.0.1:4000"), "127.0.0.1:4000/data/");
    using Ids = std::pair<std::optional<std::string>, std::optional<std::string>>;
    EXPECT_EQ(parse_modrinth_url("https://cdn.example:8080/data/P/versions/V/f.jar", kMarker), Ids("P", "V"));
    // The version is the third part after the marker. Here only P and x follow it, so the project
    // is known and the version is not.
    EXPECT_EQ(parse_modrinth_url("https://cdn.example:8080/data/P/x", kMarker), Ids("P", std::nullopt));
    // The marker includes the port, so the same host without :8080 does not match and neither id
    // is set.
    EXPECT_EQ(parse_modrinth_url("https://cdn.example/data/P/versions/V", kMarker), Ids());
    // The marker may stand anywhere in the text, and the part between project and version is not
    // compared with "versions".
    EXPECT_EQ(parse_modrinth_url("junk cdn.example:8080/data/P/anything/V", kMarker), Ids("P", "V"));
}

}  // namespace
}  // namespace tw::manifest
