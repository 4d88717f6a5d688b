// The launch's inputs: the instance path check, the Java choice, the heap, the pack
// metadata, the loader label and the request record.
#include <gtest/gtest.h>

#include <unistd.h>

#include "launch/inputs.h"
#include "launch/launch_options.h"
#include "launch_fixtures.h"

namespace tw::launch {
namespace {

namespace fs = std::filesystem;
using test::LaunchSandbox;

// Each test gets a fresh directory tree. The tests that set XDG_DATA_HOME do so after the sandbox
// exists, so the instances root has to be looked up at each call and not remembered.
class SafeInstancePath : public ::testing::Test {
protected:
    LaunchSandbox sandbox;
};

TEST_F(SafeInstancePath, accepts_only_resolved_paths_under_the_resolved_instances_root) {
    const fs::path inside = sandbox.instance("pack", "");
    test::write_file(inside / "notes.txt", "not a folder");
    const fs::path outside = sandbox.root() / "elsewhere";
    fs::create_directories(outside);
    // This sibling shares the text "instances" with the root, so comparing plain string prefixes
    // would accept it. The check has to compare whole path components.
    fs::create_directories(sandbox.root() / "Tarnwick Launcher" / "instances-old" / "pack");
    // The two links point in opposite directions: one lies inside the root and leads out, the
    // other lies outside and leads in. Only the resolved target decides.
    fs::create_symlink(outside, sandbox.instances() / "escape");
    fs::create_symlink(inside, sandbox.root() / "shortcut");

    struct Case {
        const char* reason;
        std::string given;
        std::string expected;  // the resolved path, or the error text
    };
    const std::string not_under = "instance path must live under the launcher instance dir";
    // The rows follow the order of the checks. A path that is not absolute is refused first, then
    // one that cannot be resolved, with the system's error text, and last one that resolves to a
    // place outside the root. The root itself counts as inside. In the NUL row the length 7 is
    // given explicitly, because a string built from the bare literal would end at the NUL and be
    // empty.
    const Case cases[] = {
        {"a folder inside the root", inside.string(), inside.string()},
        {"the root itself", sandbox.instances().string(), sandbox.instances().string()},
        {"a trailing slash and a dot resolve away", inside.string() + "/./", inside.string()},
        {"a symbolic link elsewhere that points into the root", (sandbox.root() / "shortcut").string(), inside.string()},
        {"a relative path, even one that would resolve inside", "Tarnwick Launcher/instances/pack",
         "instance_path must be absolute"},
        {"an empty path", "", "instance_path must be absolute"},
        {"a path that does not exist", (sandbox.instances() / "missing").string(),
         "instance path unreachable: No such file or directory (os error 2)"},
        {"a component that is not a folder", (inside / "notes.txt" / "x").string(),
         "instance path unreachable: Not a directory (os error 20)"},
        {"leaving the root through ..", (sandbox.instances() / ".." / ".." / "elsewhere").string(), not_under},
        {"a symbolic link inside the root that points outside", (sandbox.instances() / "escape").string(), not_under},
        {"a sibling whose name begins with the root's name",
         (sandbox.root() / "Tarnwick Launcher" / "instances-old" / "pack").string(), not_under},
        {"a NUL byte would cut the path short", inside.string() + std::string("\0/../..", 7),
         "instance path unreachable: Invalid argument (os error 22)"},
    };
    for (const Case& c : cases) {
        auto result = safe_instance_path(c.given);
        // Success and failure share one expected string, so a path that is wrongly accepted shows
        // up as a mismatch with the error text.
        EXPECT_EQ(result.ok() ? result->string() : result.error(), c.expected) << c.reason;
    }
}

TEST_F(SafeInstancePath, accepts_paths_through_a_linked_data_folder_and_through_its_target) {
    // The data folder is reached through a link here, so the configured root and its resolved form
    // differ as text.
    const fs::path target = sandbox.root() / "real-data";
    fs::create_directories(target / "Tarnwick Launcher" / "instances" / "pack");
    fs::create_symlink(target, sandbox.root() / "linked-data");
    ::setenv("XDG_DATA_HOME", (sandbox.root() / "linked-data").c_str(), 1);

    // Both spellings must give the path through the real folder. That works only if the root is
    // resolved as well: otherwise a resolved instance path would never lie below the linked root.
    const fs::path expected = target / "Tarnwick Launcher" / "instances" / "pack";
    auto via_link = safe_instance_path((sandbox.root() / "linked-data" / "Tarnwick Launcher" / "instances" / "pack").string());
    auto via_target = safe_instance_path(expected.string());
    ASSERT_TRUE(via_link.ok()) << via_link.error();
    ASSERT_TRUE(via_target.ok()) << via_target.error();
    EXPECT_EQ(*via_link, expected);
    EXPECT_EQ(*via_target, expected);
}

TEST_F(SafeInstancePath, refuses_everything_when_the_root_does_not_exist) {
    // The folder exists, so resolving it succeeds and the refusal comes from the missing root
    // alone. A root that cannot be resolved must admit nothing.
    const fs::path other = sandbox.root() / "other";
    fs::create_directories(other);
    ::setenv("XDG_DATA_HOME", (sandbox.root() / "nowhere").c_str(), 1);
    EXPECT_EQ(safe_instance_path(other.string()).error(), "instance path must live under the launcher instance dir");
}

TEST(ResolveJava, prefers_the_given_path_then_java_home_then_the_bare_name) {
    test::LaunchSandbox sandbox;
    const fs::path jdk = sandbox.root() / "jdk";
    test::write_script(jdk / "bin" / "java", "#!/bin/sh\n");
    const char* old = std::getenv("JAVA_HOME");
    // Copied into a string at once, because the pointer from getenv may become invalid when setenv
    // or unsetenv runs below.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

    struct Case {
        const char* reason;
        std::optional<std::string> java_path;
        std::optional<std::string> java_home;  // none: unset
        std::string expected;
    };
    // The first row has a usable JAVA_HOME next to a path that does not exist, which shows that
    // the given path wins without a look at the disk. The sandbox root serves as a JAVA_HOME that
    // exists but has no bin/java.
    const Case cases[] = {
        {"a given path is used unchecked", "/no/such/java", jdk.string(), "/no/such/java"},
        {"an empty path behaves like none", "", jdk.string() + "/", jdk.string() + "/bin/java"},
        {"trailing slashes of JAVA_HOME are removed", std::nullopt, jdk.string() + "///", jdk.string() + "/bin/java"},
        {"JAVA_HOME without bin/java gives the bare name", std::nullopt, sandbox.root().string(), "java"},
        {"no JAVA_HOME gives the bare name", std::nullopt, std::nullopt, "java"},
        {"JAVA_HOME that is not valid UTF-8 gives the bare name", std::nullopt, jdk.string() + "\xff", "java"},
    };
    for (const Case& c : cases) {
        // No value means that the variable is removed, which is not the same as setting it to an
        // empty string.
        if (c.java_home)
            ::setenv("JAVA_HOME", c.java_home->c_str(), 1);
        else
            ::unsetenv("JAVA_HOME");
        EXPECT_EQ(resolve_java(c.java_path), c.expected) << c.reason;
    }
    // The environment belongs to the whole process, so tests that run later would see the last
    // case's value without this.
    if (saved)
        ::setenv("JAVA_HOME", saved->c_str(), 1);
    else
        ::unsetenv("JAVA_HOME");
}

TEST(HeapMb, is_the_request_but_at_least_512) {
    // Values below 512 are raised, 512 itself is the bound, and from 513 on the request passes
    // through unchanged.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 512}, {256, 512}, {512, 512}, {513, 513}, {4096, 4096}};
    for (auto [requested, heap] : cases) EXPECT_EQ(heap_mb(requested), heap) << requested;
}

TEST(ReadPackMeta, reads_six_optional_strings_or_voids_the_whole_file) {
    using mojang::PackMeta;
    struct Case {
        const char* reason;
        std::optional<std::string> text;  // none: no file
        PackMeta expected;
    };
    // Expected values are in the order title, minecraft, forge, neoforge, fabric, quilt, and
    // members left out at the end have no value. One bad key voids the good ones too: in the row
    // with the number, the valid title "T" is also dropped.
    const Case cases[] = {
        {"all six keys and an unknown one",
         R"({"title":"T","minecraft":"1.20.1","forge":"47.2.0","neoforge":"n","fabric":"f","quilt":"q","extra":[1,{}]})",
         {"T", "1.20.1", "47.2.0", "n", "f", "q"}},
        {"null and absent keys have no value; an empty string is a value",
         R"({"title":null,"minecraft":"","fabric":""})", {std::nullopt, "", std::nullopt, std::nullopt, "", std::nullopt}},
        {"white space after the object", "{\"minecraft\":\"1.8.9\"}\r\n\t ", {std::nullopt, "1.8.9"}},
        {"no file", std::nullopt, {}},
        {"a number where a string belongs voids everything", R"({"title":"T","minecraft":1.20})", {}},
        {"a repeated key", R"({"minecraft":"1.20.1","minecraft":"1.20.2"})", {}},
        {"malformed JSON", R"({"minecraft":"1.20.1")", {}},
        {"trailing text", R"({"minecraft":"1.20.1"} x)", {}},
        {"a top level that is not an object", R"(["1.20.1"])", {}},
        {"invalid UTF-8", "{\"title\":\"\xff\",\"minecraft\":\"1.20.1\"}", {}},
    };
    for (const Case& c : cases) {
        // A new sandbox for each case keeps one case's file from being read by the next. An empty
        // text makes the sandbox write no metadata file, which is how the "no file" case works.
        test::LaunchSandbox sandbox;
        const fs::path dir = sandbox.instance("pack", c.text.value_or(""));
        EXPECT_EQ(read_pack_meta(dir), c.expected) << c.reason;
    }
}

TEST(ReadPackMeta, a_file_over_one_mebibyte_counts_as_absent) {
    const std::string object = R"({"minecraft":"1.20.1"})";
    struct Case {
        const char* reason;
        std::uintmax_t size;
        mojang::PackMeta expected;
    };
    // The bound itself is included. Both files hold the same valid object, so only their size can
    // explain the different results.
    const Case cases[] = {
        {"white space up to the bound is still read", kMaxPackMetaBytes, {std::nullopt, "1.20.1"}},
        {"one byte more and the file is not read", kMaxPackMetaBytes + 1, {}},
    };
    for (const Case& c : cases) {
        test::LaunchSandbox sandbox;
        // Pads the object with blanks to exactly the wanted size. The object has 22 bytes, so the
        // first case gets the bound minus 22 blanks.
        const fs::path dir = sandbox.instance("pack", object + std::string(c.size - object.size(), ' '));
        EXPECT_EQ(read_pack_meta(dir), c.expected) << c.reason;
    }
    // A gigabyte (sparse, so the test stays small on disk) is refused without reading it all.
    test::LaunchSandbox sandbox;
    const fs::path dir = sandbox.instance("pack", object);
    // Growing the file this way leaves a hole that takes hardly any disk blocks, although the
    // reported size is 2 to the power of 30 bytes.
    fs::resize_file(dir / "tarnwick-pack.json", std::uintmax_t{1} << 30);
    EXPECT_EQ(read_pack_meta(dir), mojang::PackMeta{});
}

TEST(ReadPackMeta, ignores_a_metadata_name_that_is_not_a_regular_file) {
    test::LaunchSandbox sandbox;
    const fs::path dir = sandbox.instance("pack", "");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reader that did not rule out such names would hang the test instead of failing it. The call
    // also succeeds only if no metadata file exists yet.
    ASSERT_EQ(::mkfifo((dir / "tarnwick-pack.json").c_str(), 0600), 0);
    EXPECT_EQ(read_pack_meta(dir), mojang::PackMeta{});
}

TEST(PickLoader, labels_the_first_loader_in_the_order_forge_neoforge_fabric_quilt) {
    using mojang::PackMeta;
    struct Case {
        const char* reason;
        PackMeta meta;
        std::optional<std::string> expected;
    };
    // Only whether a version is present counts, not its content. In the last row forge holds an
    // empty string, so it is chosen and the label ends in a blank.
    const Case cases[] = {
        {"no loader", {"T", "1.20.1"}, std::nullopt},
        {"forge beats fabric", {std::nullopt, "1", "47.2.0", std::nullopt, "0.15.0"}, "forge 47.2.0"},
        {"neoforge beats fabric and quilt", {std::nullopt, "1", std::nullopt, "20.4.1", "0.15.0", "0.20.0"}, "neoforge 20.4.1"},
        {"fabric beats quilt", {std::nullopt, "1", std::nullopt, std::nullopt, "0.15.0", "0.20.0"}, "fabric 0.15.0"},
        {"quilt alone", {std::nullopt, "1", std::nullopt, std::nullopt, std::nullopt, "0.20.0"}, "quilt 0.20.0"},
        {"an empty version counts and keeps its blank", {std::nullopt, "1", ""}, "forge "},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_loader(c.meta), c.expected) << c.reason;
}

TEST(LaunchOptionsRecord, reads_strictly_with_camel_case_keys) {
    struct Case {
        const char* reason;
        const char* json;
        std::string expected;  // "ok" or the error text
    };
    // With several required keys missing, the error names the first in the order sessionId,
    // instancePath, ramMb, whatever the JSON contains. 4294967296 is one more than 32 bits can
    // hold and must be refused, not wrapped round to 0.
    const Case cases[] = {
        {"the three required keys", R"({"sessionId":"s","instancePath":"/p","ramMb":4096})", "ok"},
        {"optional keys as null and unknown keys", R"({"sessionId":"s","instancePath":"/p","ramMb":0,"javaPath":null,"x":1})", "ok"},
        {"the first missing required key is named", R"({"ramMb":1})", "missing field `sessionId`"},
        {"instancePath is looked for before ramMb", R"({"sessionId":"s"})", "missing field `instancePath`"},
        {"ramMb", R"({"sessionId":"s","instancePath":"/p"})", "missing field `ramMb`"},
        {"a negative heap", R"({"sessionId":"s","instancePath":"/p","ramMb":-1})", "invalid"},
        {"a fractional heap", R"({"sessionId":"s","instancePath":"/p","ramMb":1.5})", "invalid"},
        {"a heap beyond 32 bits", R"({"sessionId":"s","instancePath":"/p","ramMb":4294967296})", "invalid"},
        {"a wrong type for an optional key", R"({"sessionId":"s","instancePath":"/p","ramMb":1,"username":5})", "invalid type"},
        {"not an object", R"(["s","/p",1])", "invalid type"},
    };
    for (const Case& c : cases) {
        auto read = read_launch_options(nlohmann::json::parse(c.json));
        const std::string got = read.ok() ? "ok" : read.error();
        // Only the beginning is compared, so "invalid" covers different wordings for a bad number
        // while the missing-field texts are checked in full up to the closing backquote.
        EXPECT_TRUE(got.starts_with(c.expected)) << c.reason << ": " << got;
    }
    auto full = read_launch_options(nlohmann::json::parse(
        R"({"sessionId":"s","instancePath":"/p","ramMb":4294967295,"javaPath":"","username":"Alex","uuid":"u","accessToken":""})"));
    ASSERT_TRUE(full.ok()) << full.error();
    // 4294967295 is the largest heap value that is accepted. The empty javaPath and accessToken
    // stay empty strings and do not turn into absent values, so later code has to deal with both
    // forms, as resolve_java does.
    EXPECT_EQ(*full, (LaunchOptions{"s", "/p", 4294967295u, "", "Alex", "u", ""}));
}

TEST(LaunchReportRecord, writes_its_keys_in_declared_order) {
    const LaunchReport report{"s", "/p", 42, "java -cp x"};
    // Comparing the dumped text checks the order too. A default nlohmann::json object sorts its
    // keys and would put "command" first, so the record needs the type that keeps insertion order.
    EXPECT_EQ(to_json(report).dump(), R"({"sessionId":"s","instancePath":"/p","pid":42,"command":"java -cp x"})");
}

}  // namespace
}  // namespace tw::launch
