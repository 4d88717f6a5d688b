// Updates in place as pack authors and players meet them: paths that move between the index
// and the overrides or are spelled differently, paths that turn from file to folder or back,
// layered overrides, worlds, files the client does not use, overrides the user did or did
// not touch and overrides a version drops, a retry after a failure at every single write, a
// version that broke off before the next one, a folder begun by a failed install, a pack
// that changed its name, and a pack that reaches for the launcher's own records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "install/install.h"
#include "install/install_fixture.h"
#include "install/pack_record.h"
#include "install/update.h"

namespace tw::install {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace test;

// Every file kept aside by any job, by its path below the job's backup folder (several
// copies of one path all listed).
std::multimap<std::string, std::string> kept_aside(const fsys::path& instance) {
    std::multimap<std::string, std::string> out;
    const auto root = instance / ".tarnwick" / "backup";
    // An instance that never had anything kept aside has no backup folder. The early return gives
    // callers an empty map, where iterating over the missing folder would throw.
    if (!fsys::exists(root)) return out;
    // The first level below the root is one folder per job. Its name is left out of the key, so
    // copies of one path made by two jobs meet under the same key, which is why the result is a
    // multimap.
    for (const auto& job : fsys::directory_iterator(root))
        for (const auto& name : files_below(job.path())) out.emplace(name, read_text(job.path() / name));
    return out;
}

// Puts the three states a path can be in into one comparable value: nullopt for absent, "(folder)"
// for a folder, otherwise the text of the file. The expectation tables are written in these terms.
std::optional<std::string> content_of(const fsys::path& path) {
    std::error_code ec;
    const auto status = fsys::symlink_status(path, ec);
    // A status that could not be read counts as absent too. Looking up config/thing/a.cfg when
    // config/thing has become a file therefore gives nullopt instead of an exception.
    if (ec || !fsys::exists(status)) return std::nullopt;
    if (fsys::is_directory(status)) return "(folder)";
    return read_text(path);
}

using Files = std::vector<FileSpec>;
using Entries = std::vector<ZipItem>;

// What one path must look like after the update, in the place itself and among the copies. Both
// halves are checked, so an empty in_backup demands that no copy of this path exists.
struct Expect {
    std::string path;
    // In the terms of content_of: nullopt demands that the path is gone, and "(folder)" that a
    // folder stands there.
    std::optional<std::string> in_instance;
    std::vector<std::string> in_backup;  // every copy kept aside, in any job
};

// One update from start to end: v1 is installed, play changes the instance, v2 is installed over
// it, and expect is checked. The table fills the fields by position, so a new field has to go at
// the end, with a default, or every row shifts.
struct UpdateCase {
    const char* reason;
    Files v1_files;
    Entries v1_overrides;
    std::function<void(const fsys::path&)> play;  // what the user does between the versions
    // The files v2 lists in its index. Left empty together with v2_overrides, the new version
    // drops everything v1 shipped.
    Files v2_files;
    Entries v2_overrides;
    std::vector<Expect> expect;
    // Left empty, the editor's list is not checked at all; it does not mean that the list must be
    // empty.
    std::set<std::string> editor_lists{};  // when given: every path the editor's copy lists afterwards
};

// The paths the editor's copy of the index lists.
std::set<std::string> editor_listed(const fsys::path& instance) {
    // A set, so the order in which the index lists its files plays no part in the comparison.
    std::set<std::string> out;
    const auto editor = nlohmann::json::parse(read_text(instance / ".tarnwick/modrinth.index.json"));
    for (const auto& f : editor["files"]) out.insert(f["path"].get<std::string>());
    return out;
}

void check(const UpdateCase& c, const fsys::path& instance) {
    // Read once for all expectations of the case, since it walks the backup folders and reads
    // every copy in them.
    const auto backup = kept_aside(instance);
    for (const auto& e : c.expect) {
        EXPECT_EQ(content_of(instance / e.path), e.in_instance) << c.reason << ": " << e.path;
        std::vector<std::string> copies;
        // equal_range gathers all copies of this one path, from whichever jobs made them. With no
        // copy the range is empty and so is the list.
        for (auto [it, end] = backup.equal_range(e.path); it != end; ++it) copies.push_back(it->second);
        // Compared without order, because copies from several jobs arrive in the order the
        // directory iterator yields the folders, which is unspecified.
        EXPECT_THAT(copies, ::testing::UnorderedElementsAreArray(e.in_backup)) << c.reason << ": " << e.path;
    }
}

// Runs one install the way the launcher would: the spec becomes what the fixture server offers,
// then the pack is asked for by its slug. Calling it twice on one platform with two specs is how a
// test makes an update.
Result<InstallReport> install(ModPlatform& platform, const PackSpec& spec, const std::string& job) {
    // Has to come before the install, which downloads what is being served at that moment.
    platform.serve(spec);
    RecordingEventSink events;
    return install_modpack(platform.context, events, spec.slug, job);
}

// For paths whose folders may not exist yet, such as the user's worlds. Tests use plain write_text
// where v1 has already made the folder.
void write_below(const fsys::path& path, const std::string& text) {
    fsys::create_directories(path.parent_path());
    write_text(path, text);
}

// A mod of the user's own, in the folder and added to the editor's copy as the editor does.
void add_users_mod(const fsys::path& instance) {
    // Uses plain write_text, so the mods folder must already be there: the version installed
    // before has to ship something into it.
    write_text(instance / "mods/usermod.jar", "user mod");
    auto editor = nlohmann::json::parse(read_text(instance / ".tarnwick/modrinth.index.json"));
    // Only the editor's copy gains this entry. The installer's copy, pack.modrinth.index.json,
    // does not list the mod, so the two differ by exactly what the user added. Digest and size
    // match the file on disk, "user mod" being 8 bytes.
    editor["files"].push_back({{"path", "mods/usermod.jar"},
                               {"hashes", {{"sha1", digest::sha1_hex("user mod")}}},
                               {"downloads", {"https://cdn.example/usermod.jar"}},
                               {"fileSize", 8}});
    // The whole document is written back, so the pack's own entries stay in the list beside the
    // new one.
    write_text(instance / ".tarnwick/modrinth.index.json", editor.dump());
}

// A row reads: reason, v1 index files, v1 overrides, play, v2 index files, v2 overrides,
// expectations. Take the row with config/c.cfg going from "c1" to "c2": the user wrote "mine" in
// between, so "c2" must be in place and "mine" among the copies. Where the pack ships "c" both
// times the edit stays and nothing is copied. Index files differ: an edited mods/k.jar is put back
// even though the pack's bytes are the same. Paths inside a world the user has played in are left
// alone.
const UpdateCase kCases[] = {
    {"a file that moves from the index to the overrides with the same bytes stays",
     {{.path = "mods/lib.jar", .content = "lib"}}, {}, nullptr,
     {}, {{.name = "overrides/mods/lib.jar", .content = "lib"}},
     {{"mods/lib.jar", "lib", {}}}},
    {"a file that moves from the index to the overrides with new bytes is the new one, no copy",
     {{.path = "mods/lib.jar", .content = "lib"}}, {}, nullptr,
     {}, {{.name = "overrides/mods/lib.jar", .content = "lib 2"}},
     {{"mods/lib.jar", "lib 2", {}}}},
    {"a path spelled with ./ is the same file",
     {{.path = "mods/a.jar", .content = "a"}}, {}, nullptr,
     {{.path = "./mods/a.jar", .content = "a"}}, {},
     {{"mods/a.jar", "a", {}}}},
    {"a path spelled with // is the same file",
     {{.path = "mods/a.jar", .content = "a"}}, {}, nullptr,
     {{.path = "mods//a.jar", .content = "a 2"}}, {},
     {{"mods/a.jar", "a 2", {}}}},
    {"overrides and client-overrides of one path keep the user's edit once",
     {}, {{.name = "overrides/config/a.cfg", .content = "p1"}},
     [](const fsys::path& i) { write_text(i / "config/a.cfg", "mine"); },
     {}, {{.name = "overrides/config/a.cfg", .content = "p2"}, {.name = "client-overrides/config/a.cfg", .content = "p2c"}},
     {{"config/a.cfg", "p2c", {"mine"}}}},
    {"a pack file and an override of one path keep the user's edit once",
     {}, {{.name = "overrides/config/a.cfg", .content = "p1"}},
     [](const fsys::path& i) { write_text(i / "config/a.cfg", "mine"); },
     {{.path = "config/a.cfg", .content = "p2"}}, {{.name = "overrides/config/a.cfg", .content = "p2o"}},
     {{"config/a.cfg", "p2o", {"mine"}}}},
    {"a path twice in the index keeps the user's edit once",
     {{.path = "mods/x.jar", .content = "x1"}}, {},
     [](const fsys::path& i) { write_text(i / "mods/x.jar", "mine"); },
     {{.path = "mods/x.jar", .content = "x2"}, {.path = "mods/./x.jar", .content = "x3"}}, {},
     {{"mods/x.jar", "x3", {"mine"}}}},
    {"an index entry inside the user's world is not written",
     {}, {},
     [](const fsys::path& i) { write_below(i / "saves/W/level.dat", "my world"); },
     {{.path = "saves/W/level.dat", .content = "pack world"}, {.path = "saves/W/extra.dat", .content = "e"}}, {},
     {{"saves/W/level.dat", "my world", {}}, {"saves/W/extra.dat", std::nullopt, {}}}},
    {"a world the earlier index placed and the user played is left whole when dropped",
     {{.path = "saves/Pack World/level.dat", .content = "pw"}}, {},
     [](const fsys::path& i) { write_below(i / "saves/Pack World/playerdata/me.dat", "me"); },
     {}, {},
     {{"saves/Pack World/level.dat", "pw", {}}, {"saves/Pack World/playerdata/me.dat", "me", {}}}},
    {"a world path spelled saves/./W in the earlier index is left whole too",
     {{.path = "saves/./W/level.dat", .content = "pw"}}, {},
     [](const fsys::path& i) { write_text(i / "saves/W/level.dat", "played"); },
     {}, {},
     {{"saves/W/level.dat", "played", {}}}},
    {"a world listed as saves/./W in an edited index copy of an older instance is left whole",
     {}, {},
     [](const fsys::path& i) {
         // The world is the user's own; no version of this pack shipped it.
         write_below(i / "saves/W/level.dat", "my world");
         // Without the installer's copy, the editor's copy is what remains of the two index files,
         // and the next lines add the world to it.
         fsys::remove(i / ".tarnwick/pack.modrinth.index.json");
         auto editor = nlohmann::json::parse(read_text(i / ".tarnwick/modrinth.index.json"));
         // The digest is that of the file on disk, so by its record the world looks like an
         // untouched pack file that v2 drops, which would be removed. The spelling saves/./W also
         // differs from saves/W as text, so the path has to be normalised before it is recognised
         // as a world.
         editor["files"].push_back({{"path", "saves/./W/level.dat"},
                                    {"hashes", {{"sha1", digest::sha1_hex("my world")}}},
                                    {"downloads", {"https://cdn.example/level.dat"}},
                                    {"fileSize", 8}});
         write_text(i / ".tarnwick/modrinth.index.json", editor.dump());
     },
     {}, {},
     {{"saves/W/level.dat", "my world", {}}}},
    {"an override inside the user's world is not written",
     {}, {},
     [](const fsys::path& i) { write_below(i / "saves/W/level.dat", "my world"); },
     {}, {{.name = "overrides/saves/./W/level.dat", .content = "pack world"}},
     {{"saves/W/level.dat", "my world", {}}}},
    {"a file the new version marks unsupported on the client is dropped",
     {{.path = "mods/c.jar", .content = "c"}, {.path = "mods/d.jar", .content = "d"}}, {},
     [](const fsys::path& i) { write_text(i / "mods/d.jar", "my d"); },
     {{.path = "mods/c.jar", .content = "c", .env = R"({"client":"unsupported"})"},
      {.path = "mods/d.jar", .content = "d", .env = R"({"client":"unsupported"})"}}, {},
     {{"mods/c.jar", std::nullopt, {}}, {"mods/d.jar", std::nullopt, {"my d"}}}},
    {"a file unsupported in the earlier version was never the pack's",
     {{.path = "mods/s.jar", .content = "s", .env = R"({"client":"unsupported"})"}}, {},
     [](const fsys::path& i) { write_below(i / "mods/s.jar", "my s"); },
     {}, {},
     {{"mods/s.jar", "my s", {}}}},
    {"an override the user never touched is replaced without a copy",
     {}, {{.name = "overrides/config/b.cfg", .content = "b1"}}, nullptr,
     {}, {{.name = "overrides/config/b.cfg", .content = "b2"}},
     {{"config/b.cfg", "b2", {}}}},
    {"the user's change stays where the pack's content did not change",
     {}, {{.name = "overrides/config/c.cfg", .content = "c"}},
     [](const fsys::path& i) { write_text(i / "config/c.cfg", "mine"); },
     {}, {{.name = "overrides/config/c.cfg", .content = "c"}},
     {{"config/c.cfg", "mine", {}}}},
    {"a pack file the user changed is put back even when the pack's did not change, after a copy",
     {{.path = "mods/k.jar", .content = "k"}}, {},
     [](const fsys::path& i) { write_text(i / "mods/k.jar", "my k"); },
     {{.path = "mods/k.jar", .content = "k"}}, {},
     {{"mods/k.jar", "k", {"my k"}}}},
    {"the pack's changed content replaces the user's change, which is kept aside",
     {}, {{.name = "overrides/config/c.cfg", .content = "c1"}},
     [](const fsys::path& i) { write_text(i / "config/c.cfg", "mine"); },
     {}, {{.name = "overrides/config/c.cfg", .content = "c2"}},
     {{"config/c.cfg", "c2", {"mine"}}}},
    {"without the installer's records every differing file is kept aside, as before they existed",
     {}, {{.name = "overrides/config/c.cfg", .content = "c"}, {.name = "overrides/config/b.cfg", .content = "b1"}},
     [](const fsys::path& i) {
         // With both records gone nothing tells what v1 wrote. That is why b.cfg, still the pack's
         // "b1", is expected among the copies just like the edited c.cfg.
         fsys::remove(i / ".tarnwick/overrides.json");
         fsys::remove(i / ".tarnwick/pack-paths.json");
         // The pack ships "c" again, and with its records the edit would have stayed. Without them
         // "c" is put back and "mine" is kept aside.
         write_text(i / "config/c.cfg", "mine");
     },
     {}, {{.name = "overrides/config/c.cfg", .content = "c"}, {.name = "overrides/config/b.cfg", .content = "b2"}},
     {{"config/c.cfg", "c", {"mine"}}, {"config/b.cfg", "b2", {"b1"}}}},
    {"the record of the pack's paths alone still tells the user's change from the pack's",
     {}, {{.name = "overrides/config/c.cfg", .content = "c"}, {.name = "overrides/config/b.cfg", .content = "b1"}},
     [](const fsys::path& i) {
         // pack-paths.json stays and is enough for both answers: "mine" remains because the pack's
         // "c" did not change, and "b1" is replaced without a copy because it is what the pack
         // wrote.
         fsys::remove(i / ".tarnwick/overrides.json");
         write_text(i / "config/c.cfg", "mine");
     },
     {}, {{.name = "overrides/config/c.cfg", .content = "c"}, {.name = "overrides/config/b.cfg", .content = "b2"}},
     {{"config/c.cfg", "mine", {}}, {"config/b.cfg", "b2", {}}}},
    {"a mod the user dropped in stays when a new version ships one of the same name elsewhere",
     {{.path = "mods/a.jar", .content = "a"}}, {},
     [](const fsys::path& i) { write_text(i / "mods/own.jar", "own"); },
     {{.path = "mods/a.jar", .content = "a"}}, {{.name = "overrides/mods/other.jar", .content = "o"}},
     {{"mods/own.jar", "own", {}}, {"mods/other.jar", "o", {}}}},
    {"a mod shipped through the overrides that the next version drops is removed",
     {}, {{.name = "overrides/mods/omod.jar", .content = "o"}}, nullptr,
     {}, {},
     {{"mods/omod.jar", std::nullopt, {}}}},
    {"a dropped override the user changed is kept aside",
     {}, {{.name = "overrides/config/gone.cfg", .content = "g"}},
     [](const fsys::path& i) { write_text(i / "config/gone.cfg", "mine"); },
     {}, {},
     {{"config/gone.cfg", std::nullopt, {"mine"}}}},
    {"a dropped override written by both override folders is removed",
     {}, {{.name = "overrides/config/l.cfg", .content = "A"}, {.name = "client-overrides/config/l.cfg", .content = "B"}},
     nullptr,
     {}, {},
     {{"config/l.cfg", std::nullopt, {}}}},
    {"a dropped override inside a world the user played stays with the world",
     {}, {{.name = "overrides/saves/W/level.dat", .content = "pw"}},
     [](const fsys::path& i) { write_below(i / "saves/W/playerdata/me.dat", "me"); },
     {}, {},
     {{"saves/W/level.dat", "pw", {}}, {"saves/W/playerdata/me.dat", "me", {}}}},
    {"a pack world the user never opened gets the new version's content",
     {{.path = "saves/PW/level.dat", .content = "pw1"}}, {{.name = "overrides/saves/PW/icon.png", .content = "i1"}},
     nullptr,
     {{.path = "saves/PW/level.dat", .content = "pw2"}},
     {{.name = "overrides/saves/PW/icon.png", .content = "i2"}, {.name = "overrides/saves/PW/data/new.dat", .content = "n"}},
     {{"saves/PW/level.dat", "pw2", {}}, {"saves/PW/icon.png", "i2", {}}, {"saves/PW/data/new.dat", "n", {}}}},
    {"the user's edit stays where the layered overrides end as they did last time",
     {}, {{.name = "overrides/config/l.cfg", .content = "A"}, {.name = "client-overrides/config/l.cfg", .content = "B"}},
     [](const fsys::path& i) { write_text(i / "config/l.cfg", "mine"); },
     {}, {{.name = "overrides/config/l.cfg", .content = "C"}, {.name = "client-overrides/config/l.cfg", .content = "B"}},
     {{"config/l.cfg", "mine", {}}}},
    {"a file of the index that becomes a folder",
     {{.path = "config/thing", .content = "t"}}, {}, nullptr,
     {{.path = "config/thing/a.cfg", .content = "a"}}, {},
     {{"config/thing", "(folder)", {}}, {"config/thing/a.cfg", "a", {}}}},
    {"a folder of the index that becomes a file",
     {{.path = "config/thing/a.cfg", .content = "a"}}, {}, nullptr,
     {{.path = "config/thing", .content = "t"}}, {},
     {{"config/thing", "t", {}}, {"config/thing/a.cfg", std::nullopt, {}}}},
    {"an override the user changed that becomes a folder is kept aside",
     {}, {{.name = "overrides/config/thing", .content = "t"}},
     [](const fsys::path& i) { write_text(i / "config/thing", "mine"); },
     {}, {{.name = "overrides/config/thing/a.cfg", .content = "a"}},
     {{"config/thing", "(folder)", {"mine"}}, {"config/thing/a.cfg", "a", {}}}},
    {"an override folder that becomes a file keeps the user's file of it aside",
     {}, {{.name = "overrides/config/thing/a.cfg", .content = "a"}},
     [](const fsys::path& i) { write_text(i / "config/thing/mine.cfg", "m"); },
     {}, {{.name = "overrides/config/thing", .content = "t"}},
     {{"config/thing", "t", {}}, {"config/thing/mine.cfg", std::nullopt, {"m"}}, {"config/thing/a.cfg", std::nullopt, {}}}},
    {"a file of the index that becomes a folder of the overrides",
     {{.path = "config/thing", .content = "t"}}, {}, nullptr,
     {}, {{.name = "overrides/config/thing/a.cfg", .content = "a"}},
     {{"config/thing/a.cfg", "a", {}}}},
    {"a file of the user's where the pack now needs a folder is kept aside",
     {}, {}, [](const fsys::path& i) { write_below(i / "shaderpacks", "my shaders"); },
     {{.path = "shaderpacks/pack.zip", .content = "s"}}, {},
     {{"shaderpacks", "(folder)", {"my shaders"}}, {"shaderpacks/pack.zip", "s", {}}}},
    {"a damaged record of the pack's paths counts as none",
     {{.path = "mods/gone.jar", .content = "g"}}, {{.name = "overrides/mods/ogone.jar", .content = "o"}},
     [](const fsys::path& i) { write_text(i / ".tarnwick/pack-paths.json", R"({"finished":true,"files":{"mods/x":[1]}})"); },
     {{.path = "mods/a.jar", .content = "a"}}, {},
     {{"mods/gone.jar", std::nullopt, {}}, {"mods/ogone.jar", std::nullopt, {}}, {"mods/a.jar", "a", {}}}},
    {"without a readable installer's copy the user's own mod stays in place and in the editor's list",
     {{.path = "mods/a.jar", .content = "a"}, {.path = "mods/gone.jar", .content = "g"}}, {},
     [](const fsys::path& i) {
         // The user's mod goes in first, through the editor's copy; the damage that follows
         // touches the installer's copy alone.
         add_users_mod(i);
         // Not valid JSON, so it cannot be compared with the editor's copy. The expectations still
         // separate the two kinds of file: mods/gone.jar, which v1 shipped, is removed, while
         // mods/usermod.jar stays in place and listed.
         write_text(i / ".tarnwick/pack.modrinth.index.json", "{ damaged");
     },
     {{.path = "mods/a.jar", .content = "a2"}}, {},
     {{"mods/usermod.jar", "user mod", {}}, {"mods/a.jar", "a2", {}}, {"mods/gone.jar", std::nullopt, {}}},
     {"mods/a.jar", "mods/usermod.jar"}},
};

TEST(UpdateCases, every_change_of_the_user_is_in_place_or_kept_aside_and_the_new_version_is_in_place) {
    for (const auto& c : kCases) {
        // Each case gets its own platform, so no instance, record or backup from an earlier row
        // can affect it.
        ModPlatform platform;
        const PackSpec v1{.files = c.v1_files, .extra_entries = c.v1_overrides};
        auto first = install(platform, v1, "v1");
        // An ASSERT leaves the whole test, so a row whose install fails also keeps the rows after
        // it from running. The EXPECT checks below let the loop go on.
        ASSERT_TRUE(first.ok()) << c.reason << ": " << first.error();
        const auto instance = platform.instance_of(v1);
        // Rows without a user action pass nullptr, which makes an empty std::function; calling
        // that would throw.
        if (c.play) c.play(instance);
        // Neither spec sets a slug or a name, so both versions are the same pack and the second
        // install must find the folder of the first.
        const PackSpec v2{.files = c.v2_files, .extra_entries = c.v2_overrides};
        auto second = install(platform, v2, "v2");
        ASSERT_TRUE(second.ok()) << c.reason << ": " << second.error();
        EXPECT_EQ(second->instance_path, instance.string()) << c.reason;
        check(c, instance);
        if (!c.editor_lists.empty()) {
            EXPECT_EQ(editor_listed(instance), c.editor_lists) << c.reason;
        }
        // check() looks only at the paths a row names. Comparing the total catches a copy of some
        // other path, such as an untouched pack file that was kept aside needlessly.
        std::size_t copies = 0;
        for (const auto& e : c.expect) copies += e.in_backup.size();
        EXPECT_EQ(kept_aside(instance).size(), copies) << c.reason << ": nothing else is kept aside";
        // The report must agree with what lies on disk. As v1 goes into a fresh folder and leaves
        // no copies, all of them belong to the second job.
        EXPECT_EQ(second->kept_aside, copies) << c.reason;
        // The path is reported exactly when there is something to find there.
        EXPECT_EQ(second->backup_path.has_value(), copies > 0) << c.reason;
        if (second->backup_path) {
            // The prefix ends in a slash, so the reported path has to lie below the backup folder
            // and cannot be the bare root.
            EXPECT_THAT(*second->backup_path, StartsWith((instance / ".tarnwick/backup/").string()));
        }
    }
}

TEST(UpdateCases, the_report_counts_the_packs_bytes_in_place_and_what_was_kept_aside) {
    ModPlatform platform;
    const PackSpec v1{.files = {{.path = "mods/a.jar", .content = "aaaa"}},
                      .extra_entries = {{.name = "overrides/o.txt", .content = "o1"}}};
    auto first = install(platform, v1, "v1");
    ASSERT_TRUE(first.ok()) << first.error();
    // Four bytes of mods/a.jar and two of o.txt; files the installer writes for itself are not
    // counted.
    EXPECT_EQ(first->size_bytes, 6u);
    EXPECT_EQ(first->kept_aside, 0u);
    // back() reads the last key, which works because the JSON keeps its keys in the order they
    // were added. The list of keys further down confirms that backupPath comes last.
    EXPECT_EQ(to_json(*first).back(), nullptr) << "backupPath is null when nothing was kept aside";
    write_text(platform.instance_of(v1) / "o.txt", "mine");

    // mods/a.jar is unchanged, mods/b.jar is new, and o.txt is written twice, by overrides and
    // then by client-overrides. Each of these would show up in the totals if it were counted
    // wrongly.
    const PackSpec v2{.files = {{.path = "mods/a.jar", .content = "aaaa"}, {.path = "mods/b.jar", .content = "bb"}},
                      .extra_entries = {{.name = "overrides/o.txt", .content = "o22"},
                                        {.name = "client-overrides/o.txt", .content = "o333"}}};
    auto second = install(platform, v2, "v2");
    ASSERT_TRUE(second.ok()) << second.error();
    // a.jar gives 4, b.jar 2 and o.txt 4 for its final "o333", which makes 10. The "o22" written
    // before it is overwritten, so its 3 bytes must not be added.
    EXPECT_EQ(second->size_bytes, 4u + 2u + 4u) << "the file already in place counts, a path written twice once";
    // Counts the index files of the version, with mods/a.jar among them although it was already in
    // place.
    EXPECT_EQ(second->mods_installed, 2u);
    // Counts entries, not paths: both layers of o.txt are extracted, while size_bytes takes the
    // path once.
    EXPECT_EQ(second->overrides_extracted, 2u);
    // Two layers write to o.txt but the user's text is kept a single time; the second layer finds
    // the pack's own "o22" there.
    EXPECT_EQ(second->kept_aside, 1u);
    const auto json = to_json(*second);
    // The keys are collected in sequence and compared with ElementsAre, so a reordered key fails
    // this test just as a missing one does.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_THAT(keys, ::testing::ElementsAre("jobId", "instancePath", "packName", "modsInstalled", "overridesExtracted",
                                             "loader", "minecraftVersion", "sizeBytes", "keptAside", "backupPath"));
    ASSERT_TRUE(second->backup_path.has_value());
    EXPECT_EQ(json["backupPath"], *second->backup_path);
    EXPECT_EQ(read_text(fsys::path(*second->backup_path) / "o.txt"), "mine");
}

TEST(UpdateCases, a_backup_never_replaces_a_backup) {
    tw::test::TempDir dir;
    const auto instance = dir / "i";
    fsys::create_directories(instance / "config");
    // The class is used directly, without an install, because three copies of one path within one
    // job are hard to bring about through pack contents.
    Backup backup(instance);
    const char* contents[] = {"first", "second", "third"};
    for (const char* text : contents) {
        // Each round writes the file again with another text, so the copies can be told apart
        // afterwards.
        write_text(instance / "config/a.cfg", text);
        ASSERT_TRUE(backup.keep(instance / "config/a.cfg").ok());
    }
    // The number goes before the extension and starts at 2, so a copy keeps the file type it had.
    EXPECT_EQ(files_below(backup.folder()),
              (std::set<std::string>{"config/a.cfg", "config/a (2).cfg", "config/a (3).cfg"}));
    EXPECT_EQ(read_text(backup.folder() / "config/a.cfg"), "first") << "the first copy keeps the name";
    EXPECT_EQ(read_text(backup.folder() / "config/a (3).cfg"), "third");
    // Counts copies and not distinct paths: one path kept three times gives 3.
    EXPECT_EQ(backup.kept(), 3u);
}

// Every path below `root` with what it holds, folders (empty ones too) as "(folder)".
std::map<std::string, std::string> tree_of(const fsys::path& root) {
    std::map<std::string, std::string> out;
    // The recursive iterator does not descend into linked folders by default, so the result covers
    // what really lies below the root. The dereference on the next line relies on each entry still
    // existing when it is read.
    for (const auto& e : fsys::recursive_directory_iterator(root))
        out[fsys::relative(e.path(), root).generic_string()] = *content_of(e.path());
    return out;
}

// A user who moved a folder of the instance elsewhere and left a link in its place (to share
// settings between instances): an update that needs a file where a folder lies behind that
// link reaches nothing outside the instance. The write refuses the link, and what was behind
// it stays as it was, nothing of it kept aside.
TEST(UpdateCases, an_update_clears_nothing_behind_a_link_among_the_parent_folders) {
    // Each case makes v2 ship a file named foo where v1 made a folder foo, and places the link on
    // a folder above it. Clearing the way for the file would mean deleting through the link.
    struct Case {
        const char* reason;
        Entries v1_overrides;
        // The refusal must name this very path, so in the second case the message has to say
        // config/shared and not config.
        const char* linked;     // the folder moved out and linked, below the instance
        const char* users_own;  // a file of the user's added behind the link, below `linked`
        Files v2_files;
        Entries v2_overrides;
    };
    const Case cases[] = {
        {"the linked folder holds the folder the new version ships as a file",
         {{.name = "overrides/config/foo/a.cfg", .content = "a"}, {.name = "overrides/config/foo/deep/d.cfg", .content = "d"}},
         "config", "foo/mine.cfg",
         {}, {{.name = "overrides/config/foo", .content = "now a file"}}},
        {"one level lower: the linked folder is the one that holds the new file's name as a folder",
         {{.name = "overrides/config/shared/foo/a.cfg", .content = "a"}}, "config/shared", "foo/mine.cfg",
         {}, {{.name = "overrides/config/shared/foo", .content = "now a file"}}},
        {"the file comes through the index",
         {{.name = "overrides/config/foo/a.cfg", .content = "a"}}, "config", "foo/mine.cfg",
         {{.path = "config/foo", .content = "now a file"}}, {}},
    };
    for (const Case& c : cases) {
        // Adds the reason to any failure in this round, including those of the assertions below
        // that carry no message of their own.
        SCOPED_TRACE(c.reason);
        ModPlatform platform;
        const PackSpec v1{.extra_entries = c.v1_overrides};
        ASSERT_TRUE(install(platform, v1, "v1").ok());
        const auto instance = platform.instance_of(v1);
        const auto elsewhere = platform.dir / "elsewhere";
        fsys::create_directories(elsewhere);
        // The folder has to move away before the link can take its name. After that the instance
        // looks as before to any code that follows links.
        fsys::rename(instance / c.linked, elsewhere / "moved");
        fsys::create_directory_symlink(elsewhere / "moved", instance / c.linked);
        // v1 has already made the folder foo, which now lies behind the link, so plain write_text
        // is enough.
        write_text(elsewhere / "moved" / c.users_own, "mine");
        // An empty folder would vanish unnoticed if only files were compared. It is here so that a
        // clean-up which removes folders alone is caught too, which is why tree_of lists folders.
        fsys::create_directories(elsewhere / "moved/foo/empty");
        // Taken after the move and the user's additions, so any difference later on comes from the
        // update.
        const auto before = tree_of(elsewhere);

        auto second = install(platform, PackSpec{.files = c.v2_files, .extra_entries = c.v2_overrides}, "v2");
        // The update as a whole fails. Carrying on without the refused file would leave a version
        // that is only partly installed.
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "Refusing to follow a link inside the instance: " + (instance / c.linked).string());
        EXPECT_EQ(tree_of(elsewhere), before) << "nothing behind the link changed";
        // The user's file behind the link must not be moved to the backup either, since that would
        // take it away from the other place that uses it.
        EXPECT_TRUE(kept_aside(instance).empty()) << "nothing was moved into the instance's backup";
        EXPECT_TRUE(fsys::is_symlink(instance / c.linked)) << "the link stays";
    }
}

// The instance as far as the player and the editor see it: every file with its content
// (the metadata's time of writing and the record of the folder lock's last holder left
// out), and every copy kept aside by its path.
struct Snapshot {
    // Keyed by the path relative to the instance, so that snapshots from two platforms with
    // different temporary folders can be compared.
    std::map<std::string, std::string> files;
    // Held apart from files because a backup path contains the job's folder, and the compared runs
    // use different job names.
    std::multimap<std::string, std::string> kept;
};

Snapshot snapshot(const ModPlatform& platform, const fsys::path& instance) {
    // The index copies name the fixture server, whose port differs from run to run.
    const std::string server = platform.server.url("/");
    Snapshot out;
    for (const auto& name : files_below(instance)) {
        // kept_aside collects these below, without the name of the job's folder.
        if (name.starts_with(".tarnwick/backup/")) continue;
        std::string text = read_text(instance / name);
        // Only the content is cleared. The name stays in the map, so a lock file present in one
        // run and absent in the other still counts as a difference.
        if (name == ".tarnwick/game.lock") text.clear();
        if (name == "tarnwick-pack.json") {
            auto meta = nlohmann::json::parse(text);
            // The time of writing differs between any two runs. The rest of the metadata, such as
            // the version it describes, is still compared.
            meta.erase("installed_at");
            text = meta.dump();
        }
        // Each search starts again at the place just replaced. This comes to an end because the
        // replacement text does not contain the server's address.
        for (auto at = text.find(server); at != std::string::npos; at = text.find(server, at))
            text.replace(at, server.size(), "SERVER/");
        out.files[name] = text;
    }
    out.kept = kept_aside(instance);
    return out;
}

// A v1 the user played and a v2 that changes, drops, moves and adds.
struct RetryScene {
    // Each file stands for one way a path can fare: kept.jar is the same in both versions,
    // dropped.jar goes, changed-dropped.jar goes after the user edited it, shared.jar is changed
    // by both sides, and moves.jar passes from the index to the overrides. Of the overrides,
    // same.cfg keeps its content while options.txt and ui.cfg change.
    PackSpec v1{.files = {{.path = "mods/kept.jar", .content = "kept"},
                          {.path = "mods/dropped.jar", .content = "dropped"},
                          {.path = "mods/changed-dropped.jar", .content = "cd"},
                          {.path = "mods/shared.jar", .content = "shared 1"},
                          {.path = "mods/moves.jar", .content = "moves"}},
                .extra_entries = {{.name = "overrides/options.txt", .content = "opt 1"},
                                  {.name = "overrides/config/same.cfg", .content = "same"},
                                  {.name = "overrides/config/ui.cfg", .content = "ui 1"}}};
    // The new world has two files on purpose. If a run breaks off after the first, the folder
    // saves/New already exists at the retry and must not be taken for a world of the user's, or
    // the second file would be left out. ui.cfg comes in two layers, so a failure can also fall
    // between them.
    PackSpec v2{.files = {{.path = "mods/kept.jar", .content = "kept"},
                          {.path = "mods/shared.jar", .content = "shared 2"},
                          {.path = "mods/new.jar", .content = "new"}},
                .extra_entries = {{.name = "overrides/options.txt", .content = "opt 2"},
                                  {.name = "overrides/config/same.cfg", .content = "same"},
                                  {.name = "overrides/config/ui.cfg", .content = "ui 2"},
                                  {.name = "client-overrides/config/ui.cfg", .content = "ui 2c"},
                                  {.name = "overrides/mods/moves.jar", .content = "moves 2"},
                                  {.name = "overrides/saves/New/level.dat", .content = "new world"},
                                  {.name = "overrides/saves/New/icon.png", .content = "icon"}}};

    // v1 installed and played; returns the instance.
    fsys::path prepare(ModPlatform& platform) const {
        auto first = install(platform, v1, "v1");
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a path.
        EXPECT_TRUE(first.ok()) << first.error();
        const auto instance = platform.instance_of(v1);
        // The edits to changed-dropped.jar, shared.jar and options.txt meet a version that drops
        // or changes those files, so "my cd", "my shared" and "my opt" have to end up among the
        // copies.
        write_text(instance / "mods/changed-dropped.jar", "my cd");
        write_text(instance / "mods/shared.jar", "my shared");
        write_text(instance / "options.txt", "my opt");
        // The pack ships the same content again in v2, so this edit should stay in place without a
        // copy.
        write_text(instance / "config/same.cfg", "my same");
        // A world that neither version knows of; it has to come through every failure and retry
        // untouched.
        write_below(instance / "saves/Mine/level.dat", "my world");
        add_users_mod(instance);
        return instance;
    }
};

// Installs `spec` once with every write recorded, then once per write into a fresh
// platform with that write failing, followed by a retry; every retry must end with the
// instance of the run that never failed. Returns the writes and that instance.
std::pair<std::vector<std::string>, Snapshot> fail_each_write_then_retry(
    const std::function<fsys::path(ModPlatform&)>& prepare, const PackSpec& spec) {
    // The labels of the clean run in order. Their number decides how many failures are tried, so a
    // write added to the installer is covered without a change here, provided it calls the hook.
    std::vector<std::string> writes;
    Snapshot reference;
    {
        ModPlatform platform;
        // Runs before the hook is set, so the writes of the preparation are not recorded and do
        // not shift the positions counted later.
        const auto instance = prepare(platform);
        // The installer calls this before each write with a label for it, and goes on when the
        // answer is ok. Here it only takes notes.
        platform.context.before_write = [&](std::string_view what) {
            writes.emplace_back(what);
            return ok_status();
        };
        auto report = install(platform, spec, "clean");
        EXPECT_TRUE(report.ok()) << report.error();
        reference = snapshot(platform, instance);
    }
    for (std::size_t failing = 0; failing < writes.size(); ++failing) {
        // A fresh platform and a fresh preparation for each position, so that one failure does not
        // build on what another left.
        ModPlatform platform;
        const auto instance = prepare(platform);
        std::size_t seen = 0;
        platform.context.before_write = [&](std::string_view what) -> Status {
            // Exactly one call fails. With failing at 2, calls 0 and 1 pass and the third gets the
            // error. The position is compared and not the label, so a label that occurs twice is
            // still tried at both places.
            if (seen++ == failing) return fail("No space left on device (os error 28) at " + std::string(what));
            return ok_status();
        };
        auto failed = install(platform, spec, "failed");
        // A failed write has to surface as a failed install; one that was swallowed would leave a
        // gap that nobody reports.
        EXPECT_FALSE(failed.ok()) << writes[failing];
        if (!failed.ok()) {
            // The reason from the hook must reach the caller, so that the player learns the disk
            // is full.
            EXPECT_THAT(failed.error(), HasSubstr("No space left on device")) << writes[failing];
        }
        // The hook refers to the local counter and would go on counting during the retry, so it is
        // taken off first.
        platform.context.before_write = nullptr;
        auto retried = install(platform, spec, "retry");
        EXPECT_TRUE(retried.ok()) << writes[failing] << ": " << (retried.ok() ? "" : retried.error());
        // Without a successful retry there is nothing sensible to compare, and reading the report
        // of a failed one would be wrong. The loop goes on with the next position.
        if (!retried.ok()) continue;
        EXPECT_EQ(retried->instance_path, instance.string());
        const Snapshot after = snapshot(platform, instance);
        // Equality in both directions: a copy missing here means that a user's change was lost
        // between the two runs, and one too many means that the retry took the pack's own
        // half-written files for the user's.
        EXPECT_EQ(after.kept, reference.kept) << "failed at " << writes[failing];
        // Two loops instead of one comparison of the maps, so that a failure names the file. The
        // first finds missing and differing files, the second finds leftovers that the clean run
        // does not have.
        for (const auto& [name, text] : reference.files)
            EXPECT_EQ(after.files.count(name) ? after.files.at(name) : "(missing)", text)
                << "failed at " << writes[failing] << ": " << name;
        for (const auto& [name, text] : after.files)
            EXPECT_TRUE(reference.files.contains(name)) << "failed at " << writes[failing] << ": " << name;
    }
    return {writes, reference};
}

TEST(UpdateRetry, a_retry_after_a_failure_at_any_write_ends_like_a_run_that_never_failed) {
    const RetryScene scene;
    const auto [writes, reference] =
        fail_each_write_then_retry([&](ModPlatform& platform) { return scene.prepare(platform); }, scene.v2);
    // A floor for the number of recorded writes. Were the hook no longer called, the list would be
    // empty, the loop over failures would try nothing, and the test would pass without having
    // checked anything.
    ASSERT_GE(writes.size(), 12u);
    // The order that makes a retry sound: the pack's files first, the records after them,
    // the editor's copy before the installer's, the metadata last.
    const auto at = [&](const std::string& what) {
        // Gives the position of the first write with this label, or the length of the list if it
        // was not recorded.
        return std::find(writes.begin(), writes.end(), what) - writes.begin();
    };
    EXPECT_EQ(writes.front(), "write pack paths record") << "what the version may leave is known before its first file";
    // The user's changed jar is moved aside only after the record exists. A run that breaks off in
    // between can then still be told from the user's own doing.
    EXPECT_LT(at("write pack paths record"), at("keep mods/shared.jar"));
    EXPECT_LT(at("write overrides record"), at("write modrinth.index.json"));
    EXPECT_LT(at("write modrinth.index.json"), at("write pack.modrinth.index.json"));
    // As the last write, the metadata is still the earlier version's in every run that broke off,
    // whichever write failed.
    EXPECT_EQ(writes.back(), "write pack meta");
    EXPECT_EQ(reference.files.at("mods/usermod.jar"), "user mod");
    EXPECT_THAT(reference.files.at(".tarnwick/modrinth.index.json"), HasSubstr("mods/usermod.jar"));
    // The text "dropped.jar" is also the end of "changed-dropped.jar", so this one check covers
    // both files that v2 drops.
    EXPECT_THAT(reference.files.at(".tarnwick/modrinth.index.json"), ::testing::Not(HasSubstr("dropped.jar")));
}

TEST(UpdateRetry, a_retry_clears_paths_that_changed_between_file_and_folder_after_a_failure_at_any_write) {
    // Three paths change their kind in v2: config/thing turns from an index file into a folder,
    // config/dir from a folder of overrides into a file, and options.txt from an override into a
    // folder.
    const PackSpec v1{.files = {{.path = "config/thing", .content = "t"}, {.path = "mods/a.jar", .content = "a"}},
                      .extra_entries = {{.name = "overrides/config/dir/a.cfg", .content = "a"},
                                        {.name = "overrides/config/dir/b.cfg", .content = "b"},
                                        {.name = "overrides/options.txt", .content = "o"}}};
    const PackSpec v2{.files = {{.path = "config/thing/a.cfg", .content = "ta"}, {.path = "mods/a.jar", .content = "a"}},
                      .extra_entries = {{.name = "overrides/config/dir", .content = "d"},
                                        {.name = "overrides/options.txt/x", .content = "x"}}};
    const auto prepare = [&](ModPlatform& platform) {
        EXPECT_TRUE(install(platform, v1, "v1").ok());
        const auto instance = platform.instance_of(v1);
        // A file of the user's inside a folder that has to give way. It is not in any record of
        // the pack, so it must be kept aside before the folder is cleared.
        write_text(instance / "config/dir/mine.cfg", "mine");
        // An edited override whose place is needed for a folder, so the edit cannot stay where it
        // is.
        write_text(instance / "options.txt", "my options");
        return instance;
    };
    const auto [writes, reference] = fail_each_write_then_retry(prepare, v2);
    EXPECT_EQ(reference.files.at("config/thing/a.cfg"), "ta");
    EXPECT_EQ(reference.files.at("config/dir"), "d");
    EXPECT_EQ(reference.files.at("options.txt/x"), "x");
    // Exactly these two. The pack's own a.cfg, b.cfg and config/thing were not touched by the user
    // and make way without a copy.
    EXPECT_EQ(reference.kept, (std::multimap<std::string, std::string>{{"config/dir/mine.cfg", "mine"},
                                                                      {"options.txt", "my options"}}));
}

// The reference goes from v1 straight to v3. Every other run goes through a v2 that broke off, and
// has to end with the same files, so whatever v2 managed to write must be recognised later as the
// pack's.
TEST(UpdateRetry, nothing_of_a_version_that_broke_off_survives_the_next_version) {
    const PackSpec v1{.files = {{.path = "mods/a.jar", .content = "a1"}, {.path = "mods/keep.jar", .content = "k"}},
                      .extra_entries = {{.name = "overrides/config/c.cfg", .content = "c1"}}};
    // The three files named v2only exist in this version alone, two from the index and one from
    // the overrides. One of them lies in a folder of its own that v3 does not need either.
    const PackSpec v2{.files = {{.path = "mods/a.jar", .content = "a2"},
                                {.path = "mods/v2only.jar", .content = "v2"},
                                {.path = "mods/keep.jar", .content = "k"},
                                {.path = "config/v2only/x.cfg", .content = "x"}},
                      .extra_entries = {{.name = "overrides/config/c.cfg", .content = "c2"},
                                        {.name = "overrides/config/v2only.cfg", .content = "o2"}}};
    const PackSpec v3{.files = {{.path = "mods/a.jar", .content = "a3"}, {.path = "mods/keep.jar", .content = "k"}},
                      .extra_entries = {{.name = "overrides/config/c.cfg", .content = "c3"}}};
    const auto prepare = [&](ModPlatform& platform) {
        EXPECT_TRUE(install(platform, v1, "v1").ok());
        const auto instance = platform.instance_of(v1);
        add_users_mod(instance);
        // v2 and v3 both change this file, so the edit is kept aside by whichever install replaces
        // it first.
        write_text(instance / "config/c.cfg", "mine");
        return instance;
    };
    Snapshot reference;
    std::vector<std::string> writes;
    {
        ModPlatform platform;
        const auto instance = prepare(platform);
        // A second platform on which v2 is installed once without trouble, just to learn the
        // labels of its writes. The reference instance must not see v2, so it cannot be used for
        // this.
        ModPlatform dry;
        prepare(dry);
        dry.context.before_write = [&](std::string_view what) {
            writes.emplace_back(what);
            return ok_status();
        };
        ASSERT_TRUE(install(dry, v2, "v2").ok());
        ASSERT_TRUE(install(platform, v3, "v3").ok());
        reference = snapshot(platform, instance);
    }
    EXPECT_FALSE(reference.files.contains("mods/v2only.jar"));
    EXPECT_EQ(reference.files.at("mods/usermod.jar"), "user mod");

    // A named way of stopping v2 early. The function gets a prepared platform and has to leave it
    // ready for a normal install afterwards.
    struct Break {
        std::string how;
        std::function<void(ModPlatform&)> run;  // v2, ending early
    };
    std::vector<Break> breaks;
    for (std::size_t failing = 0; failing < writes.size(); ++failing)
        breaks.push_back({"a failure at " + writes[failing], [failing, &v2](ModPlatform& platform) {
                              // The counter belongs to this call, while the closure holds only the
                              // position, copied when the list was built. The hook refers to the
                              // counter and must therefore be removed before the function returns.
                              std::size_t seen = 0;
                              platform.context.before_write = [&seen, failing](std::string_view) -> Status {
                                  if (seen++ == failing) return fail("No space left on device (os error 28)");
                                  return ok_status();
                              };
                              EXPECT_FALSE(install(platform, v2, "v2").ok());
                              platform.context.before_write = nullptr;
                          }});
    breaks.push_back({"a wrong digest of its last file", [&v2](ModPlatform& platform) {
                          PackSpec broken = v2;
                          // The server offers a digest that the last index file cannot match, so
                          // the install fails on the content of a file and not on a write.
                          broken.files.back().sha1_override = std::string(40, 'e');
                          EXPECT_FALSE(install(platform, broken, "v2").ok());
                      }});
    breaks.push_back({"a cancel while its files download", [&v2](ModPlatform& platform) {
                          platform.serve(v2);
                          struct CancelAtSecondFile final : EventSink {
                              void emit(std::string_view, const nlohmann::ordered_json& payload) noexcept override {
                                  // Cancels at the second file, when downloading is under way. The
                                  // defaults passed to value() let events without a phase or a
                                  // counter go by without an exception, which matters because emit
                                  // is noexcept.
                                  if (payload.value("phase", "") == "downloadingFiles" && payload.value("current", 0) == 2)
                                      cancel_install("v2");
                              }
                          } events;
                          // The job name given here has to be the one the sink cancels, otherwise
                          // the install would run to its end.
                          EXPECT_EQ(install_modpack(platform.context, events, "cool-pack", "v2").error(), "cancelled");
                      }});
    for (const auto& b : breaks) {
        ModPlatform platform;
        const auto instance = prepare(platform);
        b.run(platform);
        auto third = install(platform, v3, "v3");
        // v3 has to succeed without any help, whatever state the broken v2 left.
        ASSERT_TRUE(third.ok()) << b.how << ": " << third.error();
        const Snapshot after = snapshot(platform, instance);
        // The files must match the reference exactly. The copies are not compared as a whole,
        // since the broken v2 may have kept some aside itself; they are checked for the user's
        // text further down.
        for (const auto& [name, text] : reference.files)
            EXPECT_EQ(after.files.count(name) ? after.files.at(name) : "(missing)", text) << b.how << ": " << name;
        for (const auto& [name, text] : after.files)
            EXPECT_TRUE(reference.files.contains(name)) << b.how << ": " << name << " survived";
        // Had a file of the broken v2 been mistaken for an addition of the user's, it would be
        // carried over into this list. The user's real addition, usermod.jar, has to be there.
        EXPECT_EQ(editor_listed(instance), (std::set<std::string>{"mods/a.jar", "mods/keep.jar", "mods/usermod.jar"}))
            << b.how << ": the editor lists no file of the broken version as the user's";
        // What the user had is in place or kept aside, never lost.
        std::multiset<std::string> kept;
        for (const auto& [name, text] : after.kept) kept.insert(text);
        // Looks for the text and ignores the path, so it does not matter which of the two installs
        // made the copy.
        EXPECT_TRUE(kept.contains("mine")) << b.how;
    }
}

TEST(UpdateCases, a_pack_that_writes_into_the_launchers_records_is_refused_and_changes_nothing) {
    struct Case {
        Files files;
        Entries overrides;
        // Spelled as the pack spells it, with just the name of the override folder taken off. The
        // cases with "./", "//" and ".." show that the check works on the resolved path while the
        // message repeats the original.
        std::string names;  // the path the refusal names
    };
    const Case cases[] = {
        {{}, {{.name = "overrides/.tarnwick/game.lock/x", .content = "x"}}, ".tarnwick/game.lock/x"},
        {{}, {{.name = "overrides/.tarnwick/game.lock", .content = "x"}}, ".tarnwick/game.lock"},
        {{}, {{.name = "overrides/.tarnwick/overrides.json", .content = R"({"files":{}})"}}, ".tarnwick/overrides.json"},
        {{}, {{.name = "client-overrides/./.tarnwick/owner.json", .content = R"({"slug":"x"})"}},
         "./.tarnwick/owner.json"},
        {{{.path = ".tarnwick/pack-paths.json", .content = "{}"}}, {}, ".tarnwick/pack-paths.json"},
        {{{.path = ".//.tarnwick/backup/x", .content = "x"}}, {}, ".//.tarnwick/backup/x"},
        {{{.path = "mods/../.tarnwick/x", .content = "x"}}, {}, "mods/../.tarnwick/x"},
    };
    const PackSpec v1{.files = {{.path = "mods/a.jar", .content = "a"}},
                      .extra_entries = {{.name = "overrides/config/c.cfg", .content = "c"}}};
    for (const auto& c : cases) {
        ModPlatform platform;
        ASSERT_TRUE(install(platform, v1, "v1").ok());
        const auto instance = platform.instance_of(v1);
        // Taken before the refused install, so it holds v1 as installed.
        const Snapshot before = snapshot(platform, instance);
        // The pack also brings an ordinary change, mods/a.jar with "a2". Finding the old content
        // afterwards shows that the refusal comes before any file of the version is put in place,
        // not when the bad path is reached.
        PackSpec hostile{.files = {{.path = "mods/a.jar", .content = "a2"}}, .extra_entries = c.overrides};
        // Index entries are added behind the ordinary file; for the cases that use overrides this
        // adds nothing.
        hostile.files.insert(hostile.files.end(), c.files.begin(), c.files.end());
        auto refused = install(platform, hostile, "hostile");
        ASSERT_FALSE(refused.ok()) << c.names;
        EXPECT_THAT(refused.error(), ::testing::EndsWith(": " + c.names));
        const Snapshot after = snapshot(platform, instance);
        EXPECT_EQ(after.files, before.files) << c.names << ": nothing in the instance changed";
        // Nothing was kept aside either, so the refusal came before any clearing began.
        EXPECT_TRUE(after.kept.empty()) << c.names;
    }

    // A record of an earlier launcher that names the launcher's own files never has them removed.
    ModPlatform platform;
    ASSERT_TRUE(install(platform, v1, "v1").ok());
    const auto instance = platform.instance_of(v1);
    const std::string owner = read_text(instance / ".tarnwick/owner.json");
    // The record claims that owner.json is an override, with the digest it really has. By the rule
    // for dropped overrides an unchanged file that the new version no longer ships is removed, so
    // the path itself has to protect it.
    write_text(instance / ".tarnwick/overrides.json",
               nlohmann::json{{"files", {{".tarnwick/owner.json", digest::sha1_hex(owner)},
                                         {"config/c.cfg", digest::sha1_hex("c")}}}}
                   .dump());
    // This version has no overrides at all, which makes both files in the record look dropped. The
    // launcher's file must stay and the ordinary one must go.
    ASSERT_TRUE(install(platform, PackSpec{.files = {{.path = "mods/a.jar", .content = "a"}}}, "v2").ok());
    EXPECT_EQ(read_text(instance / ".tarnwick/owner.json"), owner);
    EXPECT_FALSE(fsys::exists(instance / "config/c.cfg")) << "the dropped override goes";
}

TEST(UpdateRetry, a_first_install_retried_after_a_failure_at_any_write_ends_like_one_that_never_failed) {
    const RetryScene scene;
    const auto [writes, reference] = fail_each_write_then_retry(
        [&](ModPlatform& platform) { return platform.instance_of(scene.v2); }, scene.v2);
    // On a first install the marker comes before everything else, even before the record of the
    // pack's paths, so a folder left by a failure can already be matched to its pack.
    EXPECT_EQ(writes.front(), "write owner marker");
    EXPECT_EQ(reference.files.at("saves/New/level.dat"), "new world");
    // The client layer is applied after the general one, so its text is the one that remains.
    EXPECT_EQ(reference.files.at("config/ui.cfg"), "ui 2c");
}

TEST(UpdateRetry, a_folder_begun_by_a_failed_or_cancelled_install_is_the_packs_own) {
    struct Case {
        const char* reason;
        // Leaves a folder where the pack's own would go, either through a broken install or built
        // by hand.
        std::function<void(ModPlatform&, const PackSpec&)> first_attempt;
        std::string lands_in;
    };
    // Two files, so that the first can be in place when the second one fails.
    const PackSpec good{.files = {{.path = "mods/a.jar", .content = "A"}, {.path = "mods/b.jar", .content = "B"}}};
    const Case cases[] = {
        {"a first install that failed at a pack file",
         [](ModPlatform& p, const PackSpec& spec) {
             PackSpec broken = spec;
             // The second file cannot match its digest, which stops the install after the folder
             // has been begun.
             broken.files[1].sha1_override = std::string(40, 'e');
             EXPECT_FALSE(install(p, broken, "first").ok());
         },
         "Cool Pack (cool-pack)"},
        {"a first install cancelled while its files download",
         [](ModPlatform& p, const PackSpec& spec) {
             p.serve(spec);
             struct CancelAtFiles final : EventSink {
                 void emit(std::string_view, const nlohmann::ordered_json& payload) noexcept override {
                     // Cancels at the first event of the download phase; the name has to match the
                     // job started below.
                     if (payload.value("phase", "") == "downloadingFiles") cancel_install("first");
                 }
             } events;
             EXPECT_EQ(install_modpack(p.context, events, "cool-pack", "first").error(), "cancelled");
         },
         "Cool Pack (cool-pack)"},
        {"a folder another pack's failed install began",
         [](ModPlatform& p, const PackSpec& spec) {
             // The folder has the name this pack would choose, but its marker names another pack.
             // The install must go by the marker and move on to the name with " 2" behind it.
             const auto folder = p.instance_of(spec);
             fsys::create_directories(folder / "mods");
             write_text(folder / "mods/theirs.jar", "theirs");
             ASSERT_TRUE(write_owner_marker(folder, "other-pack").ok());
         },
         "Cool Pack (cool-pack) 2"},
    };
    for (const auto& c : cases) {
        ModPlatform platform;
        c.first_attempt(platform, good);
        const auto first = platform.instance_of(good);
        // Has to be read before the second install, which would create the folder and make the
        // check at the end meaningless.
        const bool began = fsys::exists(first);
        auto report = install(platform, good, "second");
        ASSERT_TRUE(report.ok()) << c.reason << ": " << report.error();
        const auto target = platform.context.instances_root / c.lands_in;
        EXPECT_EQ(report->instance_path, target.string()) << c.reason;
        EXPECT_EQ(read_text(target / "mods/b.jar"), "B") << c.reason;
        // The marker names this pack in the folder that was used, whether that folder was taken
        // over or newly made.
        EXPECT_EQ(read_owner_marker(target), "cool-pack") << c.reason;
        EXPECT_TRUE(began) << c.reason << ": the first attempt left its folder";
        // Holds just for the case with the other pack, whose files have to stay as they were.
        if (target != first) {
            EXPECT_EQ(read_text(first / "mods/theirs.jar"), "theirs") << c.reason;
        }
    }
}

TEST(UpdateRetry, a_renamed_pack_updates_the_folder_its_first_version_made) {
    ModPlatform platform;
    // The slug is left at its default in both versions and only the name changes, so the slug is
    // what ties them together.
    const PackSpec v1{.name = "Ren Pack", .files = {{.path = "mods/a.jar", .content = "a1"}}};
    ASSERT_TRUE(install(platform, v1, "v1").ok());
    const auto instance = platform.instance_of(v1);
    // A world and a mod of the user's own, which would be left behind in the old folder if the
    // update began a new one.
    write_below(instance / "saves/Mine/level.dat", "my world");
    write_text(instance / "mods/mine.jar", "mine");

    const PackSpec v2{.name = "Ren Pack: Season 2", .files = {{.path = "mods/a.jar", .content = "a2"}}};
    auto report = install(platform, v2, "v2");
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->instance_path, instance.string()) << "found by its slug, not its name";
    EXPECT_EQ(report->pack_name, "Ren Pack: Season 2");
    // The folder a fresh install would have made under the new name. The colon is missing because
    // it is dropped from file names.
    EXPECT_FALSE(fsys::exists(platform.context.instances_root / "Ren Pack Season 2 (cool-pack)"));
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "a2");
    EXPECT_EQ(read_text(instance / "saves/Mine/level.dat"), "my world");
    EXPECT_EQ(read_text(instance / "mods/mine.jar"), "mine");

    // A first install of another pack still names its folder after its own name and slug.
    const PackSpec other{.slug = "other", .name = "Ren Pack: Season 2", .files = {}};
    auto fresh = install(platform, other, "other");
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_EQ(fresh->instance_path, (platform.context.instances_root / "Ren Pack Season 2 (other)").string());
}

}  // namespace
}  // namespace tw::install
