// Files moved into place only when good: the temporary name, what a failure leaves, and the
// read-back through the descriptor that wrote the file.
#include "install/staged_file.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/install_fixture.h"

namespace tw::install {
namespace {

using ::testing::MatchesRegex;
using namespace test;

TEST(StagedFile, the_temporary_name_has_the_game_caches_shape_and_vanishes_when_abandoned) {
    tw::test::TempDir dir;
    write_text(dir / "a.jar", "old");
    {
        // The inner scope ends the staged file's life without a publish, so the checks after it
        // see what abandoning leaves behind.
        auto staged = StagedFile::create(dir / "a.jar");
        ASSERT_TRUE(staged.ok()) << staged.error();
        EXPECT_THAT(staged->temp_path().filename().string(), MatchesRegex("\\.a\\.jar\\.tw-[0-9]+-[0-9]+-[0-9a-f]{8}\\.part"));
        ASSERT_TRUE(staged->write("new but never finished").ok());
    }
    // The exact set also shows that the temporary file, which lay in the same folder tree, is
    // gone.
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{"a.jar"});
    EXPECT_EQ(read_text(dir / "a.jar"), "old");
}

TEST(StagedFile, read_back_sees_what_was_verified_even_if_the_name_is_swapped_afterwards) {
    tw::test::TempDir dir;
    auto staged = StagedFile::create(dir / "pack.mrpack", 0600);
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(staged->write("verified bytes").ok());
    // Keeping the descriptor open is what lets read_back work after the publish, when the name may
    // lead elsewhere.
    ASSERT_TRUE(staged->publish(StagedFile::Descriptor::keep_open).ok());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "pack.mrpack").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    write_text(dir / "swap", "planted bytes");
    // The rename puts another file under the name. The published one has no name left and lives on
    // through the open descriptor.
    fsys::rename(dir / "swap", dir / "pack.mrpack");
    EXPECT_EQ(staged->read_back(1024).value(), "verified bytes");
    // The file holds 14 bytes. A limit of 4 gives an error, not the first four bytes.
    EXPECT_FALSE(staged->read_back(4).ok()) << "the bound holds";
}

TEST(StagedFile, publishing_replaces_a_planted_link_instead_of_writing_through_it) {
    tw::test::TempDir dir;
    write_text(dir / "outside", "keep");
    // A rename acts on the link itself, while opening the destination for writing would follow it
    // and change "outside".
    fsys::create_symlink(dir / "outside", dir / "dest");
    auto staged = StagedFile::create(dir / "dest");
    ASSERT_TRUE(staged->write("mine").ok());
    ASSERT_TRUE(staged->publish().ok());
    EXPECT_FALSE(fsys::is_symlink(dir / "dest"));
    EXPECT_EQ(read_text(dir / "dest"), "mine");
    EXPECT_EQ(read_text(dir / "outside"), "keep");
}

TEST(StagedFile, a_failed_rename_removes_the_temporary_file_and_leaves_the_destination) {
    tw::test::TempDir dir;
    // A folder at the destination makes the final rename fail, after the temporary file has been
    // written in full.
    fsys::create_directories(dir / "dest" / "inside");
    auto staged = StagedFile::create(dir / "dest");
    ASSERT_TRUE(staged->write("x").ok());
    auto published = staged->publish();
    ASSERT_FALSE(published.ok());
    EXPECT_THAT(published.error(), ::testing::StartsWith("rename: "));
    // files_below lists no folders, so an empty set means that no file is left while "dest/inside"
    // still stands.
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{});
    EXPECT_TRUE(fsys::is_directory(dir / "dest" / "inside"));
}

}  // namespace
}  // namespace tw::install
