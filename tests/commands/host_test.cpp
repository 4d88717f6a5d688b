/*
 * Checks the host facts and the instance folder that the launcher's commands report. Memory and
 * host name are fed in as plain values, so rounding and fallbacks can be tested exactly, and one
 * look at the live machine follows. The folder tests point the data home at a temporary folder,
 * then compare what instance_dir says with what ensure_instance_dir makes on disk. Names that are
 * not UTF-8 are covered on both sides, as bytes on disk and as replaced text in the answer.
 */
#include "commands/host.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
using tw::commands::InstanceDirInfo;
using tw::dirs::Environment;
using tw::test::TempDir;

// U+FFFD in UTF-8, the character that stands in for a byte that cannot be read as UTF-8.
const std::string R = "\xEF\xBF\xBD";

// Fixes the data home and leaves both other sources of a home folder empty, so a test cannot fall
// back to the real home of whoever runs it.
Environment data_home_at(const fs::path& data_home) {
    return Environment{.xdg_data_home = data_home.string(), .home = std::nullopt,
                       .user_database_home = [] { return std::optional<std::string>{}; }};
}

TEST(SystemInfo, memory_is_whole_mebibytes_and_a_missing_host_name_is_unknown) {
    // Bytes become MiB by dropping the remainder: 16777216 * 1024 bytes is 16384 MiB, 1048575
    // bytes is one short of a MiB and gives 0, and 1048577 gives 1.
    struct Case {
        std::optional<std::string> host;
        std::uint64_t total_bytes;
        std::uint64_t available_bytes;
        std::string hostname;
        std::uint64_t total_mb;
        std::uint64_t available_mb;
        const char* reason;
    } cases[] = {
        {"box", 16777216ull * 1024, 1048575, "box", 16384, 0, "KiB figures shift to MiB; the remainder is dropped"},
        {"box", 1048576, 1048577, "box", 1, 1, "exactly one mebibyte"},
        {std::nullopt, 0, 0, "unknown", 0, 0, "no host name"},
        {"", 0, 0, "unknown", 0, 0, "an empty host name"},
        {std::string("b\xFFx"), 0, 0, "b" + R + "x", 0, 0, "a host name that is not UTF-8"},
    };
    for (const auto& c : cases) {
        auto info = tw::commands::make_system_info(c.host, {c.total_bytes, c.available_bytes});
        EXPECT_EQ(info.os, "linux") << c.reason;
        EXPECT_EQ(info.arch, "x86_64") << c.reason;
        EXPECT_EQ(info.hostname, c.hostname) << c.reason;
        EXPECT_EQ(info.total_memory_mb, c.total_mb) << c.reason;
        EXPECT_EQ(info.available_memory_mb, c.available_mb) << c.reason;
    }
}

TEST(SystemInfo, reply_has_snake_case_keys_in_declared_order) {
    // 3u << 20 is 3145728 bytes, which must come out as 3. The dump is compared as text because
    // that also fixes the order of the keys.
    auto json = tw::commands::to_json(tw::commands::make_system_info("h", {3u << 20, 1u << 20}));
    EXPECT_EQ(json.dump(),
              R"({"os":"linux","arch":"x86_64","hostname":"h","total_memory_mb":3,"available_memory_mb":1})");
    auto live = tw::commands::system_info();
    // The total can be compared with a second reading. Available memory changes from moment to
    // moment, so it is only held against the total.
    EXPECT_EQ(live.total_memory_mb, tw::sysinfo::memory().total_bytes >> 20);
    EXPECT_LE(live.available_memory_mb, live.total_memory_mb);
}

TEST(InstanceDir, ensure_creates_the_root_with_its_parents_and_answers_the_same_record_twice) {
    TempDir dir;
    auto env = data_home_at(dir.path() / "deep" / "data");
    fs::path root = dir.path() / "deep" / "data" / "Tarnwick Launcher" / "instances";

    // Asked before anything is created: the path is already the full one while exists is still
    // false.
    InstanceDirInfo before = tw::commands::instance_dir(env);
    EXPECT_EQ(before.path, root.string());
    EXPECT_FALSE(before.exists);
    EXPECT_FALSE(fs::exists(dir.path() / "deep")) << "instance_dir creates nothing";

    auto first = tw::commands::ensure_instance_dir(env);
    ASSERT_TRUE(first.ok()) << first.error();
    // The second call finds the folder in place and must succeed all the same, with an equal
    // record.
    auto second = tw::commands::ensure_instance_dir(env);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(tw::commands::to_json(*first), tw::commands::to_json(*second));
    EXPECT_EQ(tw::commands::to_json(*first).dump(), R"({"path":")" + root.string() + R"(","exists":true})");
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(tw::commands::instance_dir(env).exists);
}

TEST(InstanceDir, new_folders_get_0777_narrowed_by_the_umask) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back before the first ASSERT can leave
    // the test. With 027, 0777 loses group write and all rights of others, which leaves 0750.
    mode_t old = ::umask(027);
    auto r = tw::commands::ensure_instance_dir(data_home_at(dir.path()));
    ::umask(old);
    ASSERT_TRUE(r.ok());
    struct stat st{};
    ASSERT_EQ(::stat((dir.path() / "Tarnwick Launcher" / "instances").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(InstanceDir, something_in_the_way_is_reported_with_the_file_system_error) {
    struct Case {
        const char* in_the_way;  // relative to the data home; a plain file
        // The two rows differ here: a file at the root itself can be found, but a path that leads
        // through a file cannot.
        bool instance_dir_exists;
        std::string error;
        const char* reason;
    } cases[] = {
        {"Tarnwick Launcher/instances", true, "File exists (os error 17)",
         "a plain file named instances counts as existing but cannot be made a folder"},
        {"Tarnwick Launcher", false, "Not a directory (os error 20)", "a plain file in place of a parent"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        tw::test::write_file(dir.path() / c.in_the_way, "keep me");
        auto env = data_home_at(dir.path());
        EXPECT_EQ(tw::commands::instance_dir(env).exists, c.instance_dir_exists) << c.reason;
        auto r = tw::commands::ensure_instance_dir(env);
        ASSERT_FALSE(r.ok()) << c.reason;
        EXPECT_EQ(r.error(), c.error) << c.reason;
        // The failed call must leave the file in the way as it was, neither replaced nor emptied.
        std::ifstream kept(dir.path() / c.in_the_way);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me") << c.reason;
    }
}

TEST(InstanceDir, a_dangling_link_at_the_root_does_not_exist) {
    TempDir dir;
    fs::create_directories(dir.path() / "Tarnwick Launcher");
    // The target is never made. The answer follows the link, so a link without a target counts as
    // no folder.
    fs::create_symlink(dir.path() / "gone", dir.path() / "Tarnwick Launcher" / "instances");
    EXPECT_FALSE(tw::commands::instance_dir(data_home_at(dir.path())).exists);
}

TEST(InstanceDir, a_folder_name_that_is_not_utf8_is_answered_lossily_and_used_as_bytes) {
    TempDir dir;
    // A lone E9 byte is not valid UTF-8, yet it is a legal file name on Linux.
    fs::path data = dir.path() / std::string("caf\xE9");
    auto r = tw::commands::ensure_instance_dir(data_home_at(data));
    ASSERT_TRUE(r.ok()) << r.error();
    // The bad byte shows as one replacement character, so this text is for display and does not
    // name the folder on disk.
    EXPECT_EQ(r->path, dir.path().string() + "/caf" + R + "/Tarnwick Launcher/instances");
    EXPECT_TRUE(fs::is_directory(data / "Tarnwick Launcher" / "instances"))
        << "the folder is created under the raw bytes";
    // The replaced text is what goes into the reply, and turning it into JSON must not fail on the
    // odd folder name.
    EXPECT_NO_THROW((void)tw::commands::to_json(*r).dump());
}

}  // namespace
