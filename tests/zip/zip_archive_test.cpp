/*
 * Exercises the zip reader on small archives that the tests write into a temporary folder. It
 * covers the ways of opening one (path, memory, descriptor) and the ways of reaching entries
 * (index, exact name), along with the error texts. Most tests share one list of five entries,
 * whose order they rely on when they use indexes.
 */
#include "platform/zip/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "mc_install/zip_builder.h"

namespace tw::zip {
namespace {

// The tests address these by position: 0 is the folder, 2 the large file and 4 the encrypted one,
// and the count of 5 is checked too. Add or reorder items only together with those numbers.
std::vector<test::ZipItem> sample_items() {
    return {
        {.name = "META-INF/", .content = "", .directory = true},
        {.name = "META-INF/MANIFEST.MF", .content = "Manifest-Version: 1.0\n"},
        {.name = "data/big.bin", .content = std::string(200'000, 'z')},
        {.name = "empty.txt", .content = ""},
        {.name = "locked.txt", .content = "hidden", .encrypted = true},
    };
}

TEST(ZipArchive, entries_are_walked_by_index_with_names_sizes_and_kinds_from_file_and_memory) {
    // Declared before the archives, so it is destroyed after them and the folder outlives every
    // open file.
    test::TempDir dir;
    auto path = dir.path() / "a.zip";
    test::write_zip(path, sample_items());

    auto from_file = Archive::open_file(path);
    ASSERT_TRUE(from_file.ok()) << from_file.error();
    auto from_memory = Archive::open_memory(test::read_bytes(path));
    ASSERT_TRUE(from_memory.ok()) << from_memory.error();

    // The same checks run on both archives, so opening from a file and from memory must behave
    // alike.
    for (Archive* archive : {&*from_file, &*from_memory}) {
        ASSERT_EQ(archive->size(), 5u);
        auto first = archive->stat(0);
        ASSERT_TRUE(first.ok());
        EXPECT_EQ(first->name, "META-INF/");
        EXPECT_TRUE(first->is_directory);
        auto big = archive->open(2);
        ASSERT_TRUE(big.ok()) << big.error();
        EXPECT_EQ(big->info().name, "data/big.bin");
        EXPECT_EQ(big->info().size, 200'000u);
        EXPECT_FALSE(big->info().is_directory);
        auto content = big->read_all();
        ASSERT_TRUE(content.ok());
        EXPECT_EQ(*content, std::string(200'000, 'z'));
        // Five entries have indexes 0 to 4, so 5 is the first one out of range.
        EXPECT_FALSE(archive->stat(5).ok()) << "an index past the end is an error, not a crash";
    }
}

TEST(ZipArchive, reading_by_name_finds_exact_names_only) {
    test::TempDir dir;
    auto path = dir.path() / "a.zip";
    test::write_zip(path, sample_items());
    auto archive = Archive::open_file(path);
    ASSERT_TRUE(archive.ok());

    auto manifest = archive->read("META-INF/MANIFEST.MF");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(*manifest, "Manifest-Version: 1.0\n");
    // An empty entry reads as success with no bytes, which must stay distinct from the failure for
    // an unknown name.
    auto empty = archive->read("empty.txt");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "");

    auto other_case = archive->read("meta-inf/manifest.mf");
    ASSERT_FALSE(other_case.ok()) << "names are compared exactly";
    EXPECT_EQ(other_case.error(), "no entry meta-inf/manifest.mf");
    EXPECT_FALSE(archive->find("data").has_value()) << "a folder prefix is not an entry";
}

TEST(ZipArchive, an_encrypted_entry_fails_to_open_with_the_readers_text) {
    test::TempDir dir;
    auto path = dir.path() / "a.zip";
    test::write_zip(path, sample_items());
    auto archive = Archive::open_file(path);
    ASSERT_TRUE(archive.ok());
    // Index 4 is locked.txt. The failure is expected from open itself, before any content is read.
    auto locked = archive->open(4);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error(), "No password provided");
}

TEST(ZipArchive, files_that_are_missing_or_not_archives_fail_with_distinct_texts) {
    test::TempDir dir;
    struct Case {
        const char* reason;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain text is not an archive", "just text, long enough to hold no directory", "Not a zip archive"},
        {"an empty file is not an archive either", "", "Not a zip archive"},
    };
    for (const auto& c : cases) {
        auto path = dir.path() / "x.bin";
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before it is opened below. Opening for output also truncates, so nothing of the
        // previous case remains.
        std::ofstream(path, std::ios::binary) << c.bytes;
        auto archive = Archive::open_file(path);
        ASSERT_FALSE(archive.ok()) << c.reason;
        EXPECT_EQ(archive.error(), c.expected) << c.reason;
        auto in_memory = Archive::open_memory(c.bytes);
        ASSERT_FALSE(in_memory.ok()) << c.reason;
        EXPECT_EQ(in_memory.error(), c.expected) << c.reason;
    }

    // The path is never created. The text must differ from the one for files that exist but are
    // not archives.
    auto missing = Archive::open_file(dir.path() / "missing.zip");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Ownership is observed through fcntl with F_GETFD, which returns -1 once a descriptor is closed.
TEST(ZipArchive, an_archive_opened_from_a_descriptor_owns_it_only_on_success) {
    test::TempDir dir;
    auto path = dir.path() / "a.zip";
    test::write_zip(path, sample_items());
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // The inner scope destroys the archive before the check that follows.
        auto archive = Archive::open_fd(fd);
        ASSERT_TRUE(archive.ok()) << archive.error();
        EXPECT_EQ(archive->size(), 5u);
    }
    // Must come before the next file is opened, because the kernel hands out the lowest free
    // number and could reuse this one, making it look open again.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closing the archive closed the descriptor";

    auto text = dir.path() / "t.txt";
    std::ofstream(text) << "not a zip";
    int fd2 = ::open(text.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd2, 0);
    EXPECT_FALSE(Archive::open_fd(fd2).ok());
    // Had the failed open closed it, this check would see -1, and the close below would act on a
    // number no longer held.
    EXPECT_NE(::fcntl(fd2, F_GETFD), -1) << "a refused descriptor stays the caller's";
    ::close(fd2);
}

}  // namespace
}  // namespace tw::zip
