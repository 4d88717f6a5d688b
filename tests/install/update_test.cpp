// Installing into a folder that already exists: an update of the same pack keeps every
// change of the user's (backup folder), drops the mods the new version no longer lists and
// never writes into a world; any other folder is left alone and the pack goes beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/install.h"
#include "install/install_fixture.h"
#include "install/pack_meta_file.h"
#include "install/pack_record.h"
#include "install/update.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tw::install {
namespace {

using ::testing::StartsWith;
using namespace test;

// The one backup folder of a job ("" when none was made).
fsys::path backup_folder(const fsys::path& instance) {
    const auto root = instance / ".tarnwick" / "backup";
    // The check comes first because iterating a folder that does not exist throws, and a job that
    // kept nothing aside is a normal outcome, not an error.
    if (!fsys::exists(root)) return {};
    std::vector<fsys::path> stamps;
    for (const auto& e : fsys::directory_iterator(root)) stamps.push_back(e.path());
    // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be used
    // in a function that returns a path. An empty root fails here too and then yields the empty
    // path below.
    EXPECT_EQ(stamps.size(), 1u) << "one backup folder per job";
    return stamps.empty() ? fsys::path() : stamps.front();
}

// Nullopt means no such entry, which stays distinct from an empty file, so a table row can demand
// absence and content with the same comparison.
std::optional<std::string> content_of(const fsys::path& path) {
    // The status of the entry itself is asked, without following links, so a dangling link counts
    // as present and is not mistaken for a removed file.
    if (!fsys::exists(fsys::symlink_status(path))) return std::nullopt;
    return read_text(path);
}

// Runs three installs into one instance: v1, then v2 over the user's edits, then v2 again. What
// happens to a file depends on three contents: what v1 put there, what is on disk now and what v2
// brings. The two specs and the edits between them are chosen to cover those combinations, so
// changing one string can turn a row of the table below into a different case.
TEST(Update, a_new_version_keeps_every_change_of_the_user_and_drops_the_mods_it_no_longer_lists) {
    ModPlatform platform;
    const PackSpec v1{
        .files = {{.path = "mods/big.jar", .content = "big v1"},
                  {.path = "mods/kept.jar", .content = "kept"},
                  {.path = "mods/gone-changed.jar", .content = "gone v1"},
                  {.path = "mods/shared.jar", .content = "shared v1"}},
        .extra_entries = {{.name = "overrides/options.txt", .content = "opt v1"},
                          {.name = "overrides/config/ui.json", .content = "ui v1"},
                          {.name = "overrides/servers.dat", .content = "srv v1"}},
    };
    platform.serve(v1);
    RecordingEventSink events;
    // The last argument names the job, not the pack's version. Which version gets installed is
    // decided by the spec served last, so serve() has to come before each change of version.
    ASSERT_TRUE(install_modpack(platform.context, events, "cool-pack", "v1").ok());
    const auto instance = platform.instance_of(v1);

    // The user plays: changes two settings, a mod of the pack and another that the next
    // version drops, makes a world and adds a mod of their own through the editor's index.
    write_text(instance / "options.txt", "opt user");
    // Both versions ship this file as "ui v1", so the new version has nothing new to offer and the
    // edit stays in place. The options file above differs between the versions, so there the
    // pack's text wins and the edit goes to the backup.
    write_text(instance / "config/ui.json", "ui user");
    write_text(instance / "mods/gone-changed.jar", "gone user");
    write_text(instance / "mods/shared.jar", "shared user");
    fsys::create_directories(instance / "saves/MyWorld");
    write_text(instance / "saves/MyWorld/level.dat", "my world");
    write_text(instance / "mods/usermod.jar", "user mod");
    // The user's mod is added to the index that the editor works on. The installer keeps its own
    // index under another name, and comparing the two is what can tell a mod added by the user
    // from one the pack listed.
    auto editor_copy = nlohmann::json::parse(read_text(instance / ".tarnwick/modrinth.index.json"));
    // The entry has to describe the file written above: the hash is taken from the same text, and
    // "user mod" is 8 bytes long.
    editor_copy["files"].push_back({{"path", "mods/usermod.jar"},
                                    {"hashes", {{"sha1", digest::sha1_hex("user mod")}}},
                                    {"downloads", {"https://cdn.example/usermod.jar"}},
                                    {"fileSize", 8}});
    write_text(instance / ".tarnwick/modrinth.index.json", editor_copy.dump());

    // Against v1, big.jar and gone-changed.jar are no longer listed, big2.jar is new, kept.jar is
    // identical and shared.jar has new content. The two world entries differ in whether the user
    // already has a world of that name.
    const PackSpec v2{
        .files = {{.path = "mods/big2.jar", .content = "big v2"},
                  {.path = "mods/kept.jar", .content = "kept"},
                  {.path = "mods/shared.jar", .content = "shared v2"}},
        .extra_entries = {{.name = "overrides/options.txt", .content = "opt v2"},
                          {.name = "overrides/config/ui.json", .content = "ui v1"},
                          {.name = "overrides/servers.dat", .content = "srv v1"},
                          {.name = "overrides/saves/MyWorld/level.dat", .content = "pack world"},
                          {.name = "overrides/saves/PackWorld/level.dat", .content = "pack world 2"}},
    };
    platform.serve(v2);
    auto report = install_modpack(platform.context, events, "cool-pack", "v2");
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->instance_path, instance.string()) << "the same pack is updated in place";
    // Of the five override entries, config/ui.json and saves/MyWorld/level.dat are skipped, which
    // leaves options.txt, servers.dat and saves/PackWorld/level.dat. The unchanged servers.dat
    // still counts as extracted.
    EXPECT_EQ(report->overrides_extracted, 3u)
        << "neither the entry inside the user's world nor the one the user changed is written";

    const auto backup = backup_folder(instance);
    // Fatal, because joining the table's paths to an empty backup path would make them relative to
    // the working directory and the checks below would look in the wrong place.
    ASSERT_FALSE(backup.empty());
    // One path serves for both lookups, as a file kept aside has the same relative path in the
    // backup folder as it had in the instance. Nullopt means the file must be absent on that side.
    struct Expect {
        const char* path;
        std::optional<std::string> in_instance;
        std::optional<std::string> in_backup;
        const char* reason;
    };
    const Expect expected[] = {
        {"mods/big.jar", std::nullopt, std::nullopt, "a dropped mod the user left alone is removed"},
        {"mods/gone-changed.jar", std::nullopt, "gone user", "a dropped mod the user changed is kept aside"},
        {"mods/big2.jar", "big v2", std::nullopt, "the new version's mod"},
        {"mods/kept.jar", "kept", std::nullopt, "unchanged in both versions"},
        {"mods/shared.jar", "shared v2", "shared user", "a changed pack file is replaced after a copy"},
        {"mods/usermod.jar", "user mod", std::nullopt, "the user's own mod stays"},
        {"options.txt", "opt v2", "opt user", "a changed setting is kept aside"},
        {"config/ui.json", "ui user", std::nullopt, "a changed config stays where the pack's is the same"},
        {"servers.dat", "srv v1", std::nullopt, "an untouched file needs no copy"},
        {"saves/MyWorld/level.dat", "my world", std::nullopt, "the user's world is never written into"},
        {"saves/PackWorld/level.dat", "pack world 2", std::nullopt, "a pack's world goes where the user has none"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(content_of(instance / e.path), e.in_instance) << e.path << ": " << e.reason;
        EXPECT_EQ(content_of(backup / e.path), e.in_backup) << e.path << ": " << e.reason;
    }
    // The loop above sees just the paths in its table. Comparing the whole set also catches a file
    // that was moved aside without being expected.
    EXPECT_EQ(files_below(backup),
              (std::set<std::string>{"mods/gone-changed.jar", "mods/shared.jar", "options.txt"}))
        << "nothing else is moved";

    // The editor still sees the user's mod next to the new version's files; the installer's
    // own copy is the new archive's index byte for byte.
    EXPECT_EQ(read_text(instance / ".tarnwick/pack.modrinth.index.json"), platform.index_for(v2));
    // Collected into a set so that the order of the entries in the index does not matter. The mods
    // dropped since v1 must be gone from it while the user's entry is carried over.
    std::set<std::string> listed;
    const auto editor_after = nlohmann::json::parse(read_text(instance / ".tarnwick/modrinth.index.json"));
    for (const auto& f : editor_after["files"]) listed.insert(f["path"].get<std::string>());
    EXPECT_EQ(listed, (std::set<std::string>{"mods/big2.jar", "mods/kept.jar", "mods/shared.jar", "mods/usermod.jar"}));

    // A third install of the same version changes nothing and keeps nothing aside.
    fsys::remove_all(instance / ".tarnwick/backup");
    // The backup of the second job was deleted first, so a folder found afterwards can only come
    // from this job. The user's config/ui.json still differs from the pack's at this point and
    // must not cause a backup either.
    ASSERT_TRUE(install_modpack(platform.context, events, "cool-pack", "v2.again").ok());
    EXPECT_FALSE(fsys::exists(instance / ".tarnwick/backup"));
    EXPECT_EQ(content_of(instance / "mods/usermod.jar"), "user mod");
}

TEST(Update, a_folder_of_another_instance_or_of_the_user_is_never_installed_into) {
    // The planting function gets the path of the pack's first choice of folder, which does not
    // exist yet when it is called.
    struct Case {
        const char* reason;
        std::function<void(const fsys::path&)> plant;  // what is in "Cool Pack (cool-pack)" before
        std::string lands_in;                          // the folder the pack goes to
    };
    const auto meta = [](const std::string& text) {
        // The text is captured by value because the returned function runs later, when the string
        // passed in is already gone. The options file serves as a witness: the pack ships one at
        // the same path, so an install into this folder would overwrite it.
        return [text](const fsys::path& dir) {
            fsys::create_directories(dir);
            write_text(dir / "tarnwick-pack.json", text);
            write_text(dir / "options.txt", "the other instance's");
        };
    };
    // The pack's own metadata file, damaged since, beside the marker its install wrote.
    const auto marked = [](std::function<void(const fsys::path&)> damage, const std::string& slug) {
        return [damage, slug](const fsys::path& dir) {
            fsys::create_directories(dir);
            write_text(dir / "options.txt", "the other instance's");
            // A failed assertion here leaves only this lambda, so the damage step is skipped while
            // the test itself carries on.
            ASSERT_TRUE(write_owner_marker(dir, slug).ok());
            damage(dir / "tarnwick-pack.json");
        };
    };
    // Cut off in the middle, so it does not parse even though the right slug is in the text.
    // Ownership then has to come from the marker.
    const auto damaged = [](const fsys::path& meta) { write_text(meta, R"({"slug":"cool-pack","version_id":)"); };
    const auto oversized = [](const fsys::path& meta) {
        // Well-formed JSON that names the right pack; its size is what sets it apart, with 2u <<
        // 20 = 2097152 bytes of padding.
        write_text(meta, R"({"slug":"cool-pack","version_id":"old","pad":")" + std::string(2u << 20, 'x') + "\"}");
    };
    const auto linked = [](const fsys::path& meta) {
        // The link's target holds valid metadata of the right pack, so the case turns on the entry
        // being a link and not on its content. The relative target resolves against the folder the
        // link is in.
        write_text(meta.parent_path() / "elsewhere.json", R"({"slug":"cool-pack","version_id":"old"})");
        fsys::create_symlink("elsewhere.json", meta);
    };
    // Damaged metadata alone does not decide the outcome: with a marker for this pack the folder
    // is reused, with a marker for another pack or with none it is left alone. Readable metadata
    // needs both the slug and a version_id to count as this pack's, which is why the vanilla
    // instance is passed over.
    const Case cases[] = {
        {"no folder", [](const fsys::path&) {}, "Cool Pack (cool-pack)"},
        {"the pack's folder with damaged metadata", marked(damaged, "cool-pack"), "Cool Pack (cool-pack)"},
        {"the pack's folder with oversized metadata", marked(oversized, "cool-pack"), "Cool Pack (cool-pack)"},
        {"the pack's folder with its metadata a link", marked(linked, "cool-pack"), "Cool Pack (cool-pack)"},
        {"another pack's folder with damaged metadata", marked(damaged, "other"), "Cool Pack (cool-pack) 2"},
        {"an empty folder", [](const fsys::path& dir) { fsys::create_directories(dir); }, "Cool Pack (cool-pack)"},
        {"a folder of the user's without pack metadata",
         [](const fsys::path& dir) {
             fsys::create_directories(dir);
             write_text(dir / "options.txt", "the other instance's");
         },
         "Cool Pack (cool-pack) 2"},
        {"another pack's instance", meta(R"({"slug":"other","version_id":"x"})"), "Cool Pack (cool-pack) 2"},
        {"a vanilla instance of the same name", meta(R"({"slug":"cool-pack","title":"Cool Pack"})"),
         "Cool Pack (cool-pack) 2"},
        {"unreadable metadata", meta("not json"), "Cool Pack (cool-pack) 2"},
        {"the second name taken too",
         [&](const fsys::path& dir) {
             meta(R"({"slug":"other","version_id":"x"})")(dir);
             // Occupies the next candidate as well, "Cool Pack (cool-pack) 2", so the search has
             // to go on to 3.
             meta(R"({"slug":"other2","version_id":"x"})")(dir.parent_path() / (dir.filename().string() + " 2"));
         },
         "Cool Pack (cool-pack) 3"},
        {"an earlier install of the same pack", meta(R"({"slug":"cool-pack","version_id":"old"})"),
         "Cool Pack (cool-pack)"},
    };
    for (const auto& c : cases) {
        // A new platform for each case, since the expected names hold only when no folder of an
        // earlier case is in the way.
        ModPlatform platform;
        const PackSpec spec{.files = {{.path = "mods/a.jar", .content = "A"}},
                            .extra_entries = {{.name = "overrides/options.txt", .content = "the pack's"}}};
        platform.serve(spec);
        const auto first = platform.instance_of(spec);
        c.plant(first);
        // Taken after planting and before the install, so it is the state that must survive. A
        // folder that was not planted gives an empty set.
        const auto before = fsys::exists(first) ? files_below(first) : std::set<std::string>{};
        // True when the folder holds the witness file and the pack is expected elsewhere. For
        // "another pack's instance" the target ends in " 2", so it is true; for an earlier install
        // of the same pack the target is this very folder, where options.txt may rightly change.
        const bool was_other = fsys::exists(first / "options.txt") && std::string(c.lands_in) != first.filename();
        RecordingEventSink events;
        auto report = install_modpack(platform.context, events, "cool-pack", "job");
        ASSERT_TRUE(report.ok()) << c.reason << ": " << report.error();
        const auto target = platform.context.instances_root / c.lands_in;
        EXPECT_EQ(report->instance_path, target.string()) << c.reason;
        EXPECT_EQ(read_text(target / "mods/a.jar"), "A") << c.reason;
        EXPECT_EQ(read_sidecar(target).has_value(), true) << c.reason;
        // Looks at the entry without following links, so in the linked case the install must have
        // put a real file in the link's place.
        EXPECT_TRUE(fsys::is_regular_file(fsys::symlink_status(target / "tarnwick-pack.json"))) << c.reason;
        if (was_other) {
            EXPECT_EQ(files_below(first), before) << c.reason << ": the other folder is untouched";
            EXPECT_EQ(read_text(first / "options.txt"), "the other instance's") << c.reason;
        }
    }
}

// The first install creates the instance, leftovers are planted in it and in the temp folder, and
// a second install that is bound to fail then has to sweep them. The sweep is thus shown to take
// place even when the job does not succeed.
TEST(Update, a_failed_job_leaves_no_archive_and_a_dead_writers_leftovers_are_swept) {
    ModPlatform platform;
    const PackSpec spec{.files = {{.path = "mods/a.jar", .content = "A"}}};
    platform.serve(spec);
    RecordingEventSink events;
    ASSERT_TRUE(install_modpack(platform.context, events, "cool-pack", "first").ok());
    const auto instance = platform.instance_of(spec);

    // A process that has ended: its id names nobody now.
    const pid_t dead = ::fork();
    // The child leaves through _exit so that it does not run the exit handlers or flush the output
    // buffers it inherited from the test process.
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    int status = 0;
    // Waiting reaps the child. Until then it would linger as a zombie and its id would still
    // belong to a process.
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    const std::string d = std::to_string(dead);
    const std::string me = std::to_string(::getpid());
    struct Planted {
        fsys::path path;
        bool stays;
    };
    // The process id inside the name decides: files of the ended child go, while those of this
    // process and of process 1, which lives as long as the system does, stay. The name must also
    // have the full form, so an archive name without a number and a file lacking the leading dot
    // and the .part ending are kept even with the dead id in the latter.
    const Planted planted[] = {
        {instance / "mods" / (".b.jar.tw-" + d + "-0-0123abcd.part"), false},
        {instance / "config" / (".c.toml.tw-" + d + "-7-89abcdef.part"), false},
        {instance / "mods" / (".b.jar.tw-" + me + "-0-0123abcd.part"), true},
        {instance / "mods" / ".b.jar.tw-1-0-0123abcd.part", true},
        {platform.context.temp_dir / ("tarnwick-" + d + "-old.1.mrpack"), false},
        {platform.context.temp_dir / (".tarnwick-" + d + "-old.2.mrpack.tw-" + d + "-3-00ff00ff.part"), false},
        {platform.context.temp_dir / ("tarnwick-" + me + "-running.mrpack"), true},
        {platform.context.temp_dir / "tarnwick-someone-else.mrpack", true},
        {instance / "mods" / ("b.jar.tw-" + d + "-0-0123abcd"), true},
    };
    for (const auto& p : planted) {
        // The pack has no config folder, so it is made here; the sweep has to reach beyond the
        // folders the pack itself fills.
        fsys::create_directories(p.path.parent_path());
        write_text(p.path, "left over");
    }

    // The second install fails on a pack file; it removes its own archive on the way out
    // and, at its start, what the dead writer left.
    platform.serve(PackSpec{.files = {{.path = "mods/a.jar", .content = "A", .sha1_override = std::string(40, 'e')}}});
    // The served hash is forty hex digits, the right length for SHA-1, but not the hash of "A".
    // The copy of a.jar from the first install does not match it either, so the job cannot succeed
    // by reusing that file.
    auto failed = install_modpack(platform.context, events, "cool-pack", "second");
    ASSERT_FALSE(failed.ok());
    EXPECT_THAT(failed.error(), StartsWith("sha1 mismatch for "));
    EXPECT_FALSE(fsys::exists(temp_archive_path(platform.context.temp_dir, "second")));
    for (const auto& p : planted)
        EXPECT_EQ(fsys::exists(p.path), p.stays) << p.path;
}

}  // namespace
}  // namespace tw::install
