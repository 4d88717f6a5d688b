/*
 * Checks how the launcher finds a Java runtime and what it reports about it. The small steps come
 * first: reading the major version, picking the vendor line and listing the candidates. Then
 * detect_java runs whole against fake java scripts in temporary folders, where the search path,
 * JAVA_HOME and the time limit come from a JavaEnvironment and not from the machine. Probes that
 * hang or print without end must be stopped, and the helpers they started must end too. The last
 * tests use the installed OpenJDK 17 and fix the JSON form.
 */
#include "commands/java.h"

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::commands::JavaEnvironment;
using tw::commands::JavaInfo;
using tw::test::TempDir;
using tw::test::write_file;
using tw::test::write_script;

const std::string R = "\xEF\xBF\xBD";

TEST(JavaVersion, major_version_comes_from_the_quoted_part_of_the_first_line) {
    // The text between the first two quotes is split at the dots and its first piece is the
    // answer, unless that piece is 1: "17.0.2" gives 17, while "1.8.0_392" gives 8. A piece must
    // be a whole unsigned 32-bit number, so 4294967295 passes and 4294967296 does not. No row
    // falls back to another piece or to a later quoted part.
    struct Case {
        std::string line;
        std::optional<std::uint32_t> major;
        const char* reason;
    } cases[] = {
        {R"(java version "1.8.0_392")", 8, "legacy 1.x scheme uses the second piece"},
        {R"(openjdk version "17.0.2" 2022-01-18)", 17, "modern scheme"},
        {R"(openjdk version "21" 2023-09-19)", 21, "a single number"},
        {R"(x "+11")", 11, "one leading plus is allowed"},
        {R"(x "9-ea")", std::nullopt, "a suffix makes the piece unreadable"},
        {R"(x "1")", std::nullopt, "\"1\" alone has no second piece"},
        {R"(x "1.x")", std::nullopt, "the second piece must be a number"},
        {R"(x "4294967295")", 4294967295u, "the largest u32"},
        {R"(x "4294967296")", std::nullopt, "overflow"},
        {R"(x "")", std::nullopt, "empty quotes"},
        {R"(x "+")", std::nullopt, "a sign alone"},
        {R"(x "-1")", std::nullopt, "a minus"},
        {R"(x "++1")", std::nullopt, "two signs"},
        {"x \"\xD9\xA3\"", std::nullopt, "non-ASCII digits"},
        {R"(x " 17")", std::nullopt, "no blanks"},
        {"openjdk 17.0.2", std::nullopt, "no quotes at all"},
        {R"(only "one quote)", std::nullopt, "a single quote"},
        {R"(a "17" b "21")", 17, "the first quoted part wins"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::commands::parse_major_version(c.line), c.major) << c.reason << ": " << c.line;
}

TEST(JavaVersion, vendor_is_the_first_line_naming_the_runtime_trimmed) {
    using Lines = std::vector<std::string_view>;
    // The vendor is the whole matching line and not just a name from it. The second row ends in
    // U+3000, a wide blank that trimming ASCII blanks alone would leave behind.
    struct Case {
        Lines lines;
        std::optional<std::string> vendor;
        const char* reason;
    } cases[] = {
        {{"v", "OpenJDK Runtime Environment (build 1)", "OpenJDK 64-Bit Server VM (HotSpot)"},
         "OpenJDK Runtime Environment (build 1)", "the first matching line wins"},
        {{"v", "  Eclipse OpenJ9 VM \xE3\x80\x80"}, "Eclipse OpenJ9 VM", "Unicode white space is trimmed"},
        {{"Java HotSpot(TM) 64-Bit Server VM"}, "Java HotSpot(TM) 64-Bit Server VM", "the first line may match"},
        {{"v", "hotspot runtime"}, std::nullopt, "matching is case-sensitive"},
        {{}, std::nullopt, "no lines"},
    };
    for (const auto& c : cases) EXPECT_EQ(tw::commands::find_vendor_line(c.lines), c.vendor) << c.reason;
}

TEST(JavaCandidates, custom_path_alone_else_java_then_java_home) {
    struct Case {
        std::optional<std::string> custom;
        std::optional<std::string> java_home;
        // In the order in which they are tried. Trailing slashes go before "/bin/java" is added,
        // so "/jh///" gives "/jh/bin/java", and "///" shrinks to nothing and gives "/bin/java".
        std::vector<std::string> expected;
        const char* reason;
    } cases[] = {
        {"/opt/j/bin/java", "/jh", {"/opt/j/bin/java"}, "a custom path is tried alone"},
        {"  ~/java ", "/jh", {"  ~/java "}, "a custom path is used unchanged"},
        {"", "/jh", {"java", "/jh/bin/java"}, "an empty custom path is like none"},
        {std::nullopt, "/jh///", {"java", "/jh/bin/java"}, "every trailing slash is removed"},
        {std::nullopt, "", {"java", "/bin/java"}, "an empty JAVA_HOME still adds /bin/java"},
        {std::nullopt, "///", {"java", "/bin/java"}, "slashes only"},
        {std::nullopt, std::string("/j\xFF"), {"java"}, "a JAVA_HOME that is not UTF-8 adds nothing"},
        {std::nullopt, std::nullopt, {"java"}, "unset JAVA_HOME adds nothing"},
    };
    for (const auto& c : cases) {
        // The search path does not show up in the list: the plain name "java" stands for it and is
        // looked up when the program is started.
        JavaEnvironment env{.path = "/usr/bin", .java_home = c.java_home};
        EXPECT_EQ(tw::commands::java_candidates(c.custom, env), c.expected) << c.reason;
    }
}

// One machine layout per row: fake java programs in folders, the environment and the
// argument, and the answer expected.
TEST(DetectJava, answers_from_fake_java_programs) {
    // The doubled backslashes reach the shell script as \n, which its printf turns into line ends.
    // The text sits in single quotes as a printf format, so it must hold neither a single quote
    // nor a percent sign.
    const std::string version17 = "openjdk version \"17.0.2\" 2022-01-18\\n"
                                  "OpenJDK Runtime Environment (build 17.0.2+8)\\n"
                                  "OpenJDK 64-Bit Server VM (build 17.0.2+8, mixed mode)\\n";
    // A relative path may bring its own folders: "a/java/x" is how a case gets a folder called
    // java.
    struct File {
        std::string relative;
        std::string script;  // shell body; empty for a plain non-executable file
    };
    // Each row lists only what matters to it. Where the reported path differs from the program
    // that ran, the row says so: a/java is a plain file, b/java gives the output, and the answer
    // still names a/java.
    struct Case {
        const char* reason;
        std::vector<File> files;
        std::vector<std::string> path_entries;  // relative to the folder; "" stays empty
        std::optional<std::string> java_home;   // relative to the folder, used as given
        std::optional<std::string> custom;      // relative to the folder when it holds "/"
        bool found;
        std::string path;                       // "@/" stands for the folder
        std::optional<std::string> version_raw;
        std::optional<std::uint32_t> major;
        std::optional<std::string> vendor;
        // The default lets a row leave the message out; the general not-found text is then
        // expected.
        std::optional<std::string> error{};     // when not found; "@/" stands for the folder
    } cases[] = {
        {"output on stdout only", {{"a/java", "printf '" + version17 + "'\n"}}, {"a"}, {}, {}, true,
         "@/a/java", "openjdk version \"17.0.2\" 2022-01-18", 17, "OpenJDK Runtime Environment (build 17.0.2+8)"},
        {"output on stderr only, as a real java", {{"a/java", "printf '" + version17 + "' >&2\n"}}, {"a"}, {},
         {}, true, "@/a/java", "openjdk version \"17.0.2\" 2022-01-18", 17,
         "OpenJDK Runtime Environment (build 17.0.2+8)"},
        {"stdout comes before stderr", {{"a/java", "echo 'second \"11\"' >&2; echo 'first \"8\"'\n"}}, {"a"},
         {}, {}, true, "@/a/java", "first \"8\"", 8, std::nullopt},
        {"CRLF line ends lose the carriage return",
         {{"a/java", "printf 'java version \"1.8.0_392\"\\r\\nJava(TM) SE Runtime Environment \\r\\n'\n"}}, {"a"},
         {}, {}, true, "@/a/java", "java version \"1.8.0_392\"", 8, "Java(TM) SE Runtime Environment"},
        {"invalid UTF-8 becomes U+FFFD", {{"a/java", "printf 'v \"21\" \\377\\nRuntime \\300\\n'\n"}}, {"a"}, {}, {},
         true, "@/a/java", "v \"21\" " + R, 21, "Runtime " + R},
        {"a program that prints nothing is skipped", {{"a/java", "exit 0\n"}}, {"a"}, {}, {}, false, "",
         std::nullopt, std::nullopt, std::nullopt},
        {"the exit status is not looked at", {{"a/java", "echo 'v \"17\"'; exit 1\n"}}, {"a"}, {}, {}, true,
         "@/a/java", "v \"17\"", 17, std::nullopt},
        {"the reported path is the first regular file, not the program that ran",
         {{"a/java", ""}, {"b/java", "echo 'v \"17\"'\n"}}, {"a", "b"}, {}, {}, true, "@/a/java", "v \"17\"", 17,
         std::nullopt},
        {"a folder named java is not a file", {{"a/java/x", ""}, {"b/java", "echo 'v \"17\"'\n"}}, {"a", "b"}, {},
         {}, true, "@/b/java", "v \"17\"", 17, std::nullopt},
        {"JAVA_HOME with several trailing slashes", {{"jh/bin/java", "echo 'v \"11\"'\n"}}, {"empty"}, "@/jh///",
         {}, true, "@/jh/bin/java", "v \"11\"", 11, std::nullopt},
        {"java on PATH wins over JAVA_HOME", {{"a/java", "echo 'path \"17\"'\n"}, {"jh/bin/java", "echo 'home'\n"}},
         {"a"}, "@/jh", {}, true, "@/a/java", "path \"17\"", 17, std::nullopt},
        {"a customPath of blanks cannot start and java is not tried", {{"a/java", "echo 'v \"17\"'\n"}}, {"a"},
         {}, "   ", false, "", std::nullopt, std::nullopt, std::nullopt,
         "Java at     could not be started: No such file or directory (os error 2)"},
        {"a silent customPath answers not found without trying java",
         {{"a/java", "echo 'v \"17\"'\n"}, {"c/quiet", "exit 0\n"}}, {"a"}, {}, "@/c/quiet", false, "",
         std::nullopt, std::nullopt, std::nullopt, "Java at @/c/quiet printed no version"},
        {"a customPath that does not exist says so with its path", {{"a/java", "echo 'v \"17\"'\n"}}, {"a"}, {},
         "@/c/gone/java", false, "", std::nullopt, std::nullopt, std::nullopt,
         "Java not found at @/c/gone/java: No such file or directory (os error 2)"},
        {"a customPath that is a plain file cannot run", {{"a/java", "echo 'v \"17\"'\n"}, {"c/java", ""}}, {"a"},
         {}, "@/c/java", false, "", std::nullopt, std::nullopt, std::nullopt,
         "Java at @/c/java is not executable: Permission denied (os error 13)"},
        {"a customPath that is a folder", {{"a/java", "echo 'v \"17\"'\n"}, {"c/jdk/x", ""}}, {"a"}, {}, "@/c/jdk",
         false, "", std::nullopt, std::nullopt, std::nullopt, "Java at @/c/jdk is a folder, not a program"},
        {"a customPath is reported unchanged", {{"c/my java", "echo 'v \"1.7.0\"'\n"}}, {"a"}, {}, "@/c/my java",
         true, "@/c/my java", "v \"1.7.0\"", 7, std::nullopt},
        {"200 KiB on stderr before stdout does not block",
         {{"a/java", "head -c 204800 /dev/zero | tr '\\000' x >&2; echo 'v \"17\"'\n"}}, {"a"}, {}, {}, true,
         "@/a/java", "v \"17\"", 17, std::nullopt},
        {"nothing anywhere", {}, {"a"}, {}, {}, false, "", std::nullopt, std::nullopt, std::nullopt},
    };

    for (const auto& c : cases) {
        TempDir dir;
        std::string root = dir.path().string();
        // Only a leading "@/" is replaced, and its slash is kept: "@/a/java" becomes the temporary
        // folder followed by "/a/java". A custom path of three blanks passes through unchanged,
        // which is why its message shows five blanks in a row.
        auto expand = [&](const std::string& s) {
            return s.rfind("@/", 0) == 0 ? root + s.substr(1) : s;
        };
        // A folder that exists but has no java in it, for the row where JAVA_HOME has to supply
        // the answer.
        fs::create_directories(dir.path() / "empty");
        for (const auto& f : c.files) {
            // An empty script means a file that is there but cannot be run, which is not the same
            // as a missing one.
            if (f.script.empty())
                write_file(dir.path() / f.relative, "not a program\n");
            else
                write_script(dir.path() / f.relative, f.script);
        }
        std::string path_var;
        // Joins the folders with colons as PATH does, with none before the first: a and b become
        // "<folder>/a:<folder>/b".
        for (size_t i = 0; i < c.path_entries.size(); ++i)
            path_var += (i ? ":" : "") + (dir.path() / c.path_entries[i]).string();
        // Only folders of this case are searched, so a Java installed on the machine cannot answer
        // in place of a fake one. The probe limit keeps its default.
        JavaEnvironment env{.path = path_var,
                            .java_home = c.java_home ? std::optional(expand(*c.java_home)) : std::nullopt};
        std::optional<std::string> custom = c.custom ? std::optional(expand(*c.custom)) : std::nullopt;

        JavaInfo info = tw::commands::detect_java(custom, env);
        EXPECT_EQ(info.found, c.found) << c.reason;
        if (c.found) {
            EXPECT_EQ(info.path, expand(c.path)) << c.reason;
            EXPECT_EQ(info.error, std::nullopt) << c.reason;
        } else {
            // When nothing is found the path is absent and not an empty string; the "" in such
            // rows is never compared.
            EXPECT_EQ(info.path, std::nullopt) << c.reason;
            // Rows with a custom path bring their own message, which names the path that failed.
            // Without one, the general text applies.
            std::string error = c.error.value_or(std::string(tw::commands::kJavaNotFound));
            // Replaces the "@" alone and leaves the slash after it. The sign stands in the middle
            // of the message here, so expand() would not catch it.
            if (auto at = error.find("@/"); at != std::string::npos) error.replace(at, 1, root);
            EXPECT_EQ(info.error, error) << c.reason;
        }
        // These three are compared for failed rows too, where they must all be empty.
        EXPECT_EQ(info.version_raw, c.version_raw) << c.reason;
        EXPECT_EQ(info.major_version, c.major) << c.reason;
        EXPECT_EQ(info.vendor, c.vendor) << c.reason;
    }
}

TEST(DetectJava, a_probe_past_its_deadline_is_killed_with_its_group_and_skipped) {
    TempDir dir;
    // The script writes its helper's process id here, which is how the test can follow a process
    // it did not start itself.
    fs::path pid_file = dir.path() / "helper.pid";
    // The hanging candidate also starts a helper, which must not outlive the kill.
    write_script(dir.path() / "a" / "java",
                 "sleep 1000 & echo $! > '" + pid_file.string() + "'\necho 'partial \"8\"'\nwait\n");
    // The second candidate prints another number than the first, so the answer shows which output
    // was used: 17 from here, or 8 from the probe that was cut off.
    write_script(dir.path() / "jh" / "bin" / "java", "echo 'home \"17\"'\n");
    // Three seconds is the time the first candidate gets to start its helper, write the id and
    // print its line before it is stopped.
    JavaEnvironment env{.path = (dir.path() / "a").string(),
                        .java_home = (dir.path() / "jh").string(),
                        .probe_limit = 3000ms};

    JavaInfo info = tw::commands::detect_java(std::nullopt, env);
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.path, (dir.path() / "jh" / "bin" / "java").string())
        << "the timed-out probe counts as no output, even though it printed a line";
    EXPECT_EQ(info.major_version, 17u);

    pid_t helper = 0;
    // If the file is missing or unreadable the value stays 0, and the check below fails before the
    // id is used.
    std::ifstream(pid_file) >> helper;
    ASSERT_GT(helper, 0);
    // A killed process may take a moment to disappear, so its end is waited for and not expected
    // at once.
    EXPECT_TRUE(tw::test::eventually_ended(helper));
}

TEST(DetectJava, a_probe_past_its_limit_that_leaves_nothing_else_is_reported_with_its_path) {
    TempDir dir;
    fs::path pid_file = dir.path() / "helper.pid";
    // The program answers only after the limit (a stand-in for a runtime that hangs).
    write_script(dir.path() / "slow java", "sleep 1000 & echo $! > '" + pid_file.string() + "'\nwait\necho 'v \"17\"'\n");
    // Runs the same slow program twice, first as a custom path and then as the java found on the
    // search path. Both ways must end in the timeout message.
    for (const auto& custom : {std::optional<std::string>((dir.path() / "slow java").string()), std::optional<std::string>()}) {
        fs::create_directories(dir.path() / "bin");
        // The second round finds the link of the first, and create_symlink fails when the name is
        // taken, so it is removed first. On the first round there is nothing to remove, which is
        // no error.
        fs::remove(dir.path() / "bin" / "java");
        fs::create_symlink(dir.path() / "slow java", dir.path() / "bin" / "java");
        // No JAVA_HOME is set, so no later candidate can hide the timeout, unlike in the test
        // before.
        JavaEnvironment env{.path = (dir.path() / "bin").string(), .probe_limit = 300ms};
        JavaInfo info = tw::commands::detect_java(custom, env);
        EXPECT_FALSE(info.found);
        // The message names what was run and not where it was found: the custom path as given, or
        // plain "java" for the search path.
        const std::string ran = custom ? *custom : "java";
        EXPECT_EQ(info.error, "Java at " + ran + " did not answer within 300 ms and was stopped");
        pid_t helper = 0;
        std::ifstream(pid_file) >> helper;
        ASSERT_GT(helper, 0);
        // Stopping the script is not enough: the sleep it started must end as well, in both
        // rounds.
        EXPECT_TRUE(tw::test::eventually_ended(helper));
    }
}

TEST(DetectJava, a_probe_that_prints_without_end_is_stopped_and_read_from_its_head) {
    TempDir dir;
    // Its version and vendor lines first, then output for ever (on standard error, where a
    // real runtime writes); the probe limit is far away, so only the bound can end it.
    write_script(dir.path() / "java",
                 "echo 'openjdk version \"21.0.1\" 2023-10-17' >&2\n"
                 "echo 'OpenJDK Runtime Environment (build 21)' >&2\n"
                 "exec yes 'flood flood flood flood' >&2\n");
    // Ten minutes. If the amount of output did not stop the probe, the test would hang until then.
    JavaEnvironment env{.path = dir.path().string(), .probe_limit = 600'000ms};

    JavaInfo info = tw::commands::detect_java((dir.path() / "java").string(), env);
    EXPECT_TRUE(info.found);
    // The probe was stopped, yet it counts as found: what was read up to the bound is kept. This
    // differs from a probe that runs out of time, whose partial output is thrown away.
    EXPECT_EQ(info.version_raw, "openjdk version \"21.0.1\" 2023-10-17");
    EXPECT_EQ(info.major_version, 21u);
    EXPECT_EQ(info.vendor, "OpenJDK Runtime Environment (build 21)");
}

TEST(DetectJava, probes_of_the_command_get_ten_seconds) {
    // The tests above set limits of their own, so the value used for the real process environment
    // is checked here.
    EXPECT_EQ(tw::commands::process_java_environment().probe_limit, 10s);
}

TEST(DetectJava, finds_the_real_openjdk_17) {
    // A machine without this file fails the test and does not skip it.
    ASSERT_TRUE(fs::exists("/usr/bin/java")) << "OpenJDK 17 is part of the test machine";
    // The search and the explicit path must lead to the same answer, so one set of checks serves
    // both.
    for (const auto& custom : {std::optional<std::string>{}, std::optional<std::string>{"/usr/bin/java"}}) {
        JavaInfo info = tw::commands::detect_java(custom, JavaEnvironment{.path = "/usr/bin", .java_home = std::nullopt});
        ASSERT_TRUE(info.found);
        EXPECT_EQ(info.path, "/usr/bin/java");
        EXPECT_EQ(info.major_version, 17u);
        // Checked with ASSERT because the next line reads the value; the same goes for the vendor.
        ASSERT_TRUE(info.version_raw);
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with the text. The rest is left open, as it changes with each update of the runtime.
        EXPECT_EQ(info.version_raw->rfind("openjdk version \"17.", 0), 0u) << *info.version_raw;
        ASSERT_TRUE(info.vendor);
        EXPECT_EQ(info.vendor->rfind("OpenJDK Runtime Environment", 0), 0u) << *info.vendor;
        EXPECT_EQ(info.error, std::nullopt);
    }
}

TEST(JavaInfoJson, has_every_key_in_declared_order_with_nulls) {
    // Fields that are not set here must still appear in the JSON as null, so a reader finds the
    // same keys whether or not Java was found.
    JavaInfo missing{.found = false, .error = std::string(tw::commands::kJavaNotFound)};
    EXPECT_EQ(tw::commands::to_json(missing).dump(),
              R"({"found":false,"path":null,"version_raw":null,"major_version":null,"vendor":null,)"
              R"("error":"Java not found on PATH or common locations"})");
    // The reverse case: the error is left unset and must come out as null, and a vendor can be
    // missing even when Java was found.
    JavaInfo found{.found = true, .path = "/usr/bin/java", .version_raw = "v", .major_version = 17,
                   .vendor = std::nullopt};
    EXPECT_EQ(tw::commands::to_json(found).dump(),
              R"({"found":true,"path":"/usr/bin/java","version_raw":"v","major_version":17,"vendor":null,)"
              R"("error":null})");
}

}  // namespace
