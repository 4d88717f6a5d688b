// The pack metadata file: its exact form on disk, the safe replacement of an older file and
// the reading view, which must agree with the launch's reader.
#include "install/pack_meta_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mc_install/zip_builder.h"
#include "mojang/pack_meta.h"
#include "support/temp_dir.h"

namespace tw::install {
namespace {

namespace fsys = std::filesystem;
using ::testing::StartsWith;

// Follows the metadata file from the installer's JSON object through render_pack_meta and
// write_pack_meta_file to disk, and back through read_sidecar and parse_sidecar. The exact text is
// pinned first, then the replacement of an existing file or link, including a write that fails.
// The reading tests run the same text through mojang::parse_pack_meta, since both readers have to
// reach the same result.
nlohmann::json installer_object() {
    return nlohmann::json{
        {"slug", "cool-pack"},          {"title", "Cool Pack"},
        {"version_id", "AbCd"},         {"version_number", "1.2.0"},
        {"version_name", "Cool 1.2"},   {"minecraft", "1.20.1"},
        {"forge", nullptr},             {"neoforge", nullptr},
        {"fabric", "0.15.0"},           {"quilt", nullptr},
        {"loaders", {"fabric"}},        {"summary", nullptr},
        {"format_version", 1},          {"installed_at", "1700000000"},
    };
}

void write_text(const fsys::path& path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // file is complete when the function returns. Any older content is cut off first.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PackMetaFile, the_installer_object_is_written_sorted_with_nulls_and_no_final_newline) {
    // The keys come out in alphabetical order although the object lists them differently, and
    // loaders that are not set stay as explicit nulls. The literal ends right after the brace, so
    // an added newline would fail the comparison.
    const std::string expected = R"({
  "fabric": "0.15.0",
  "forge": null,
  "format_version": 1,
  "installed_at": "1700000000",
  "loaders": [
    "fabric"
  ],
  "minecraft": "1.20.1",
  "neoforge": null,
  "quilt": null,
  "slug": "cool-pack",
  "summary": null,
  "title": "Cool Pack",
  "version_id": "AbCd",
  "version_name": "Cool 1.2",
  "version_number": "1.2.0"
})";
    EXPECT_EQ(render_pack_meta(installer_object()), expected);

    tw::test::TempDir dir;
    ASSERT_TRUE(write_pack_meta_file(dir.path(), installer_object()).ok());
    EXPECT_EQ(tw::test::read_bytes(dir / "tarnwick-pack.json"), expected);
    // Both readers see the same six fields.
    auto sidecar = read_sidecar(dir.path());
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->title, "Cool Pack");
    EXPECT_EQ(sidecar->fabric, "0.15.0");
    EXPECT_FALSE(sidecar->forge);
    EXPECT_FALSE(sidecar->quilt);
    const auto meta = mojang::parse_pack_meta(expected);
    EXPECT_EQ(meta.minecraft, sidecar->minecraft);
    EXPECT_EQ(meta.fabric, sidecar->fabric);
}

TEST(PackMetaFile, installed_at_is_decimal_text) {
    const auto now = installed_at_now();
    ASSERT_FALSE(now.empty());
    // Finding no character outside the digits also rules out a sign, a decimal point and spaces.
    // The value itself is not compared, as it depends on the clock.
    EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(now.front(), '0');
}

TEST(PackMetaFile, rewriting_replaces_the_file_and_a_planted_link_without_writing_through_it) {
    tw::test::TempDir dir;
    const auto outside = dir / "outside.txt";
    write_text(outside, "keep me");
    const auto instance = dir / "instance";
    fsys::create_directory(instance);
    fsys::create_symlink(outside, instance / "tarnwick-pack.json");

    // The link sits exactly where the metadata file belongs. Opening that path for writing would
    // follow it and overwrite `outside.txt`, so the link itself has to be replaced.
    ASSERT_TRUE(write_pack_meta_file(instance, installer_object()).ok());
    EXPECT_FALSE(fsys::is_symlink(instance / "tarnwick-pack.json"));
    EXPECT_EQ(tw::test::read_bytes(outside), "keep me");
    EXPECT_TRUE(read_sidecar(instance));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fsys::directory_iterator(instance), fsys::directory_iterator{}), 1);
}

TEST(PackMetaFile, a_failed_write_leaves_the_older_file_whole) {
    tw::test::TempDir dir;
    write_text(dir / "tarnwick-pack.json", R"({"minecraft":"1.19.2"})");
    if (::geteuid() != 0) {
        // Without write permission on the folder no new file can be created in it, which is error
        // 13. The permissions are restored before the assertions, so the folder can be cleaned up
        // even if one fails.
        fsys::permissions(dir.path(), fsys::perms::owner_read | fsys::perms::owner_exec);
        auto written = write_pack_meta_file(dir.path(), installer_object());
        fsys::permissions(dir.path(), fsys::perms::owner_all);
        ASSERT_FALSE(written.ok());
        EXPECT_THAT(written.error(), StartsWith("create "));
        EXPECT_THAT(written.error(), ::testing::HasSubstr("(os error 13)"));
    } else {
        // Root ignores folder permissions: a file-size limit makes the write itself fail
        // (each test runs in a process of its own, so the limit touches nothing else).
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the size limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write returns error 27 instead.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops to one byte; the hard limit is kept so that the old value can
        // be set again.
        rlimit tiny{.rlim_cur = 1, .rlim_max = old.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        auto written = write_pack_meta_file(dir.path(), installer_object());
        ::setrlimit(RLIMIT_FSIZE, &old);
        // Restored after the limit, so that the default action is not back in force while the
        // one-byte limit still holds.
        std::signal(SIGXFSZ, previous);
        ASSERT_FALSE(written.ok());
        EXPECT_THAT(written.error(), ::testing::HasSubstr("(os error 27)"));
    }
    EXPECT_EQ(read_sidecar(dir.path())->minecraft, "1.19.2");
    EXPECT_EQ(std::distance(fsys::directory_iterator(dir.path()), fsys::directory_iterator{}), 1)
        << "no temporary file is left beside it";
}

TEST(PackMetaFile, the_reading_view_voids_the_whole_file_on_one_bad_value_like_the_launch) {
    struct Case {
        const char* reason;
        std::string text;
        std::optional<PackSidecar> expected;
    };
    // One bad value discards the good ones too: with `minecraft` as the number 1.2, the valid
    // title "T" is lost as well. Keys are case-sensitive, so `Title` is an unknown key and its
    // number does no harm.
    const Case cases[] = {
        {"the vanilla creator's Fabric file",
         R"({"fabric":"0.15","format_version":1,"installed_at":"1","minecraft":"1.20.1","slug":"fabric-1.20.1","title":"Mine"})",
         PackSidecar{.title = "Mine", .minecraft = "1.20.1", .fabric = "0.15"}},
        {"an empty string is a value", R"({"title":""})", PackSidecar{.title = ""}},
        {"unknown keys of any type are ignored", R"({"X":[1,{"a":2}],"Title":5,"loaders":7})", PackSidecar{}},
        {"minecraft as a number voids the file", R"({"title":"T","minecraft":1.2})", std::nullopt},
        {"a repeated title voids the file", R"({"title":"a","title":"b"})", std::nullopt},
        {"text after the object voids the file", R"({"title":"a"} {})", std::nullopt},
        {"a top level that is not an object", R"(["title"])", std::nullopt},
        {"a truncated file", R"({"title":"a","minec)", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_sidecar(c.text), c.expected) << c.reason;
        const auto launch = mojang::parse_pack_meta(c.text);
        // The launch reader returns a plain struct rather than an optional, so a voided file has
        // to equal one with no field set.
        const auto& s = c.expected ? *c.expected : PackSidecar{};
        EXPECT_EQ(launch, (mojang::PackMeta{s.title, s.minecraft, s.forge, s.neoforge, s.fabric, s.quilt}))
            << c.reason << ": the launch must read the file the same way";
    }
}

TEST(PackMetaFile, read_sidecar_gives_nothing_for_files_it_cannot_use) {
    tw::test::TempDir dir;
    EXPECT_FALSE(read_sidecar(dir.path())) << "no file";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((dir / "tarnwick-pack.json").c_str(), 0600), 0);
    EXPECT_FALSE(read_sidecar(dir.path())) << "a FIFO must not block the reader";
    // Has to go before the next write, which would otherwise open the FIFO and wait for a reader.
    fsys::remove(dir / "tarnwick-pack.json");
    // The text is valid JSON with a title of 2,097,152 characters, so its size is the only reason
    // to turn it down.
    write_text(dir / "tarnwick-pack.json", "{\"title\":\"" + std::string(2u << 20, 'a') + "\"}");
    EXPECT_FALSE(read_sidecar(dir.path())) << "over the size bound";
    write_text(dir / "tarnwick-pack.json", "{\"title\":\"\xff\"}");
    EXPECT_FALSE(read_sidecar(dir.path())) << "not UTF-8";
}

}  // namespace
}  // namespace tw::install
