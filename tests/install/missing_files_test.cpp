// An update never reports success with index copies that list a file that is not there:
// a file of the job's that something outside the launcher removes before the job ends is
// put back (downloaded or extracted again), or the job fails naming it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "install/install.h"
#include "install/install_fixture.h"

namespace tw::install {
namespace {

using ::testing::StartsWith;
using namespace test;

std::size_t requests_of(const FixtureServer& server, std::string_view path) {
    std::size_t n = 0;
    for (const auto& request : server.requests())
        if (request.path == path) ++n;
    return n;
}

// True once `path` has been asked for (a bound far past any loaded machine's delay).
bool asked_for(const FixtureServer& server, std::string_view path) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (requests_of(server, path) == 0) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::set<std::string> listed_in(const fsys::path& index) {
    std::set<std::string> out;
    const nlohmann::json document = nlohmann::json::parse(read_text(index));
    for (const auto& f : document.at("files")) out.insert(f["path"].get<std::string>());
    return out;
}

TEST(MissingFiles, a_file_removed_while_the_last_download_is_held_is_put_back_or_named_in_the_failure) {
    struct Case {
        const char* reason;
        const char* removed;  // goes missing while the last download of the update is held
        bool served_again;    // its download still answers
    };
    const Case cases[] = {
        {"a file the update found in place", "mods/a.jar", true},
        {"a file the update wrote", "mods/fresh.jar", true},
        {"a file that cannot be downloaded again", "mods/fresh.jar", false},
    };
    for (const Case& c : cases) {
        ModPlatform platform;
        // The held download waits while the test removes the file.
        platform.context.client.timeout = 120s;
        RecordingEventSink events;
        const PackSpec v1{.files = {{.path = "mods/a.jar", .content = "a"}}};
        platform.serve(v1);
        ASSERT_TRUE(install_modpack(platform.context, events, "cool-pack", "v1").ok()) << c.reason;
        const fsys::path instance = platform.instance_of(v1);
        const std::string index_before = read_text(instance / ".tarnwick/pack.modrinth.index.json");

        const PackSpec v2{.files = {{.path = "mods/a.jar", .content = "a"},
                                    {.path = "mods/fresh.jar", .content = "fresh"},
                                    {.path = "mods/z-held.jar", .content = "held"}}};
        platform.serve(v2);
        tw::test::Gate held;
        platform.server.route("GET", "/files/2", Reply{.body = "held", .gate = held});
        std::optional<Result<InstallReport>> updated;
        std::thread update([&] { updated.emplace(install_modpack(platform.context, events, "cool-pack", "v2")); });
        ASSERT_TRUE(asked_for(platform.server, "/files/2")) << c.reason;
        fsys::remove(instance / c.removed);
        if (!c.served_again) platform.server.route("GET", "/files/1", Reply::text("gone", 404));
        held.release();
        update.join();

        if (!c.served_again) {
            ASSERT_FALSE(updated->ok()) << c.reason;
            EXPECT_THAT(updated->error(), StartsWith("Files of the pack went missing from " + instance.string() +
                                                     " during the install and could not be put back: " +
                                                     c.removed + " (HTTP error for "))
                << c.reason;
            EXPECT_EQ(read_text(instance / ".tarnwick/pack.modrinth.index.json"), index_before)
                << c.reason << ": the index copies still name the earlier version";
            continue;
        }
        ASSERT_TRUE(updated->ok()) << c.reason << ": " << updated->error();
        EXPECT_EQ((*updated)->mods_installed, 3u) << c.reason;
        EXPECT_EQ(read_text(instance / "mods/a.jar"), "a") << c.reason;
        EXPECT_EQ(read_text(instance / "mods/fresh.jar"), "fresh") << c.reason;
        EXPECT_EQ(read_text(instance / "mods/z-held.jar"), "held") << c.reason;
        const std::set<std::string> all{"mods/a.jar", "mods/fresh.jar", "mods/z-held.jar"};
        EXPECT_EQ(listed_in(instance / ".tarnwick/pack.modrinth.index.json"), all) << c.reason;
        EXPECT_EQ(listed_in(instance / ".tarnwick/modrinth.index.json"), all) << c.reason;
    }
}

TEST(MissingFiles, pack_files_and_overrides_removed_before_the_index_copies_are_written_are_put_back) {
    ModPlatform platform;
    RecordingEventSink events;
    const PackSpec v1{.files = {{.path = "mods/a.jar", .content = "a"}, {.path = "mods/old.jar", .content = "old"}}};
    platform.serve(v1);
    ASSERT_TRUE(install_modpack(platform.context, events, "cool-pack", "v1").ok());
    const fsys::path instance = platform.instance_of(v1);

    // Removing the mod v2 drops is the job's last write before its records: right then
    // another program removes a pack file and an override the job put in place.
    const PackSpec v2{.files = {{.path = "mods/a.jar", .content = "a"}},
                      .extra_entries = {{.name = "overrides/config/x.txt", .content = "x"}}};
    platform.serve(v2);
    platform.context.before_write = [&](std::string_view what) -> Status {
        if (what == "remove mods/old.jar") {
            fsys::remove(instance / "mods/a.jar");
            fsys::remove(instance / "config/x.txt");
        }
        return ok_status();
    };
    auto updated = install_modpack(platform.context, events, "cool-pack", "v2");
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(read_text(instance / "mods/a.jar"), "a");
    EXPECT_EQ(read_text(instance / "config/x.txt"), "x");
    EXPECT_FALSE(fsys::exists(instance / "mods/old.jar"));
    EXPECT_EQ(updated->mods_installed, 1u);
    EXPECT_EQ(updated->overrides_extracted, 1u);
    EXPECT_EQ(updated->size_bytes, 2u);
    EXPECT_EQ(updated->kept_aside, 0u);
}

}  // namespace
}  // namespace tw::install
