// Edits of one instance that must not lose or leak anything: concurrent additions, links
// planted on the way (before and during an edit), numbers of the index that the launcher
// does not read, and the user's own mods through an update of the pack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

#include <fcntl.h>

#include "editor/add.h"
#include "editor/create.h"
#include "editor/index_file.h"
#include "editor/remove.h"
#include "editor_fixture.h"
#include "platform_fixture.h"
#include "install/install.h"
#include "install/install_fixture.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::editor {
namespace {

using ::testing::HasSubstr;
using test::editor_index;
using test::Reply;
using test::slurp;
using test::write_file;
namespace fs = std::filesystem;

// Runs additions and removals against real folders and a loopback platform, then checks both the
// reply and what is on disk afterwards. The tests call the fixture's add and remove, which work on
// whatever dir names at that moment, and read the index back through listed(). Mods are served
// before they are added, since the editor looks them up on the loopback server. Tests that also
// install a pack point the installer at the same sandbox, so both sides meet in one instances
// root.
struct Platform : test::PlatformInstance {
    // Needs an index on disk: editor_index gives null for a missing file, and looking up a member
    // of a const null throws. The set ignores the order of the entries and would hide a duplicate.
    std::set<std::string> listed() const {
        std::set<std::string> out;
        const nlohmann::json index = editor_index(dir);
        for (const auto& f : index["files"]) out.insert(f["path"].get<std::string>());
        return out;
    }
};

// All additions change the same index file. One that wrote back a copy read before another
// finished would drop that other entry, and the set would hold fewer than eight paths.
TEST(EditSafety, concurrent_additions_to_one_instance_keep_every_entry) {
    Platform p;
    constexpr int kCount = 8;
    std::set<std::string> expected;
    for (int i = 0; i < kCount; ++i) {
        p.serve("mod" + std::to_string(i), "bytes of mod " + std::to_string(i));
        expected.insert("mods/mod" + std::to_string(i) + ".jar");
    }
    std::vector<std::future<Result<ModEditReport>>> adds;
    // launch::async gives each addition its own thread; the default policy could defer them and
    // run them one by one inside get(). The index i is captured by value because the loop goes on
    // changing it.
    for (int i = 0; i < kCount; ++i)
        adds.push_back(std::async(std::launch::async, [&p, i] { return p.add("mod" + std::to_string(i)); }));
    for (auto& a : adds) {
        auto report = a.get();
        EXPECT_TRUE(report.ok()) << report.error();
    }
    EXPECT_EQ(p.listed(), expected);
    // Each body carries its own number, so a jar that received another addition's bytes is caught,
    // not just a missing one.
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(slurp(p.dir / "mods" / ("mod" + std::to_string(i) + ".jar")), "bytes of mod " + std::to_string(i));
}

TEST(EditSafety, links_on_the_way_are_refused_and_nothing_outside_the_instance_changes) {
    struct Case {
        const char* reason;
        const char* link;     // the folder inside the instance that is a link to "outside"
        const char* action;   // "add" or "remove"
        const char* mod_path;  // for remove
    };
    const Case cases[] = {
        {"a linked mods folder, addition", "mods", "add", ""},
        {"a linked editor folder, addition", ".tarnwick", "add", ""},
        {"a linked mods folder, removal", "mods", "remove", "mods/keep.jar"},
        {"a linked folder in the mod path, removal", "linkdir", "remove", "linkdir/keep.jar"},
        {"a linked editor folder, removal", ".tarnwick", "remove", "mods/own.jar"},
    };
    for (const auto& c : cases) {
        // A fresh sandbox per case, so a link planted for one case cannot affect the next.
        Platform p;
        p.serve("sodium", "sodium bytes");
        const fs::path outside = p.sandbox.root() / "outside";
        write_file(outside / "keep.jar", "outside file");
        // With .tarnwick linked, the index path leads to this file. It is a valid empty index, so
        // an editor that followed the link would find something it could read and rewrite.
        write_file(outside / "modrinth.index.json", R"({"files":[]})");
        write_file(p.dir / "mods" / "own.jar", "own");
        // Writing own.jar has just created the mods folder, and a link cannot be created under a
        // name that is taken.
        if (std::string(c.link) == "mods") fs::remove_all(p.dir / "mods");
        fs::create_directory_symlink(outside, p.dir / c.link);
        const auto before = tw::install::test::files_below(outside);

        auto result = std::string(c.action) == "add" ? p.add("sodium") : p.remove(c.mod_path);
        ASSERT_FALSE(result.ok()) << c.reason;
        // The error names the link itself, not the file asked for: removing linkdir/keep.jar
        // reports the path that ends in linkdir.
        EXPECT_EQ(result.error(), "Refusing to follow a link inside the instance: " + (p.dir / c.link).string())
            << c.reason;
        EXPECT_EQ(tw::install::test::files_below(outside), before) << c.reason;
        EXPECT_EQ(slurp(outside / "keep.jar"), "outside file") << c.reason;
        EXPECT_EQ(slurp(outside / "modrinth.index.json"), R"({"files":[]})") << c.reason;
        // In the mods cases own.jar went away with the real folder. In the last case it is the
        // very file to remove, so its survival shows that the refusal came before any deletion.
        if (std::string(c.link) != "mods") {
            EXPECT_EQ(slurp(p.dir / "mods" / "own.jar"), "own") << c.reason;
        }
    }
}

TEST(EditSafety, a_mods_folder_swapped_for_a_link_during_a_download_is_refused) {
    Platform p;
    test::Gate held;
    // The jar's body stops after one byte until held is released, which keeps the addition in the
    // middle of its download.
    p.serve("sodium", "sodium bytes", held);
    // The exchange below needs both names to exist, so the real folder is made up front.
    fs::create_directories(p.dir / "mods");
    auto adding = std::async(std::launch::async, [&] { return p.add("sodium"); });
    // The first request is for the version list, the second for the jar; waiting for both puts the
    // swap after the lookup.
    ASSERT_TRUE(p.server.wait_for_requests(2)) << "the download has started";

    const fs::path outside = p.sandbox.root() / "outside";
    fs::create_directories(outside);
    // One atomic exchange: the addition never sees the folder missing, only the folder or the link.
    fs::create_directory_symlink(outside, p.dir / "mods.link");
    ASSERT_EQ(::renameat2(AT_FDCWD, (p.dir / "mods.link").c_str(), AT_FDCWD, (p.dir / "mods").c_str(),
                          RENAME_EXCHANGE),
              0)
        << std::strerror(errno);
    // Released only after the swap, so the rest of the addition finds the link where the folder
    // was.
    held.release();

    auto report = adding.get();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error(), "Refusing to follow a link inside the instance: " + (p.dir / "mods").string());
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing was claimed or renamed through the link";
    // The instance started without an index, so one found here could only come from this addition.
    EXPECT_FALSE(fs::exists(p.dir / ".tarnwick" / "modrinth.index.json")) << "no entry for a mod that is not there";
}

TEST(EditSafety, members_the_editor_does_not_read_keep_their_text_through_edits) {
    Platform p;
    p.serve("sodium", "sodium bytes");
    // Values that change when parsed into ordinary numbers and printed again: the 23-digit integer
    // does not fit in 64 bits, 1.10 would become 1.1, and 1E+2 would lose its exponent form.
    write_file(p.dir / ".tarnwick" / "modrinth.index.json",
               R"({"formatVersion":1,"big":12345678901234567890123,"ratio":1.10,"neg":-0.0,"exp":1E+2,)"
               R"("files":[{"path":"mods/old.jar","fileSize":12345678901234567890123,"extra":{"v":1.10}}],)"
               R"("name":"Pack"})");
    write_file(p.dir / "mods" / "old.jar", "old");
    ASSERT_TRUE(p.add("sodium").ok());
    std::string text = slurp(p.dir / ".tarnwick" / "modrinth.index.json");
    // The space after each colon is not in the input: the index is laid out anew, while the
    // number's own text must stay as it was.
    for (const char* literal : {"\"big\": 12345678901234567890123", "\"ratio\": 1.10", "\"neg\": -0.0", "\"exp\": 1E+2",
                                "\"fileSize\": 12345678901234567890123", "\"v\": 1.10"})
        EXPECT_THAT(text, HasSubstr(literal)) << "after an addition";
    EXPECT_EQ(p.listed(), (std::set<std::string>{"mods/old.jar", "mods/sodium.jar"}));

    ASSERT_TRUE(p.remove("mods/old.jar").ok());
    text = slurp(p.dir / ".tarnwick" / "modrinth.index.json");
    // fileSize and v are left out here because they belonged to the old.jar entry, which has just
    // been removed.
    for (const char* literal : {"\"big\": 12345678901234567890123", "\"ratio\": 1.10", "\"neg\": -0.0", "\"exp\": 1E+2"})
        EXPECT_THAT(text, HasSubstr(literal)) << "after a removal";
    EXPECT_EQ(p.listed(), (std::set<std::string>{"mods/sodium.jar"}));
}

TEST(EditSafety, a_mod_the_user_added_survives_an_update_of_the_pack_and_stays_listed) {
    Platform p;
    tw::install::test::ModPlatform pack;
    pack.context.instances_root = p.sandbox.instances();
    const tw::install::test::PackSpec v1{.files = {{.path = "mods/big.jar", .content = "big v1"}}};
    pack.serve(v1);
    RecordingEventSink events;
    auto first = tw::install::install_modpack(pack.context, events, "cool-pack", "v1");
    ASSERT_TRUE(first.ok()) << first.error();
    // From here on add, remove and listed() work on the installed pack instead of the fixture's
    // own folder.
    p.dir = first->instance_path;

    p.serve("usermod", "the user's mod");
    ASSERT_TRUE(p.add("usermod").ok());

    // This version drops big.jar and brings big2.jar, so the update has both a deletion and an
    // addition to make around the user's mod.
    const tw::install::test::PackSpec v2{.files = {{.path = "mods/big2.jar", .content = "big v2"}}};
    pack.serve(v2);
    auto second = tw::install::install_modpack(pack.context, events, "cool-pack", "v2");
    ASSERT_TRUE(second.ok()) << second.error();
    // The update must go into the same folder; a second instance beside it would make the checks
    // below meaningless.
    EXPECT_EQ(second->instance_path, p.dir.string());
    EXPECT_FALSE(fs::exists(p.dir / "mods/big.jar")) << "the dropped mod is gone";
    EXPECT_EQ(slurp(p.dir / "mods/usermod.jar"), "the user's mod");
    EXPECT_EQ(p.listed(), (std::set<std::string>{"mods/big2.jar", "mods/usermod.jar"}));

    // And it can still be removed through the editor.
    ASSERT_TRUE(p.remove("mods/usermod.jar").ok());
    EXPECT_EQ(p.listed(), (std::set<std::string>{"mods/big2.jar"}));
}

TEST(EditSafety, a_pack_named_like_a_created_instance_goes_beside_it) {
    Platform p;
    auto created = create_vanilla_instance({.name = "Vanilla 1.21.4", .mc_version = "1.21.4"}, p.services);
    ASSERT_TRUE(created.ok()) << created.error();
    const fs::path mine = created->instance_path;
    ASSERT_EQ(mine.filename(), "Vanilla 1.21.4 (vanilla)");
    // The pack below ships the same file with fov:70, so installing over this folder would show as
    // a changed value.
    write_file(mine / "options.txt", "fov:100");
    const std::string meta = slurp(mine / "tarnwick-pack.json");

    tw::install::test::ModPlatform pack;
    pack.context.instances_root = p.sandbox.instances();
    // Title and slug give the folder name "Vanilla 1.21.4 (vanilla)", the one the created instance
    // already has, while game version and loader differ.
    const tw::install::test::PackSpec spec{
        .slug = "vanilla",
        .title = "Vanilla 1.21.4",
        .name = "Vanilla 1.21.4",
        .deps = R"({"minecraft":"1.20.1","fabric-loader":"0.15.0"})",
        .files = {{.path = "mods/a.jar", .content = "A"}},
        .extra_entries = {{.name = "overrides/options.txt", .content = "fov:70"}}};
    pack.serve(spec);
    RecordingEventSink events;
    auto installed = tw::install::install_modpack(pack.context, events, "vanilla", "job");
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(installed->instance_path, (p.sandbox.instances() / "Vanilla 1.21.4 (vanilla) 2").string());
    EXPECT_EQ(slurp(mine / "tarnwick-pack.json"), meta) << "the created instance keeps its game and loader";
    EXPECT_EQ(slurp(mine / "options.txt"), "fov:100");
    EXPECT_FALSE(fs::exists(mine / "mods/a.jar"));

    // Creating does not pick a numbered name as the install did: the taken folder is an error that
    // names it.
    auto again = create_vanilla_instance({.name = "Vanilla 1.21.4", .mc_version = "1.21.4"}, p.services);
    EXPECT_EQ(again.ok() ? "created" : again.error(), "Instance folder already exists: " + mine.string());
}

}  // namespace
}  // namespace tw::editor
