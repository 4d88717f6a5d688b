/*
 * Checks which entries of a natives jar are unpacked, under what names, and what remains after a
 * failure. The tests build small archives with write_zip, run extract_natives_jar or the list form
 * extract_natives on them, and compare the output folder's complete listing, which would also
 * reveal temporary files. One test keeps an extracted library mapped during a second extraction,
 * to show that the file is replaced and not rewritten. The suffix rule is also tested directly,
 * without an archive.
 */
#include "mc_install/natives.h"

#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/temp_dir.h"
#include "mc_install/zip_builder.h"

namespace tw::mc_install {
namespace {

namespace fsys = std::filesystem;

// Lists names at one level, folders included, and throws if the folder is missing. That is why
// tests create the output folder before extracting.
std::set<std::string> folder_listing(const fsys::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fsys::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The rows all go into one archive, so they also affect one another: linux/x64/liblwjgl.so and
// liblwjgl.so both end up as liblwjgl.so, and the one stored later remains. Swapping those two
// rows would change the expected result.
TEST(Natives, only_native_library_entries_land_flat_under_their_stored_file_names) {
    test::TempDir dir;
    const auto jar = dir.path() / "natives.jar";
    const auto out = dir.path() / "natives";
    fsys::create_directory(out);
    struct Row {
        test::ZipItem item;
        const char* lands_as;  // nullptr: skipped
        const char* reason;
    };
    const std::vector<Row> rows = {
        {{.name = "META-INF/", .content = "", .directory = true}, nullptr, "folders are skipped"},
        {{.name = "META-INF/native.so", .content = "signed"}, nullptr, "META-INF/ is skipped"},
        {{.name = "meta-inf/lower.so", .content = "lower"}, "lower.so",
         "the META-INF/ test is exact, so another case is extracted"},
        {{.name = "lib/LIBFOO.SO", .content = "foo"}, "LIBFOO.SO",
         "the suffix test ignores case, the file keeps its stored case"},
        {{.name = "libfoo.so.1", .content = "v1"}, nullptr, "the name must end in a suffix"},
        {{.name = "foo.sha1", .content = "digest"}, nullptr, "a checksum file is not a library"},
        {{.name = "win/x.dll", .content = "dll"}, "x.dll", "every platform's suffix counts"},
        {{.name = "mac/y.dylib", .content = "dylib"}, "y.dylib", "every platform's suffix counts"},
        {{.name = "mac/z.jnilib", .content = "jnilib"}, "z.jnilib", "every platform's suffix counts"},
        {{.name = "linux/x64/liblwjgl.so", .content = "first"}, nullptr,
         "replaced by the later entry of the same file name"},
        {{.name = "liblwjgl.so", .content = "second"}, "liblwjgl.so", "the later entry wins"},
        {{.name = "../../escape.so", .content = "climb"}, "escape.so",
         "parent components are dropped with the rest of the folders"},
        {{.name = (dir.path() / "absolute.so").string(), .content = "abs"}, "absolute.so",
         "an absolute name lands flat too"},
    };
    std::vector<test::ZipItem> items;
    for (const auto& row : rows)
        items.push_back(row.item);
    test::write_zip(jar, items);

    auto extracted = extract_natives_jar(jar, out);
    ASSERT_TRUE(extracted.ok()) << extracted.error();

    // Skipped rows add nothing to the set, so a file that should have been skipped makes the
    // comparison of the whole listing fail.
    std::set<std::string> expected;
    for (const auto& row : rows) {
        if (row.lands_as == nullptr)
            continue;
        expected.insert(row.lands_as);
        EXPECT_EQ(test::read_bytes(out / row.lands_as), row.item.content) << row.reason;
    }
    EXPECT_EQ(folder_listing(out), expected) << "nothing else, no temporary files";
    // The absolute entry name points into this outer folder. Were it used as stored, absolute.so
    // would appear here next to the natives folder.
    EXPECT_EQ(folder_listing(dir.path()), (std::set<std::string>{"natives", "natives.jar"}))
        << "nothing lands beside the natives folder";
}

// Entries are counted from 0, so the encrypted readme.txt is entry 1. It has no library suffix,
// yet it still fails the jar, which means an entry is opened before its name decides whether it is
// skipped. Extraction stops there: a.so is already written and b.so is never reached.
TEST(Natives, an_entry_that_cannot_be_opened_fails_the_jar_even_when_it_would_be_skipped) {
    test::TempDir dir;
    const auto jar = dir.path() / "locked.jar";
    test::write_zip(jar, {{.name = "a.so", .content = "a"},
                          {.name = "readme.txt", .content = "not a library", .encrypted = true},
                          {.name = "b.so", .content = "b"}});
    auto result = extract_natives_jar(jar, dir.path());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "zip entry 1: No password provided");
    EXPECT_TRUE(fsys::exists(dir.path() / "a.so")) << "files written before the failure stay";
    EXPECT_FALSE(fsys::exists(dir.path() / "b.so"));
}

// A file that exists but is no archive fails with "zip native", and one that cannot be opened
// fails with "open native" and the system's error. The list form passes the jar's error on
// unchanged, without a prefix of its own.
TEST(Natives, unreadable_and_non_archive_jars_fail_with_different_texts) {
    test::TempDir dir;
    const auto out = dir.path() / "natives";
    fsys::create_directory(out);
    const auto text_file = dir.path() / "plain.jar";
    std::ofstream(text_file) << "this is not an archive at all";
    const auto missing = dir.path() / "missing.jar";

    auto not_zip = extract_natives_jar(text_file, out);
    ASSERT_FALSE(not_zip.ok());
    EXPECT_EQ(not_zip.error(), "zip native " + text_file.string() + ": Not a zip archive");

    auto absent = extract_natives_jar(missing, out);
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error(),
              "open native " + missing.string() + ": No such file or directory (os error 2)");

    // In a list, the first failure ends the extraction: the good jar after it is not read.
    const auto good = dir.path() / "good.jar";
    test::write_zip(good, {{.name = "good.so", .content = "ok"}});
    auto listed = extract_natives({text_file, good}, out);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), not_zip.error());
    EXPECT_TRUE(folder_listing(out).empty());

    auto both = extract_natives({good}, out);
    ASSERT_TRUE(both.ok()) << both.error();
    EXPECT_EQ(folder_listing(out), std::set<std::string>{"good.so"});
}

// Finding nothing to extract is not an error, so a jar of plain classes can be passed in without
// being filtered out first.
TEST(Natives, a_jar_without_native_entries_writes_nothing_and_succeeds) {
    test::TempDir dir;
    const auto jar = dir.path() / "plain.jar";
    const auto out = dir.path() / "natives";
    fsys::create_directory(out);
    test::write_zip(jar, {{.name = "com/example/A.class", .content = "cafe"}});
    ASSERT_TRUE(extract_natives_jar(jar, out).ok());
    EXPECT_TRUE(folder_listing(out).empty());
}

// The inner folder keeps libfoo.so from being empty, so it cannot simply be replaced by a file.
// The final listing also shows that whatever was written on the way has been removed again.
TEST(Natives, a_target_that_is_a_folder_fails_with_write_native) {
    test::TempDir dir;
    const auto jar = dir.path() / "n.jar";
    const auto out = dir.path() / "natives";
    fsys::create_directories(out / "libfoo.so" / "inner");
    test::write_zip(jar, {{.name = "libfoo.so", .content = "x"}});
    auto result = extract_natives_jar(jar, out);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("write native " + (out / "libfoo.so").string() + ": "))
        << result.error();
    EXPECT_EQ(folder_listing(out), std::set<std::string>{"libfoo.so"}) << "no temporary file left";
}

TEST(Natives, a_mapped_library_keeps_its_content_when_the_natives_are_extracted_again) {
    test::TempDir dir;
    const auto out = dir.path() / "natives";
    fsys::create_directory(out);
    // The old library has 65536 bytes and the new one 16, so nearly the whole mapping would lie
    // past the end of the file if it were shortened in place.
    const std::string first(64 * 1024, 'A');
    const std::string second(16, 'B');
    const auto jar_one = dir.path() / "one.jar";
    const auto jar_two = dir.path() / "two.jar";
    test::write_zip(jar_one, {{.name = "liblwjgl.so", .content = first}});
    test::write_zip(jar_two, {{.name = "liblwjgl.so", .content = second}});

    ASSERT_TRUE(extract_natives_jar(jar_one, out).ok());
    int fd = ::open((out / "liblwjgl.so").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The mapping keeps the old file alive by itself, so the descriptor can be closed straight
    // away.
    void* mapped = ::mmap(nullptr, first.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);

    // A running game has the library mapped while a second launch extracts again. Were the
    // file truncated in place, touching the mapping's tail would raise SIGBUS here.
    ASSERT_TRUE(extract_natives_jar(jar_two, out).ok());
    // Reads the mapping through to its last byte and copies it, so the comparison can run after
    // munmap.
    std::string seen(static_cast<const char*>(mapped), first.size());
    ::munmap(mapped, first.size());
    EXPECT_EQ(seen, first) << "the mapped old library is untouched";
    EXPECT_EQ(test::read_bytes(out / "liblwjgl.so"), second) << "the new file took its place";
}

// The dot belongs to the suffix, so "so" fails while ".so" passes with nothing in front of it.
// "a.SO.bak" contains a suffix but ends in another one.
TEST(Natives, suffixes_are_recognised_ignoring_case_only_at_the_end) {
    struct Case {
        const char* name;
        bool native;
        const char* reason;
    } cases[] = {
        {"a.so", true, "plain shared object"},
        {"A.So", true, "mixed case"},
        {"a.SO.bak", false, "suffix not at the end"},
        {"so", false, "no dot"},
        {".so", true, "a bare suffix is still a name ending in it"},
        {"x.DYLIB", true, "upper-case macOS library"},
        {"x.jnilib", true, "legacy macOS JNI library"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_native_library_name(c.name), c.native) << c.reason;
}

}  // namespace
}  // namespace tw::mc_install
