// A full disk or an archive that declares more than fits: the job stops with a clear text
// before the instance changes, or as soon as the free space falls under the reserve, on a
// small file system of its own (tmpfs, mounted by the test, which runs as root).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "install/disk_space.h"
#include "install/install.h"
#include "install/install_fixture.h"

namespace tw::install {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace test;

// Rewrites the uncompressed size that the archive states for `name`, in its local header
// and its central directory entry: an override that claims more than it holds.
std::string with_declared_size(std::string zip, const std::string& name, std::uint32_t size) {
    auto patch = [&](const char* signature, std::size_t size_at, std::size_t name_len_at, std::size_t name_at) {
        for (std::size_t at = zip.find(signature, 0, 4); at != std::string::npos; at = zip.find(signature, at + 4, 4)) {
            const auto len = static_cast<std::size_t>(static_cast<unsigned char>(zip[at + name_len_at])) |
                             static_cast<std::size_t>(static_cast<unsigned char>(zip[at + name_len_at + 1])) << 8;
            if (zip.compare(at + name_at, len, name) != 0) continue;
            for (int i = 0; i < 4; ++i) zip[at + size_at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
        }
    };
    patch("PK\x03\x04", 22, 26, 30);
    patch("PK\x01\x02", 24, 28, 46);
    return zip;
}

// A tmpfs of `megabytes` MiB mounted on a fresh folder for the test's life.
class SmallDisk {
public:
    explicit SmallDisk(int megabytes) {
        fsys::create_directories(m_dir.path() / "disk");
        const std::string options = "size=" + std::to_string(megabytes) + "m";
        if (::mount("tmpfs", path().c_str(), "tmpfs", 0, options.c_str()) != 0)
            m_error = std::string("mounting a tmpfs needs root (the CI runs the tests as root): ") + std::strerror(errno);
        else
            m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(path().c_str(), MNT_DETACH);
    }
    fsys::path path() const { return m_dir.path() / "disk"; }
    const std::string& error() const { return m_error; }
    bool mounted() const { return m_mounted; }

private:
    tw::test::TempDir m_dir;
    bool m_mounted = false;
    std::string m_error;
};

TEST(DiskSpace, the_text_names_the_instance_the_need_and_the_room_left) {
    EXPECT_EQ(not_enough_space_text("/i/P (p)", (1ull << 30) + 1, 5 * (1ull << 20) + 7),
              "Not enough disk space: /i/P (p) needs 1025 MB, 5 MB free");
    EXPECT_EQ(not_enough_space_text("x", 0, 0), "Not enough disk space: x needs 0 MB, 0 MB free");
    EXPECT_TRUE(free_bytes("/definitely/not/here/at/all").ok()) << "the nearest existing folder stands for it";
}

TEST(DiskSpace, a_pack_that_declares_more_than_fits_stops_before_the_instance_changes) {
    SmallDisk disk(16);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    ModPlatform platform;
    platform.context.instances_root = disk.path() / "instances";
    platform.context.disk_reserve = 1 << 20;

    const PackSpec v1{.files = {{.path = "mods/a.jar", .content = "A"}},
                      .extra_entries = {{.name = "overrides/options.txt", .content = "fov:70"}}};
    platform.serve(v1);
    RecordingEventSink events;
    ASSERT_TRUE(install_modpack(platform.context, events, "cool-pack", "v1").ok());
    const auto instance = platform.instance_of(v1);
    write_text(instance / "options.txt", "fov:90");
    const auto before = files_below(instance);

    struct Case {
        const char* reason;
        std::uint64_t file_size;     // the pack file's declared size
        std::uint32_t override_size;  // the override's declared size
        std::uint64_t reserve;
        std::string needs;
    };
    const Case cases[] = {
        {"a 1 GiB override in a small archive", 1, 1u << 30, 1 << 20, "needs 1025 MB, "},
        {"a pack file larger than the disk", 64ull << 20, 1, 1 << 20, "needs 65 MB, "},
        {"the default reserve on a 16 MiB disk", 1, 1, kDefaultDiskReserve, "needs 1 MB, 0 MB free"},
    };
    for (const auto& c : cases) {
        platform.context.disk_reserve = c.reserve;
        PackSpec v2{.files = {{.path = "mods/b.jar", .content = "B"}},
                    .extra_entries = {{.name = "overrides/options.txt", .content = "fov:80"}}};
        platform.serve(v2);
        auto index = nlohmann::ordered_json::parse(platform.index_for(v2));
        index["files"][0]["fileSize"] = c.file_size;
        platform.archive = with_declared_size(
            mrpack_bytes({{.name = "modrinth.index.json", .content = index.dump()}, v2.extra_entries[0]}),
            "overrides/options.txt", c.override_size);
        platform.server.route("GET", "/cdn/pack.mrpack", Reply{.body = platform.archive});
        platform.serve_versions("cool-pack", nlohmann::json::array({platform.version_json("v2", "pack.mrpack", true)}));

        auto report = install_modpack(platform.context, events, "cool-pack", "v2");
        ASSERT_FALSE(report.ok()) << c.reason;
        EXPECT_THAT(report.error(), StartsWith("Not enough disk space: " + instance.string() + " " + c.needs))
            << c.reason;
        EXPECT_THAT(report.error(), HasSubstr(" MB free")) << c.reason;
        EXPECT_EQ(files_below(instance), before) << c.reason << ": nothing in the instance changed";
        EXPECT_EQ(read_text(instance / "options.txt"), "fov:90") << c.reason;
        EXPECT_FALSE(fsys::exists(instance / "mods/b.jar")) << c.reason;
        EXPECT_EQ(files_below(platform.context.temp_dir), std::set<std::string>{}) << c.reason;
    }
}

TEST(DiskSpace, files_already_in_place_are_not_counted_as_left_to_write) {
    SmallDisk disk(16);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    ModPlatform platform;
    platform.context.instances_root = disk.path() / "instances";
    platform.context.disk_reserve = 1 << 20;
    const std::string big(9 << 20, 'b');
    const PackSpec v1{.files = {{.path = "mods/big.jar", .content = big}}};
    platform.serve(v1);
    RecordingEventSink events;
    ASSERT_TRUE(install_modpack(platform.context, events, "cool-pack", "v1").ok());

    // 9 MiB already in place and about 6 MiB free: the declared 9 MiB + 2 MiB would not fit,
    // the 2 MiB left to write do, and a text would name those.
    const PackSpec v2{.files = {{.path = "mods/big.jar", .content = big}, {.path = "mods/new.jar", .content = std::string(2 << 20, 'n')}}};
    platform.serve(v2);
    auto report = install_modpack(platform.context, events, "cool-pack", "v2");
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->size_bytes, (9u << 20) + (2u << 20));

    const PackSpec v3{.files = {{.path = "mods/big.jar", .content = big}, {.path = "mods/huge.jar", .content = std::string(8 << 20, 'h')}}};
    platform.serve(v3);
    auto refused = install_modpack(platform.context, events, "cool-pack", "v3");
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), HasSubstr(" needs 8 MB, ")) << "only what is left to write";
}

TEST(DiskSpace, a_size_that_lied_stops_the_writing_once_the_reserve_is_reached) {
    SmallDisk disk(16);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    ModPlatform platform;
    platform.context.instances_root = disk.path() / "instances";
    platform.context.disk_reserve = 4 << 20;

    // Declared as 1 byte, served as 24 MiB: more than the whole disk.
    const std::string body(24 << 20, 'x');
    PackSpec spec{.files = {{.path = "mods/huge.jar", .content = body}}};
    platform.serve(spec);
    auto index = nlohmann::ordered_json::parse(platform.index_for(spec));
    index["files"][0]["fileSize"] = 1;
    platform.archive = mrpack_bytes({{.name = "modrinth.index.json", .content = index.dump()}});
    platform.server.route("GET", "/cdn/pack.mrpack", Reply{.body = platform.archive});
    platform.serve_versions("cool-pack", nlohmann::json::array({platform.version_json("v1", "pack.mrpack", true)}));

    RecordingEventSink events;
    auto report = install_modpack(platform.context, events, "cool-pack", "big");
    ASSERT_FALSE(report.ok());
    const auto instance = platform.instance_of(spec);
    // The text gives the truth once the partial file is gone: more is left to write than
    // the 1 byte declared (at least what arrived before the stop), and the space that
    // partial file held is free again.
    const std::string prefix = "Not enough disk space: " + instance.string() + " needs ";
    ASSERT_THAT(report.error(), StartsWith(prefix));
    unsigned needs = 0, free_mb = 0;
    ASSERT_EQ(std::sscanf(report.error().c_str() + prefix.size(), "%u MB, %u MB free", &needs, &free_mb), 2)
        << report.error();
    EXPECT_GE(needs, 8u) << report.error();
    EXPECT_GE(free_mb, 8u) << report.error();
    EXPECT_LE(free_mb, 12u) << report.error();
    EXPECT_GT(needs, free_mb) << report.error();
    EXPECT_EQ(files_below(instance), (std::set<std::string>{".tarnwick/game.lock", ".tarnwick/owner.json", ".tarnwick/pack-paths.json"}))
        << "no partial file is left";
    EXPECT_GE(*free_bytes(disk.path()), 12u << 20) << "the space written so far is given back";
}

}  // namespace
}  // namespace tw::install
