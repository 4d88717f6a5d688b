// Override files: which entries count, where they land, the order of events, and what a
// hostile or damaged archive can and cannot do to the instance.
#include "install/overrides.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/instance_paths.h"
#include "install/install_fixture.h"

namespace tw::install {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using namespace test;

// Runs extract_overrides on archives built in memory and compares three results with each other:
// the returned count, the files found on disk and the events sent. Each test starts with an empty
// instance folder inside its own temporary directory; extract() packs the given entries and
// unpacks them there, and counts() reduces the recorded events to (current, total) pairs. The sink
// is shared by the calls within one test, so its events add up. The table of hostile names builds
// a fresh folder and sink for each case instead, because every case has to start empty.
class Overrides : public ::testing::Test {
protected:
    Overrides() { fsys::create_directories(instance); }

    Result<std::uint64_t> extract(const std::vector<ZipItem>& items) {
        return extract_overrides(mrpack_bytes(items), instance, events, "job");
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> counts() const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const auto& e : events.events())
            out.emplace_back(e.payload.at("current").get<std::uint64_t>(), e.payload.at("total").get<std::uint64_t>());
        return out;
    }

    // Must stay declared before `instance`, whose initialiser reads it; members are initialised in
    // declaration order.
    tw::test::TempDir dir;
    fsys::path instance = dir / "instance";
    RecordingEventSink events;
};

// Four of the eleven entries count. The prefix match is case-sensitive and needs a forward slash,
// so `Overrides/x` and `overrides\x` are passed over. A `.` component drops out of the path, which
// turns `a/./b` into `a/b`. A trailing backslash marks a folder, while one inside a name is an
// ordinary character.
TEST_F(Overrides, override_entries_land_by_their_relative_path_and_everything_else_is_passed_over) {
    auto written = extract({
        {.name = "modrinth.index.json", .content = "{}"},
        {.name = "overrides/", .content = "", .directory = true},
        {.name = "overrides/config/", .content = "", .directory = true},
        {.name = "overrides/config/a.txt", .content = "a"},
        {.name = "client-overrides/a/./b", .content = "ab"},
        {.name = "overrides/./top", .content = "top"},
        {.name = "overrides/a\\b", .content = "backslash"},
        {.name = "overrides/empty-folder\\", .content = ""},
        {.name = "Overrides/x", .content = "capital"},
        {.name = "overrides\\x", .content = "backslash prefix"},
        {.name = "server-overrides/s.txt", .content = "server"},
    });
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, 4u);
    EXPECT_EQ(files_below(instance), (std::set<std::string>{"config/a.txt", "a/b", "top", "a\\b"}));
    EXPECT_EQ(read_text(instance / "a\\b"), "backslash");
    // The total is already 4 in the first event, so the entries are counted before the first one
    // is written, and those passed over move neither number.
    EXPECT_THAT(counts(), ElementsAre(std::pair{1u, 4u}, std::pair{2u, 4u}, std::pair{3u, 4u}, std::pair{4u, 4u}));
    // Comparing the dumped text fixes the order of the keys as well as their values.
    EXPECT_EQ(events.events().at(0).payload.dump(),
              R"({"jobId":"job","phase":"extractingOverrides","current":1,"total":4})");
}

// Archive order decides, not the prefix: both entries map to `options.txt`, and the `overrides/`
// one wins because it comes second. The untouched file shows that the folder is not cleared first.
TEST_F(Overrides, a_later_entry_wins_whatever_its_prefix_and_existing_files_are_replaced) {
    write_text(instance / "options.txt", "the user's options");
    write_text(instance / "untouched.txt", "stays");
    auto written = extract({
        {.name = "client-overrides/options.txt", .content = "first"},
        {.name = "overrides/options.txt", .content = "second"},
    });
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_text(instance / "options.txt"), "second");
    EXPECT_EQ(read_text(instance / "untouched.txt"), "stays");
}

TEST_F(Overrides, an_archive_without_overrides_sends_nothing) {
    auto written = extract({{.name = "modrinth.index.json", .content = "{}"}});
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, 0u);
    EXPECT_TRUE(events.events().empty());
}

TEST_F(Overrides, hostile_names_stop_the_pass_before_anything_leaves_the_instance) {
    struct Case {
        const char* reason;
        std::string name;
        std::string error;
    };
    // The quoted path is what remains once the prefix is cut off: `overrides//etc/x` leaves
    // `/etc/x`, which is absolute. `overrides/.` names the instance folder and fails only when the
    // file is created. The leading `./` in the third refusal shows that a `.` component does not
    // hide the `.tarnwick` folder.
    const Case cases[] = {
        {"a parent component", "overrides/../escape.txt", "Refusing unsafe path component in pack: ../escape.txt"},
        {"an absolute path after the prefix", "overrides//etc/x", "Refusing absolute path in pack: /etc/x"},
        {"the instance folder itself", "overrides/.", "create "},
        {"the launcher's own records", "overrides/./.tarnwick/game.lock/x",
         "Refusing path in pack inside the instance's .tarnwick folder, which holds the launcher's own records: "
         "./.tarnwick/game.lock/x"},
        {"the launcher's own folder as a file", "client-overrides/.tarnwick",
         "Refusing path in pack inside the instance's .tarnwick folder, which holds the launcher's own records: "
         ".tarnwick"},
    };
    for (const auto& c : cases) {
        tw::test::TempDir root;
        const auto inst = root / "instance";
        fsys::create_directories(inst);
        RecordingEventSink sink;
        // The good entry comes first and is still written, so names are judged as their turn
        // comes, and a refusal does not undo earlier files.
        auto written = extract_overrides(
            mrpack_bytes({{.name = "overrides/first.txt", .content = "1"}, {.name = c.name, .content = "x"}}),
            inst, sink, "job");
        ASSERT_FALSE(written.ok()) << c.reason;
        EXPECT_THAT(written.error(), StartsWith(c.error)) << c.reason;
        // Listed from the root rather than the instance, so that a file landing beside the
        // instance, such as `escape.txt`, would show up.
        EXPECT_EQ(files_below(root.path()), std::set<std::string>{"instance/first.txt"}) << c.reason;
        EXPECT_EQ(sink.events().size(), 1u) << c.reason << ": one event for the one file written";
    }
}

// The encrypted entry lies outside the override folders and still fails the call. Since `a.txt`
// comes before it and is not written, the whole archive must be checked before the first write.
TEST_F(Overrides, an_unreadable_entry_anywhere_fails_the_counting_pass_before_any_write) {
    auto written = extract({
        {.name = "overrides/a.txt", .content = "a"},
        {.name = "elsewhere/secret.bin", .content = "s", .encrypted = true},
    });
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.error(), StartsWith("Bad zip entry: "));
    EXPECT_TRUE(files_below(instance).empty());
    EXPECT_THAT(extract_overrides("not a zip", instance, events, "job").error(),
                StartsWith("Bad mrpack zip on overrides pass: "));
}

TEST_F(Overrides, a_damaged_entry_never_empties_the_file_the_user_had) {
    fsys::create_directories(instance / "config");
    write_text(instance / "config/keep.txt", "the user's settings");
    // A checksum can be judged only after all the data has been read. Unpacking straight into
    // `keep.txt` would have overwritten the user's text by the time the mismatch appeared.
    auto written = extract_overrides(
        with_broken_crcs(mrpack_bytes({{.name = "overrides/config/keep.txt", .content = std::string(100000, 'z')}})),
        instance, events, "job");
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.error(), StartsWith("read zip entry overrides/config/keep.txt: "));
    EXPECT_EQ(read_text(instance / "config/keep.txt"), "the user's settings");
    EXPECT_EQ(files_below(instance), std::set<std::string>{"config/keep.txt"}) << "no temporary file is left";
}

TEST_F(Overrides, links_already_inside_the_instance_are_never_followed) {
    const auto outside = dir / "outside";
    fsys::create_directories(outside);
    write_text(outside / "target.txt", "outside file");
    // Here the link is a folder on the way to the file, so following it would create `a.txt` in
    // `outside`.
    fsys::create_directory_symlink(outside, instance / "config");
    auto through_folder = extract({{.name = "overrides/config/a.txt", .content = "a"}});
    EXPECT_THAT(through_folder.error(), StartsWith("Refusing to follow a link inside the instance: "));
    EXPECT_EQ(files_below(outside), std::set<std::string>{"target.txt"});

    // A link in the file's own place is replaced by the file, the target left alone.
    fsys::create_symlink(outside / "target.txt", instance / "options.txt");
    auto over_link = extract({{.name = "overrides/options.txt", .content = "mine"}});
    ASSERT_TRUE(over_link.ok()) << over_link.error();
    EXPECT_FALSE(fsys::is_symlink(instance / "options.txt"));
    EXPECT_EQ(read_text(instance / "options.txt"), "mine");
    EXPECT_EQ(read_text(outside / "target.txt"), "outside file");
}

TEST_F(Overrides, files_and_folders_get_the_default_modes_less_the_umask) {
    // The umask belongs to the whole process, so it is put back before the first assertion that
    // could leave the test early.
    const mode_t old = ::umask(027);
    auto written = extract({{.name = "overrides/sub/run.sh", .content = "#!/bin/sh"}});
    ::umask(old);
    ASSERT_TRUE(written.ok()) << written.error();
    struct stat file {}, folder {};
    ASSERT_EQ(::stat((instance / "sub/run.sh").c_str(), &file), 0);
    ASSERT_EQ(::stat((instance / "sub").c_str(), &folder), 0);
    // 0666 less 027 gives 0640 for the file, and 0777 less 027 gives 0750 for the folder. The
    // script gets no execute bit.
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.st_mode & 07777, 0750u);
}

TEST_F(Overrides, a_large_entry_streams_through_to_its_file) {
    std::string big(2 << 20, '\0');
    // The pattern repeats every 251 bytes, a prime, so a lost, repeated or swapped block of a
    // power-of-two size would shift it and break the comparison over these 2 MiB.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    auto written = extract({{.name = "overrides/big.bin", .content = big}});
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_text(instance / "big.bin"), big);
}

}  // namespace
}  // namespace tw::install
