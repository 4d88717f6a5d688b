// The editor and an update of the same instance never write into it at once: while the
// update holds the folder, every addition and removal is refused with a text that says so
// (also an addition whose download was under way when the update began), and the update's
// report and both index copies stay true; while a game holds the folder, editing goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "commands/edit_lock.h"
#include "commands/folder_lock.h"
#include "editor/add.h"
#include "editor/remove.h"
#include "editor_fixture.h"
#include "install/install.h"
#include "install/install_fixture.h"
#include "platform/digest/sha1.h"
#include "platform/process/identity.h"
#include "platform_fixture.h"
#include "support/fixture_server.h"

namespace tw::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using install::test::ModPlatform;
using install::test::PackSpec;
using test::Reply;
using test::slurp;

std::size_t requests_of(const test::FixtureServer& server, std::string_view path) {
    std::size_t n = 0;
    for (const auto& request : server.requests())
        if (request.path == path) ++n;
    return n;
}

// True once `path` has been asked for (a bound far past any loaded machine's delay).
bool asked_for(const test::FixtureServer& server, std::string_view path) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (requests_of(server, path) == 0) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The paths an index copy lists.
std::set<std::string> listed_in(const fs::path& index) {
    std::set<std::string> out;
    const nlohmann::json document = nlohmann::json::parse(slurp(index));
    for (const auto& f : document.at("files")) out.insert(f["path"].get<std::string>());
    return out;
}

struct Editing : test::PlatformInstance {
    Editing() { services.timeout = 120s; }
};

std::string outcome(const Result<ModEditReport>& edit) { return edit.ok() ? edit->action : edit.error(); }

TEST(EditDuringInstall, every_edit_is_refused_while_an_update_holds_the_folder_and_the_update_stays_true) {
    Editing p;
    ModPlatform pack;
    pack.context.instances_root = p.sandbox.instances();
    // The held download waits while the test edits: far longer than usual on a loaded machine.
    pack.context.client.timeout = 120s;
    RecordingEventSink events;
    const PackSpec v1{.files = {{.path = "mods/a.jar", .content = "a"}}};
    pack.serve(v1);
    auto first = install::install_modpack(pack.context, events, "cool-pack", "v1");
    ASSERT_TRUE(first.ok()) << first.error();
    p.dir = first->instance_path;
    p.serve("usermod", "the user's mod");
    ASSERT_EQ(outcome(p.add("usermod")), "added");

    // An addition whose download is under way when the update begins.
    test::Gate slow_download;
    p.serve("slowmod", "slow bytes", slow_download);
    auto slow = std::async(std::launch::async, [&] { return p.add("slowmod"); });
    ASSERT_TRUE(asked_for(p.server, "/files/slowmod.jar"));

    // v2 keeps a.jar as it is, writes fresh.jar, and its last download is held: the update
    // is then past its checks and writing into the folder.
    const PackSpec v2{.files = {{.path = "mods/a.jar", .content = "a"},
                                {.path = "mods/fresh.jar", .content = "fresh"},
                                {.path = "mods/z-held.jar", .content = "held"}}};
    pack.serve(v2);
    test::Gate held;
    pack.server.route("GET", "/files/2", Reply{.body = "held", .gate = held});
    std::optional<Result<install::InstallReport>> updated;
    std::thread update([&] { updated.emplace(install::install_modpack(pack.context, events, "cool-pack", "v2")); });
    ASSERT_TRUE(asked_for(pack.server, "/files/2"));

    const std::string refused =
        "Instance \"Cool Pack (cool-pack)\" is being installed or updated — add or remove mods once that has finished.";
    p.serve("latemod", "late bytes");
    const struct {
        const char* reason;
        std::function<Result<ModEditReport>()> edit;
    } edits[] = {
        {"removing a file the update found in place", [&] { return p.remove("mods/a.jar"); }},
        {"removing a file the update has just written", [&] { return p.remove("mods/fresh.jar"); }},
        {"removing the user's own mod", [&] { return p.remove("mods/usermod.jar"); }},
        {"adding a mod", [&] { return p.add("latemod"); }},
    };
    for (const auto& e : edits) EXPECT_EQ(outcome(e.edit()), refused) << e.reason;
    EXPECT_EQ(requests_of(p.server, "/v2/project/latemod/version"), 0u) << "refused before asking the platform";
    slow_download.release();
    EXPECT_EQ(outcome(slow.get()), refused) << "an addition whose download ran when the update began";
    EXPECT_EQ(install::test::files_below(p.dir / "mods"),
              (std::set<std::string>{"a.jar", "fresh.jar", "usermod.jar"}))
        << "nothing of the refused addition is left";

    held.release();
    update.join();
    ASSERT_TRUE(updated->ok()) << updated->error();
    EXPECT_EQ((*updated)->mods_installed, 3u);
    EXPECT_EQ((*updated)->kept_aside, 0u);
    EXPECT_EQ(slurp(p.dir / "mods/a.jar"), "a");
    EXPECT_EQ(slurp(p.dir / "mods/fresh.jar"), "fresh");
    EXPECT_EQ(slurp(p.dir / "mods/z-held.jar"), "held");
    EXPECT_EQ(slurp(p.dir / "mods/usermod.jar"), "the user's mod");
    EXPECT_EQ(listed_in(p.dir / ".tarnwick/pack.modrinth.index.json"),
              (std::set<std::string>{"mods/a.jar", "mods/fresh.jar", "mods/z-held.jar"}));
    EXPECT_EQ(listed_in(p.dir / ".tarnwick/modrinth.index.json"),
              (std::set<std::string>{"mods/a.jar", "mods/fresh.jar", "mods/z-held.jar", "mods/usermod.jar"}));

    // The update has ended: editing works again.
    auto removed = p.remove("mods/a.jar");
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed->size_bytes, 1u);
    EXPECT_EQ(outcome(p.add("latemod")), "added");
}

TEST(EditDuringInstall, an_update_waits_for_an_edit_that_is_writing_and_then_runs) {
    Editing p;
    ModPlatform pack;
    pack.context.instances_root = p.sandbox.instances();
    RecordingEventSink events;
    const PackSpec v1{.files = {{.path = "mods/a.jar", .content = "a"}}};
    pack.serve(v1);
    auto first = install::install_modpack(pack.context, events, "cool-pack", "v1");
    ASSERT_TRUE(first.ok()) << first.error();
    const fs::path instance = first->instance_path;

    // An edit (of this launcher or another) in the middle of its write.
    std::optional<commands::EditLock> edit;
    {
        auto held = commands::hold_folder_for_edit(instance);
        ASSERT_TRUE(held.ok()) << held.error();
        edit.emplace(std::move(*held));
    }
    const PackSpec v2{.files = {{.path = "mods/a.jar", .content = "a"}, {.path = "mods/b.jar", .content = "b"}}};
    pack.serve(v2);
    std::optional<Result<install::InstallReport>> updated;
    std::thread update([&] { updated.emplace(install::install_modpack(pack.context, events, "cool-pack", "v2")); });
    const auto update_holds_the_folder = [&] {
        const auto holder = commands::folder_holder(instance);
        return holder && holder->kind == commands::FolderHolder::Kind::Install;
    };
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!update_holds_the_folder() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(update_holds_the_folder()) << "waiting, not refused";
    EXPECT_EQ(requests_of(pack.server, "/files/1"), 0u) << "nothing is written while the edit writes";

    edit.reset();
    update.join();
    ASSERT_TRUE(updated->ok()) << updated->error();
    EXPECT_EQ(slurp(instance / "mods/b.jar"), "b");
}

TEST(EditDuringInstall, editing_goes_on_while_a_game_holds_the_folder) {
    Editing p;
    p.serve("sodium", "sodium bytes");
    auto lock = commands::try_lock_folder(p.dir);
    ASSERT_TRUE(lock.ok() && lock->has_value());
    const auto self = process::process_facts(::getpid());
    ASSERT_TRUE(self);
    ASSERT_TRUE((*lock)->record_game({.session_id = "pack.1", .pid = ::getpid(), .start_time = self->start_time}).ok());

    EXPECT_EQ(outcome(p.add("sodium")), "added");
    EXPECT_EQ(slurp(p.dir / "mods/sodium.jar"), "sodium bytes");
    EXPECT_EQ(outcome(p.remove("mods/sodium.jar")), "removed");
    EXPECT_FALSE(fs::exists(p.dir / "mods/sodium.jar"));
    ASSERT_TRUE(commands::folder_holder(p.dir));
    EXPECT_EQ(commands::folder_holder(p.dir)->kind, commands::FolderHolder::Kind::Game) << "the game's record stays";
}

}  // namespace
}  // namespace tw::editor
