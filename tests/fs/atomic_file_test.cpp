// The atomic writer: a file appears under its final name only whole, and never half-written.
#include "platform/fs/atomic_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text/utf8.h"
#include "support/temp_dir.h"

namespace tw::fs {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::TempDir;

// A file that cannot be opened reads as an empty string, so tests for absence have to ask exists
// instead.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory order is unspecified, so the names are sorted before they are compared. Hidden names
// are listed too, which is how a leftover temporary, whose name starts with a dot, would be
// noticed.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Follows one writer from create through two writes to commit, looking at the destination before
// and after the rename.
TEST(AtomicFile, committed_content_replaces_the_old_file_and_leaves_no_temporary) {
    TempDir dir;
    const auto dest = dir / "client.jar";
    // The unnamed stream closes at the end of the statement, so the old bytes are on file before
    // the writer starts.
    std::ofstream(dest) << "old";
    auto file = AtomicFile::create(dest);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->write("new ").ok());
    ASSERT_TRUE(file->write("content").ok());
    // Until the commit the final name still holds the old bytes.
    EXPECT_EQ(read_file(dest), "old");
    EXPECT_EQ(file->temp_path().parent_path(), dir.path()) << "same folder, so rename is atomic";
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(read_file(dest), "new content");
    // The list has to match exactly: after the commit the temporary name is gone because it became
    // the final one.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"client.jar"});
}

// Two writers are given up in two ways, one over an existing file and one with no file before it;
// both must leave the folder as it was.
TEST(AtomicFile, partial_download_never_appears_under_the_final_name) {
    TempDir dir;
    const auto fresh = dir / "fresh.jar";
    const auto kept = dir / "kept.jar";
    std::ofstream(kept) << "intact";
    {
        // The inner scope ends the life of both writers before the checks, since the destructor is
        // what cleans up after `a`.
        auto a = AtomicFile::create(fresh);
        auto b = AtomicFile::create(kept);
        ASSERT_TRUE(a.ok() && b.ok());
        ASSERT_TRUE(a->write("half of it").ok());
        ASSERT_TRUE(b->write("half of it").ok());
        b->abandon();  // explicit; `a` goes with the scope as after an error return
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(read_file(kept), "intact");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept.jar"});
}

// Replacing by rename gives the name a new file, while the mapping holds on to the old one.
// Writing in place would change the bytes under a program that still has the library mapped.
TEST(AtomicFile, a_mapped_old_file_keeps_its_bytes_when_a_new_one_is_committed) {
    TempDir dir;
    const auto dest = dir / "lib.so";
    std::ofstream(dest) << "AAAA";
    int fd = ::open(dest.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // MAP_SHARED matters: such a mapping shows writes made to the file itself, so an in-place
    // overwrite could not hide.
    void* mapped = ::mmap(nullptr, 4, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    // The new content is shorter than the mapping, so truncating the old file would show as well.
    ASSERT_TRUE(write_file_atomic(dest, "B").ok());
    EXPECT_EQ(std::string(static_cast<const char*>(mapped), 4), "AAAA");
    EXPECT_EQ(read_file(dest), "B");
    ::munmap(mapped, 4);
    ::close(fd);
}

// Both writers are open at once. With a shared temporary their bytes would mix and the second
// rename would find nothing to move.
TEST(AtomicFile, two_writers_of_one_destination_never_share_a_temporary_file) {
    TempDir dir;
    const auto dest = dir / "index.json";
    auto first = AtomicFile::create(dest);
    auto second = AtomicFile::create(dest);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first->temp_path(), second->temp_path());
    ASSERT_TRUE(first->write("first").ok());
    ASSERT_TRUE(second->write("second").ok());
    ASSERT_TRUE(first->commit().ok());
    ASSERT_TRUE(second->commit().ok());
    // The later commit wins as a whole; nothing of the first content remains.
    EXPECT_EQ(read_file(dest), "second");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"index.json"});
}

// The rename carries over the mode of the new file, so the wider 0644 of the old one must not
// survive.
TEST(AtomicFile, secret_files_are_created_owner_only_even_over_a_wider_old_file) {
    TempDir dir;
    const auto dest = dir / "mc-auth.json";
    std::ofstream(dest) << "{}";
    std::filesystem::permissions(dest, std::filesystem::perms(0644));
    ASSERT_TRUE(write_file_atomic(dest, R"({"token":"x"})", 0600).ok());
    struct stat info {};
    ASSERT_EQ(::stat(dest.c_str(), &info), 0);
    // st_mode also holds the file type; the mask leaves just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AtomicFile, failures_name_the_destination_and_the_system_error) {
    TempDir dir;
    // The temporary is made beside the destination, so a missing folder already fails at create,
    // before any byte is written.
    auto missing_folder = AtomicFile::create(dir / "no-such-folder" / "x.jar");
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_THAT(missing_folder.error(), StartsWith("create " + (dir / "no-such-folder" / "x.jar").string() + ": "));
    EXPECT_THAT(missing_folder.error(), HasSubstr("(os error 2)"));

    // Renaming a file over a non-empty folder fails; the folder and its content survive.
    std::filesystem::create_directories(dir / "taken" / "inner");
    // Creating and writing succeed here, because the temporary sits next to the folder; the rename
    // is the first step that can fail.
    auto over_folder = write_file_atomic(dir / "taken", "x");
    ASSERT_FALSE(over_folder.ok());
    EXPECT_THAT(over_folder.error(), StartsWith("rename " + (dir / "taken").string() + ": "));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken" / "inner"));
    // The temporary must be cleaned up after a failed rename too, not just after an abandoned
    // write.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});

    // Appending an empty part leaves a path with no file name, so there is nothing to rename to.
    auto no_name = AtomicFile::create(dir.path() / "");
    EXPECT_FALSE(no_name.ok());
}

// The name is one m, then 125 two-byte characters (1 + 250 = 251), then .jar: 255 bytes. The
// marker of a temporary needs extra room, so the name has to be shortened, and a prefix of even
// length would split a character.
TEST(AtomicFile, a_name_near_the_file_name_limit_gets_a_temporary_name_that_fits) {
    TempDir dir;
    // 255 bytes in all, in two-byte characters after an odd start, so the cut meets a character.
    std::string name = "m";
    while (name.size() + 2 <= 251) name += "\xC3\xA9";  // é
    name += ".jar";
    ASSERT_LE(name.size(), 255u);
    const auto dest = dir.path() / name;
    auto file = AtomicFile::create(dest);
    ASSERT_TRUE(file.ok()) << file.error();
    const std::string temp = file->temp_path().filename().string();
    EXPECT_LE(temp.size(), 255u);
    EXPECT_TRUE(is_atomic_temporary_name(temp)) << temp;
    // A cut in the middle of a character would leave an invalid byte sequence in the name.
    EXPECT_TRUE(text::is_valid_utf8(temp)) << temp;
    ASSERT_TRUE(file->write("jar bytes").ok());
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(read_file(dest), "jar bytes");
    // Counts the folder's entries: one, the destination under its full name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A descriptor without the close-on-exec flag would stay open in a program started while the write
// is going on.
TEST(AtomicFile, the_temporary_file_is_not_inherited_by_child_processes) {
    TempDir dir;
    auto file = AtomicFile::create(dir / "x");
    ASSERT_TRUE(file.ok());
    // Starts as false, so the test also fails if no descriptor for the temporary is found.
    bool found_cloexec = false;
    // Each entry is a link from a descriptor number to what it has open, which lets the test find
    // the writer's descriptor without asking for it.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(entry.path(), ec);
        // The listing includes descriptors of other things, and some links may not be readable;
        // both are passed over.
        if (ec || target != file->temp_path()) continue;
        int fd = std::stoi(entry.path().filename().string());
        found_cloexec = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    EXPECT_TRUE(found_cloexec);
}

// Name and age must both fit before a file is removed, so the table varies one of them at a time.
TEST(StaleTemporaries, only_our_temporary_files_older_than_the_age_are_removed) {
    TempDir dir;
    const auto root = dir.path() / "cache";
    std::filesystem::create_directories(root / "libraries" / "deep");
    // A real temporary name, taken from a writer that is then dropped without cleaning up.
    std::string ours;
    {
        // Dropping the writer removes its file; just the name is kept, and the loop below creates
        // a file under it again.
        auto file = AtomicFile::create(root / "libraries" / "deep" / "lib.jar");
        ASSERT_TRUE(file.ok());
        ours = file->temp_path().filename().string();
    }
    ASSERT_TRUE(is_atomic_temporary_name(ours)) << ours;
    // Two days lies beyond the default age, which the sweep below uses.
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    struct Entry {
        const char* reason;
        std::filesystem::path path;
        bool old;
        bool removed;
    };
    // The near misses are all old, so the name alone must save them: one has its last group in
    // capitals, another lacks one of the number groups.
    const std::vector<Entry> entries = {
        {"ours and two days old", root / "libraries" / "deep" / ours, true, true},
        {"ours at the top, old", root / ".client.jar.tw-77-0-0badcafe.part", true, true},
        {"ours but fresh: a writer may still be at work", root / ".a.jar.tw-77-1-0badcafe.part", false, false},
        {"someone else's .part file", root / "libraries" / "download.part", true, false},
        {"close but not our marker", root / ".x.tw-77-1-0BADCAFE.part", true, false},
        {"no counter", root / ".x.tw-77-0badcafe.part", true, false},
        {"a file beside them", root / "libraries" / "deep" / "lib.jar", true, false},
    };
    for (const auto& e : entries) {
        std::ofstream(e.path) << "x";
        // The time is set after the write, because writing would move it back to now.
        if (e.old) std::filesystem::last_write_time(e.path, old_time);
    }
    // A link named like ours, pointing at a file of the user's: neither is removed.
    const auto precious = dir.path() / "precious";
    std::ofstream(precious) << "keep";
    // Here the link itself carries a fitting name; the sweep must neither delete it nor follow it
    // to the file behind it.
    std::filesystem::create_symlink(precious, root / ".p.tw-1-2-0badcafe.part");

    // Two is the number of entries marked as removed, one deep in the tree and one at its top.
    EXPECT_EQ(sweep_stale_temporaries(root), 2u);
    for (const auto& e : entries) EXPECT_EQ(std::filesystem::exists(e.path), !e.removed) << e.reason;
    EXPECT_TRUE(std::filesystem::exists(precious));
    EXPECT_TRUE(std::filesystem::is_symlink(root / ".p.tw-1-2-0badcafe.part"));
}

}  // namespace
}  // namespace tw::fs
