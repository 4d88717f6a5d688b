// The placeholder table, the single-pass expansion, the version's JVM and game lists and
// the final argument vector.
#include <gtest/gtest.h>

#include "launch/arguments.h"
#include "launch_fixtures.h"
#include "platform/json/record.h"

namespace tw::launch {
namespace {

using mojang::TargetOs;
using Args = std::vector<std::string>;

// The one-letter keys keep the cases below short. The class path contains colons, which must come
// through as part of a single value.
Substitutions small_table() {
    return {{"auth_player_name", "Steve"}, {"natives_directory", "/cache/natives"}, {"a", "1"}, {"b", "2"},
            {"classpath", "/x.jar:/y.jar"}};
}

TEST(Substitute, expands_known_placeholders_once_and_keeps_everything_else_as_written) {
    struct Case {
        const char* reason;
        const char* text;
        const char* expected;
    };
    // In the nested case the key runs to the first closing brace and is therefore "a${b", which
    // the table lacks. The whole piece is copied, and the inner ${b} is not tried on its own. With
    // "$${a}" the first dollar is not followed by a brace, so it is copied as text and the
    // placeholder after it still expands, giving "$1".
    const Case cases[] = {
        {"a whole placeholder gives its value", "${auth_player_name}", "Steve"},
        {"text around a placeholder stays", "-Djava.library.path=${natives_directory}", "-Djava.library.path=/cache/natives"},
        {"placeholders back to back", "${a}${b}", "12"},
        {"text before and after", "x${a}y", "x1y"},
        {"an unknown key stays with its braces", "${nope}", "${nope}"},
        {"an empty key stays", "${}", "${}"},
        {"an unclosed placeholder at the end stays", "end${", "end${"},
        {"an unclosed placeholder with a key stays", "go ${a and more", "go ${a and more"},
        {"a dollar before another character stays", "$x $1 ${a}", "$x $1 1"},
        {"a dollar at the very end stays", "cost$", "cost$"},
        {"a dollar right before a placeholder stays", "$${a}", "$1"},
        {"a nested opening takes its key up to the first closing brace", "${a${b}}", "${a${b}}"},
        {"keys are case-sensitive", "${A}", "${A}"},
        {"non-ASCII text is copied unchanged", "Größe ${a} – 𝄞", "Größe 1 – 𝄞"},
        {"text without placeholders is unchanged", "--demo", "--demo"},
    };
    const Substitutions subs = small_table();
    for (const Case& c : cases) EXPECT_EQ(substitute(c.text, subs), c.expected) << c.reason;
}

// Values are inserted and not scanned again. Otherwise a player name spelled like a placeholder
// would pull the access token into the --username argument.
TEST(Substitute, never_expands_a_value_that_looks_like_a_placeholder) {
    Substitutions subs = {{"auth_player_name", "${auth_access_token}"}, {"auth_access_token", "SECRET"}};
    EXPECT_EQ(substitute("--username ${auth_player_name}", subs), "--username ${auth_access_token}");
}

// GoogleTest builds a new fixture for each test, so the tests can change resolved and player
// without affecting one another.
class BuildSubs : public ::testing::Test {
protected:
    mc_install::Resolved resolved = test::stand_in_resolved("/cache");
    // The id has hyphens at unusual places on purpose: the table must hold it with every hyphen
    // removed, not just those of the usual 8-4-4-4-12 form.
    PlayerValues player{.name = "Alex", .uuid = "0123-4567-89ab", .access_token = "tok", .user_type = "msa"};
};

TEST_F(BuildSubs, fills_every_key_of_the_table_with_the_launch_values) {
    const Substitutions subs = build_subs(resolved, "/games/My Pack", player, "/a.jar:/b.jar");
    // The whole table is compared, so a key added to build_subs or dropped from it fails here
    // until this list is changed as well. The folder keeps its blank unquoted, since each value
    // ends up inside one argument. The client id is taken from public_client_id() so that it is
    // not written out a second time.
    const Substitutions expected = {
        {"auth_player_name", "Alex"},
        {"version_name", "1.20.1"},
        {"game_directory", "/games/My Pack"},
        {"assets_root", "/cache/assets"},
        {"game_assets", "/cache/assets"},
        {"assets_index_name", "5"},
        {"auth_uuid", "0123456789ab"},
        {"auth_access_token", "tok"},
        {"clientid", std::string(public_client_id())},
        {"auth_xuid", "0"},
        {"user_type", "msa"},
        {"version_type", "release"},
        {"natives_directory", "/cache/versions/1.20.1/natives"},
        {"classpath", "/a.jar:/b.jar"},
        {"launcher_name", "TarnwickLauncher"},
        {"launcher_version", "0.1.0"},
        {"user_properties", "{}"},
        {"resolution_width", "1280"},
        {"resolution_height", "720"},
        // Forge and NeoForge profiles name these in their JVM arguments.
        {"library_directory", "/cache/libraries"},
        {"classpath_separator", ":"},
    };
    EXPECT_EQ(subs, expected);
}

TEST_F(BuildSubs, version_type_falls_back_to_release_only_when_the_version_has_none) {
    // Absent and empty are different cases: only an absent type becomes "release", while an empty
    // string counts as given and stays empty.
    resolved.version.type.reset();
    EXPECT_EQ(build_subs(resolved, "/g", player, "").at("version_type"), "release");
    resolved.version.type = "";
    EXPECT_EQ(build_subs(resolved, "/g", player, "").at("version_type"), "");
    resolved.version.type = "snapshot";
    EXPECT_EQ(build_subs(resolved, "/g", player, "").at("version_type"), "snapshot");
}

TEST_F(BuildSubs, the_all_zero_player_id_gives_thirty_two_zeros) {
    player.uuid = "00000000-0000-0000-0000-000000000000";
    // The written form has 36 characters, 4 of them hyphens, which leaves 32. An id of zeros gets
    // no special treatment.
    EXPECT_EQ(build_subs(resolved, "/g", player, "").at("auth_uuid"), std::string(32, '0'));
}

TEST_F(BuildSubs, a_folder_name_that_is_not_utf8_is_shown_with_replacement_characters) {
    // The single byte 0xFF can stand in a Linux path but not in UTF-8, so it is replaced by the
    // three bytes of U+FFFD. The text in the table then no longer names the real folder.
    EXPECT_EQ(build_subs(resolved, "/g/bad\xff", player, "").at("game_directory"), "/g/bad\xEF\xBF\xBD");
}

mojang::VersionJson version_with_arguments(std::string_view arguments_json) {
    mojang::VersionJson version;
    auto arguments = json::read_document<mojang::Arguments>(arguments_json);
    // An EXPECT, because ASSERT macros can only be used in functions that return void. If the JSON
    // is bad, the test is marked as failed and the version comes back without arguments.
    EXPECT_TRUE(arguments.ok()) << arguments.error();
    if (arguments) version.arguments = *arguments;
    return version;
}

TEST(CollectArgs, modern_lists_follow_the_rules_for_linux_in_order) {
    // The rules decide per entry: the osx one is dropped, the linux one adds both its values in
    // place, and a bare "allow" holds on every system. A value may be a string or a list, and an
    // empty list adds nothing. The demo entry goes because its feature is not on.
    const auto version = version_with_arguments(R"({
        "jvm": [
            {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
            "-Djava.library.path=${natives_directory}",
            {"rules": [{"action": "allow", "os": {"name": "linux"}}], "value": ["-Dlinux=1", "-Dname=${auth_player_name}"]},
            {"rules": [{"action": "allow"}], "value": "-Done=${a}"},
            "-cp", "${classpath}"
        ],
        "game": [
            "--username", "${auth_player_name}",
            {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
            {"rules": [{"action": "allow"}], "value": []},
            "--version", "${b}"
        ]
    })");
    const ArgLists lists = collect_args(version, TargetOs::Linux, small_table());
    EXPECT_EQ(lists.jvm, (Args{"-Djava.library.path=/cache/natives", "-Dlinux=1", "-Dname=Steve", "-Done=1", "-cp",
                               "/x.jar:/y.jar"}));
    EXPECT_EQ(lists.game, (Args{"--username", "Steve", "--version", "2"}));
}

TEST(CollectArgs, legacy_arguments_are_split_at_unicode_white_space_before_expansion) {
    mojang::VersionJson version;
    // Tabs, doubled blanks, an ideographic space (U+3000) and leading and trailing blanks.
    version.minecraftArguments = "  --username ${auth_player_name}\t\t--gameDir\xE3\x80\x80${game_directory}  ";
    Substitutions subs = small_table();
    // Both values contain a blank. Were the text expanded before it was split, "Big Steve" would
    // become two arguments.
    subs["auth_player_name"] = "Big Steve";
    subs["game_directory"] = "/games/My Pack";
    const ArgLists lists = collect_args(version, TargetOs::Linux, subs);
    EXPECT_EQ(lists.game, (Args{"--username", "Big Steve", "--gameDir", "/games/My Pack"}));
    // Legacy versions have no JVM list: the default triple stands in for it.
    EXPECT_EQ(lists.jvm, (Args{"-Djava.library.path=/cache/natives", "-cp", "/x.jar:/y.jar"}));
}

TEST(CollectArgs, the_default_jvm_triple_fills_any_empty_jvm_list) {
    struct Case {
        const char* reason;
        // The JSON of the arguments object; nullopt stands for a version that has none.
        std::optional<std::string> arguments;
        std::optional<std::string> legacy;
        Args game;
    };
    // What counts is the list left after the rules have run: the second row does have a jvm entry,
    // but it is for windows, so on Linux nothing remains and the triple steps in. In the last row
    // the legacy text is ignored as a whole, not appended to the modern game list.
    const Case cases[] = {
        {"neither arguments nor minecraftArguments", std::nullopt, std::nullopt, {}},
        {"every jvm entry left out by its rules",
         R"({"jvm": [{"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": "-Xss1M"}], "game": ["--x"]})",
         std::nullopt,
         {"--x"}},
        {"an empty jvm list", R"({"jvm": [], "game": []})", std::nullopt, {}},
        {"arguments win over minecraftArguments", R"({"jvm": [], "game": ["--modern"]})", "--legacy ${a}", {"--modern"}},
    };
    for (const Case& c : cases) {
        // A default VersionJson leaves the arguments unset, which is a different state from
        // arguments with empty lists.
        mojang::VersionJson version = c.arguments ? version_with_arguments(*c.arguments) : mojang::VersionJson{};
        version.minecraftArguments = c.legacy;
        const ArgLists lists = collect_args(version, TargetOs::Linux, small_table());
        EXPECT_EQ(lists.jvm, (Args{"-Djava.library.path=/cache/natives", "-cp", "/x.jar:/y.jar"})) << c.reason;
        EXPECT_EQ(lists.game, c.game) << c.reason;
    }
}

TEST(AssembleArgv, puts_the_fixed_options_after_the_jvm_list_and_adds_only_what_is_missing) {
    // These come in one block and in this order, because whole vectors are compared. A heap of
    // 4096 gives -Xmx4096m, but the initial heap stops at 2048.
    const Args fixed = {"-Xmx4096m", "-Xms2048m", "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
                        "-Dminecraft.launcher.brand=tarnwick", "-Dminecraft.launcher.version=0.1.0"};
    // The first list is taken by value, so it can be extended and returned without touching the
    // caller's.
    const auto with = [](Args front, const Args& middle, const Args& back) {
        front.insert(front.end(), middle.begin(), middle.end());
        front.insert(front.end(), back.begin(), back.end());
        return front;
    };
    struct Case {
        const char* reason;
        Args jvm;
        Args expected;
    };
    // The expected order is the natives path if the list lacks one, the jvm list, the fixed
    // options, -cp with its value if lacking, the main class, and the game arguments. The main
    // class has to follow every JVM option, because java passes whatever comes after it to the
    // program. A version's own -Xmx is kept in front of the launcher's, and the JVM goes by the
    // last one given.
    const Case cases[] = {
        {"a list with library path and -cp gets neither again",
         {"-Djava.library.path=/v", "-cp", "/cp"},
         with({"-Djava.library.path=/v", "-cp", "/cp"}, fixed, {"Main", "--game"})},
        {"a list with -cp but no library path gets the path at the very front",
         {"-Dx=1", "-cp", "/cp"},
         with({"-Djava.library.path=/natives", "-Dx=1", "-cp", "/cp"}, fixed, {"Main", "--game"})},
        {"a list with the library path but no -cp gets -cp and the class path at the end",
         {"-Djava.library.path=/v"},
         with({"-Djava.library.path=/v"}, fixed, {"-cp", "/a.jar:/b.jar", "Main", "--game"})},
        {"a long-form class path option does not count as -cp",
         {"-Djava.library.path=/v", "-classpath", "/other"},
         with({"-Djava.library.path=/v", "-classpath", "/other"}, fixed, {"-cp", "/a.jar:/b.jar", "Main", "--game"})},
        {"-cp must be the whole element",
         {"-Djava.library.path=/v", "-cp=/x"},
         with({"-Djava.library.path=/v", "-cp=/x"}, fixed, {"-cp", "/a.jar:/b.jar", "Main", "--game"})},
        {"a version's own -Xmx is followed by the launcher's",
         {"-Xmx1G", "-Djava.library.path=/v", "-cp", "/cp"},
         with({"-Xmx1G", "-Djava.library.path=/v", "-cp", "/cp"}, fixed, {"Main", "--game"})},
    };
    for (const Case& c : cases) {
        // The natives folder and class path differ from those in the jvm lists, so the result
        // shows which of the two was used.
        const Args argv = assemble_argv({.jvm = c.jvm,
                                         .game = {"--game"},
                                         .heap_mb = 4096,
                                         .natives_dir = "/natives",
                                         .classpath = "/a.jar:/b.jar",
                                         .main_class = "Main"});
        EXPECT_EQ(argv, c.expected) << c.reason;
    }
}

TEST(AssembleArgv, caps_only_the_initial_heap_at_2048) {
    struct Case {
        std::uint32_t heap;
        const char* xmx;
        const char* xms;
    };
    // One heap below the cap, one exactly at it and one above; only the last makes the two options
    // differ.
    const Case cases[] = {{512, "-Xmx512m", "-Xms512m"}, {2048, "-Xmx2048m", "-Xms2048m"}, {4096, "-Xmx4096m", "-Xms2048m"}};
    for (const Case& c : cases) {
        // The list already has -cp and the library path, so nothing is put in front. Its three
        // elements take indexes 0 to 2, which places -Xmx at 3 and -Xms at 4. Fields not named
        // here keep their defaults.
        const Args argv = assemble_argv({.jvm = {"-cp", "x", "-Djava.library.path=/n"}, .heap_mb = c.heap, .main_class = "M"});
        // at() throws if the vector is too short, where plain indexing would read past its end.
        EXPECT_EQ(argv.at(3), c.xmx) << c.heap;
        EXPECT_EQ(argv.at(4), c.xms) << c.heap;
    }
}

TEST(JoinCommandLine, joins_with_single_blanks_without_quoting) {
    // The blank inside "/a b.jar" looks just like a separator in the result, so the line cannot be
    // split back into the original arguments.
    EXPECT_EQ(join_command_line("/usr/bin/java", {"-cp", "/a b.jar", "Main"}), "/usr/bin/java -cp /a b.jar Main");
    // With no arguments there is no trailing blank either.
    EXPECT_EQ(join_command_line("java", {}), "java");
}

}  // namespace
}  // namespace tw::launch
