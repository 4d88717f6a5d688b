// Version JSON: text -> generic value -> key remap -> records, with the parse and shape
// errors kept apart.
#include "mojang/version_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mojang/rules.h"

namespace tw::mojang {
namespace {

using nlohmann::json;

// A complete document as the game's services write it (camel-case keys).
json complete_document() {
    // The tests below edit this document by position, so the order in the lists matters. Library 0
    // has a main artifact and a rule; library 1 has classifiers alone, and its artifact has no
    // path. Game entry 1 is conditional with a list as its value, jvm entry 0 is conditional with
    // a single string, and the other two entries are plain strings. "server", "component" and the
    // top-level order are not needed by the records.
    return json::parse(R"({
        "id": "1.20.1",
        "type": "release",
        "mainClass": "net.minecraft.client.main.Main",
        "assets": "5",
        "assetIndex": {"id": "5", "sha1": "a1", "size": 100, "totalSize": 5000, "url": "http://h/5.json"},
        "downloads": {"client": {"sha1": "c1", "size": 20, "url": "http://h/client.jar"},
                      "server": {"sha1": "s1", "size": 30, "url": "http://h/server.jar"}},
        "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 21},
        "libraries": [
            {"name": "org.lwjgl:lwjgl:3.3.1",
             "downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "sha1": "l1", "size": 1, "url": "http://h/l.jar"}},
             "rules": [{"action": "allow", "os": {"name": "linux"}}]},
            {"name": "com.example:natives:1.0",
             "natives": {"linux": "natives-linux", "osx": "natives-osx"},
             "downloads": {"classifiers": {"natives-linux": {"sha1": "n1", "size": 2, "url": "http://h/n.jar"}}}}
        ],
        "arguments": {
            "game": ["--username", {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": ["--demo", "--x"]}],
            "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": "-XstartOnFirstThread"}, "-cp"]
        }
    })");
}

// Writes the value out as text and parses it again. nlohmann's default object sorts its keys, so
// the text is in key order whatever order an edit was made in. A repeated key can't be expressed
// this way; tests that need one pass the text themselves.
Result<VersionJson> parse_doc(const json& document) { return parse_version_json(document.dump()); }

TEST(VersionJsonParse, a_complete_document_fills_every_record) {
    auto version = parse_doc(complete_document());
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version->id, "1.20.1");
    EXPECT_EQ(version->main_class, "net.minecraft.client.main.Main");
    // The size and the total size are neighbours of the same type, so different numbers, 100 and
    // 5000, are needed to notice a swap.
    EXPECT_EQ(version->asset_index, (AssetIndexRef{"5", "a1", 100, 5000, "http://h/5.json"}));
    EXPECT_EQ(version->downloads.client, (DownloadRef{"c1", 20, "http://h/client.jar"}));
    EXPECT_EQ(version->java_version, JavaVersion{21});
    EXPECT_EQ(version->type, "release");
    EXPECT_FALSE(version->minecraftArguments.has_value());

    ASSERT_EQ(version->libraries.size(), 2u);
    EXPECT_EQ(version->libraries[0].downloads->artifact->path, "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar");
    // Both systems' entries are kept; the choice for one system is made later, by
    // `library_artifact_for`.
    EXPECT_EQ(version->libraries[1].natives->size(), 2u);
    // This library has neither rules nor a main artifact, so a result can come just from the
    // "natives-linux" classifier.
    const auto native = library_artifact_for(version->libraries[1], TargetOs::Linux);
    ASSERT_TRUE(native.has_value());
    EXPECT_TRUE(native->native);
    // The path is optional in an artifact, so code that uses one has to cope without it.
    EXPECT_FALSE(native->artifact.path.has_value());

    const Arguments& arguments = *version->arguments;
    ASSERT_EQ(arguments.game.size(), 2u);
    // std::get throws if the entry was read as the other alternative, so this line checks the kind
    // of entry as well as its text.
    EXPECT_EQ(std::get<std::string>(arguments.game[0]), "--username");
    const auto& demo = std::get<ConditionalArg>(arguments.game[1]);
    // `argument_values` turns the value into a list, whichever of its two forms the document used.
    EXPECT_EQ(argument_values(demo.value), (std::vector<std::string>{"--demo", "--x"}));
    // The one rule asks for a feature to be true, so it never applies, and a non-empty list
    // without an applying rule disallows.
    EXPECT_FALSE(rules_allow(demo.rules, TargetOs::Linux));
    ASSERT_EQ(arguments.jvm.size(), 2u);
    // A value written as one string stays a string in the record; it is not turned into a list of
    // one.
    EXPECT_EQ(std::get<std::string>(std::get<ConditionalArg>(arguments.jvm[0]).value), "-XstartOnFirstThread");
}

TEST(VersionJsonParse, the_same_document_read_twice_gives_equal_records) {
    // Indented with two spaces, so the parser also meets line breaks and blanks between tokens.
    const std::string text = complete_document().dump(2);
    auto fetched = parse_version_json(text);
    auto cached = parse_version_json(text);
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    // Equality covers the nested records, lists and variants too, since the whole version is
    // compared.
    EXPECT_EQ(*fetched, *cached);
}

TEST(KeyRemap, camel_case_keys_become_snake_case_at_every_depth) {
    // The first member has the same word as key and as value: the key changes, the value must not.
    // "minecraftArguments" keeps its form, and "MainClass" is left alone because the match is
    // exact. The inner objects check that the walk goes through lists as well as objects.
    const json remapped = remap_camel_to_snake(json::parse(R"({
        "mainClass": "mainClass",
        "assetIndex": {"totalSize": 1},
        "javaVersion": {"majorVersion": 21},
        "minecraftArguments": "--a",
        "MainClass": 1,
        "libraries": [{"mapToResources": true}, {"x": {"mainClass": 2}}],
        "arguments": {"game": [{"value": {"assetIndex": 3}}]}
    })"));
    const json expected = json::parse(R"({
        "main_class": "mainClass",
        "asset_index": {"total_size": 1},
        "java_version": {"major_version": 21},
        "minecraftArguments": "--a",
        "MainClass": 1,
        "libraries": [{"map_to_resources": true}, {"x": {"main_class": 2}}],
        "arguments": {"game": [{"value": {"asset_index": 3}}]}
    })");
    // Compared as JSON values, so the order of the keys plays no part.
    EXPECT_EQ(remapped, expected) << remapped.dump();
}

TEST(KeyRemap, where_both_forms_are_present_the_snake_case_value_wins) {
    EXPECT_EQ(remap_camel_to_snake(json::parse(R"({"mainClass":"camel","main_class":"snake"})")),
              json::parse(R"({"main_class":"snake"})"));
    // Both texts become the same value before the remap: "mainClass" sorts ahead of "main_class"
    // because 'C' comes before '_' in ASCII.
    EXPECT_EQ(remap_camel_to_snake(json::parse(R"({"main_class":"snake","mainClass":"camel"})")),
              json::parse(R"({"main_class":"snake"})"))
        << "document order does not matter: the generic value is key-sorted";

    // The original "mainClass" is still in the document, so both forms reach the parser and the
    // second one has to win there too.
    json document = complete_document();
    document["main_class"] = "snake.Main";
    auto version = parse_doc(document);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version->main_class, "snake.Main");
}

TEST(VersionJsonParse, a_repeated_key_keeps_the_last_value_silently) {
    // Written as text because a JSON value holds a key just once. The version manifest's reader
    // treats a repeated known key as an error; this one doesn't.
    auto version = parse_version_json(R"({"id":"first","id":"second","mainClass":"M","assets":"5",
        "assetIndex":{"id":"5","sha1":"a","size":1,"totalSize":2,"url":"u"},
        "downloads":{"client":{"sha1":"c","size":1,"url":"u"}},"libraries":[]})");
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version->id, "second");
}

// `change` edits a complete, valid document in place, so the fault it adds is the sole reason for
// `error`.
struct ShapeCase {
    const char* reason;
    std::function<void(json&)> change;
    const char* error;
};

TEST(VersionJsonParse, shape_errors_carry_no_position) {
    // Several rows fix which fault is reported when there are two. Present members are converted
    // first, in key order, so "assets" comes before "type"; missing fields are looked for
    // afterwards, in declaration order, so `id` comes before `main_class`. Names in messages are
    // the remapped ones. An argument entry may be text or a record, and if neither fits, the
    // message says just that, even when the cause is a bad rule deep inside.
    const std::vector<ShapeCase> cases = {
        {"missing id and mainClass: id first (declaration order)",
         [](json& d) { d.erase("id"); d.erase("mainClass"); }, "version json shape: missing field `id`"},
        {"missing mainClass names the key as read",
         [](json& d) { d.erase("mainClass"); }, "version json shape: missing field `main_class`"},
        {"missing fields only after every present member converted",
         [](json& d) { d.erase("id"); d["type"] = 5; },
         "version json shape: invalid type: integer `5`, expected a string"},
        {"of two bad values the first in key order is reported",
         [](json& d) { d["type"] = 1; d["assets"] = 2; },
         "version json shape: invalid type: integer `2`, expected a string"},
        {"libraries null", [](json& d) { d["libraries"] = nullptr; },
         "version json shape: invalid type: null, expected a sequence"},
        {"game null inside arguments", [](json& d) { d["arguments"]["game"] = nullptr; },
         "version json shape: invalid type: null, expected a sequence"},
        {"minecraftArguments as a number", [](json& d) { d["minecraftArguments"] = 3; },
         "version json shape: invalid type: integer `3`, expected a string"},
        {"a negative size", [](json& d) { d["downloads"]["client"]["size"] = -1; },
         "version json shape: invalid value: integer `-1`, expected u64"},
        {"a fractional size", [](json& d) { d["assetIndex"]["totalSize"] = 1.5; },
         "version json shape: invalid type: floating point `1.5`, expected u64"},
        {"majorVersion beyond u32", [](json& d) { d["javaVersion"]["majorVersion"] = 4294967296ULL; },
         "version json shape: invalid value: integer `4294967296`, expected u32"},
        {"downloads as a list", [](json& d) { d["downloads"] = json::array(); },
         "version json shape: invalid type: sequence, expected struct VersionDownloads"},
        {"a library as text", [](json& d) { d["libraries"][0] = "lib"; },
         "version json shape: invalid type: string \"lib\", expected struct Library"},
        {"natives as a list", [](json& d) { d["libraries"][1]["natives"] = json::array(); },
         "version json shape: invalid type: sequence, expected a map"},
        {"a rule as a number", [](json& d) { d["libraries"][0]["rules"][0] = 1; },
         "version json shape: invalid type: integer `1`, expected struct Rule"},
        {"a rule without action", [](json& d) { d["libraries"][0]["rules"][0].erase("action"); },
         "version json shape: missing field `action`"},
        {"a rule's os as text", [](json& d) { d["libraries"][0]["rules"][0]["os"] = "linux"; },
         "version json shape: invalid type: string \"linux\", expected struct OsRule"},
        {"a feature that is not a boolean",
         [](json& d) { d["libraries"][0]["rules"][0]["features"] = {{"is_demo_user", 1}}; },
         "version json shape: invalid type: integer `1`, expected a boolean"},
        {"an artifact without sha1", [](json& d) { d["libraries"][0]["downloads"]["artifact"].erase("sha1"); },
         "version json shape: missing field `sha1`"},
        {"an argument entry that is a number", [](json& d) { d["arguments"]["game"][0] = 5; },
         "version json shape: data did not match any variant of untagged enum ArgumentEntry"},
        {"an argument entry that is null", [](json& d) { d["arguments"]["jvm"][1] = nullptr; },
         "version json shape: data did not match any variant of untagged enum ArgumentEntry"},
        {"a conditional entry without rules", [](json& d) { d["arguments"]["game"][1].erase("rules"); },
         "version json shape: data did not match any variant of untagged enum ArgumentEntry"},
        {"a value array holding a number", [](json& d) { d["arguments"]["game"][1]["value"] = {"--a", 1}; },
         "version json shape: data did not match any variant of untagged enum ArgumentEntry"},
        {"a bad rule inside a conditional entry",
         [](json& d) { d["arguments"]["game"][1]["rules"][0]["action"] = nullptr; },
         "version json shape: data did not match any variant of untagged enum ArgumentEntry"},
        {"the document is not an object", [](json& d) { d = json::array(); },
         "version json shape: invalid type: sequence, expected struct VersionJson"},
    };
    for (const auto& c : cases) {
        // Built anew for each row, otherwise the edits of earlier rows would add up and hide the
        // fault under test.
        json document = complete_document();
        c.change(document);
        auto version = parse_doc(document);
        ASSERT_FALSE(version.ok()) << c.reason;
        // The prefix "version json shape" and the lack of a line and column set these errors apart
        // from syntax errors.
        EXPECT_EQ(version.error(), c.error) << c.reason;
    }
}

TEST(VersionJsonParse, integers_beyond_64_bits_are_invalid_values_not_floats) {
    // The literal is spliced into the text: no JSON library here can hold it as an integer.
    const std::string wide = "18446744073709551616";
    // The number is 2^64, one more than an unsigned 64-bit integer holds. Each row puts a marker
    // string where the number should go, and the loop swaps it in the finished text. The message
    // must show all digits as written, which a value stored as a double could not give back.
    const std::vector<ShapeCase> cases = {
        {"the client's size", [](json& d) { d["downloads"]["client"]["size"] = "@WIDE@"; },
         "version json shape: invalid value: integer `18446744073709551616`, expected u64"},
        {"under a camel-case key that is renamed", [](json& d) { d["assetIndex"]["totalSize"] = "@WIDE@"; },
         "version json shape: invalid value: integer `18446744073709551616`, expected u64"},
        {"a library artifact's size",
         [](json& d) { d["libraries"][0]["downloads"]["artifact"]["size"] = "@WIDE@"; },
         "version json shape: invalid value: integer `18446744073709551616`, expected u64"},
        {"a u32 field", [](json& d) { d["javaVersion"]["majorVersion"] = "@WIDE@"; },
         "version json shape: invalid value: integer `18446744073709551616`, expected u32"},
        {"a negative one below i64", [](json& d) { d["downloads"]["client"]["size"] = "@-WIDE@"; },
         "version json shape: invalid value: integer `-18446744073709551616`, expected u64"},
    };
    // Same steps as for the shape errors, with the swap of the marker between writing the text and
    // parsing it.
    for (const auto& c : cases) {
        json document = complete_document();
        c.change(document);
        std::string text = document.dump();
        // The quotes belong to the marker, so that replacing it leaves a bare number and not a
        // string. The plain marker is 8 characters long and the negative one 9, and this length
        // decides about the minus sign. The shorter one can't match inside the longer, because its
        // '@' is directly followed by 'W'. A marker that isn't in the text is skipped.
        for (const std::string marker : {"\"@WIDE@\"", "\"@-WIDE@\""}) {
            if (auto at = text.find(marker); at != std::string::npos)
                text.replace(at, marker.size(), marker.size() == 8 ? wide : "-" + wide);
        }
        auto version = parse_version_json(text);
        ASSERT_FALSE(version.ok()) << c.reason;
        EXPECT_EQ(version.error(), c.error) << c.reason;
    }
    // An unknown key may hold any number: it is skipped unread.
    json document = complete_document();
    // The same number as above, now under a key that no record has.
    document["downloads"]["client"]["extra"] = "@WIDE@";
    std::string text = document.dump();
    // 8 is the length of the marker with its two quotes.
    text.replace(text.find("\"@WIDE@\""), 8, wide);
    EXPECT_TRUE(parse_version_json(text).ok());
}

TEST(VersionJsonParse, optional_parts_read_as_none_or_empty) {
    // Some parts are removed and others set to null, as both forms must read as absent.
    json document = complete_document();
    document.erase("type");
    document.erase("javaVersion");
    // Null is accepted for "arguments" as a whole, while a null "game" inside it is a shape error.
    document["arguments"] = nullptr;
    document["minecraftArguments"] = nullptr;
    // nlohmann reads a braced list of pairs that start with a string as an object, and other lists
    // as arrays. This gives three libraries: a name alone, one with an empty "downloads", and one
    // with an unknown key and an artifact without a path.
    document["libraries"] = {{{"name", "a:b:1"}}, {{"name", "c:d:1"}, {"downloads", json::object()}},
                             {{"name", "e:f:1"},
                              {"unknown", {1, 2}},
                              {"downloads", {{"artifact", {{"sha1", "s"}, {"size", 0}, {"url", "u"}}}}}}};
    // 4294967295 is the largest value of 32 bits; one more is refused in the shape errors above.
    // "component" holds a number here to show that a key without a field isn't checked.
    document["javaVersion"] = {{"majorVersion", 4294967295ULL}, {"component", 7}};
    auto version = parse_doc(document);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_FALSE(version->type.has_value());
    EXPECT_FALSE(version->arguments.has_value()) << "arguments null is none";
    EXPECT_FALSE(version->minecraftArguments.has_value());
    // Must arrive unchanged, without wrapping or turning negative.
    EXPECT_EQ(version->java_version->major_version, 4294967295u);
    // From here each check goes one level deeper: no "downloads" at all, then "downloads" without
    // its two members, then an artifact without its path.
    EXPECT_FALSE(version->libraries[0].downloads.has_value());
    EXPECT_FALSE(version->libraries[1].downloads->artifact.has_value());
    EXPECT_FALSE(version->libraries[1].downloads->classifiers.has_value());
    EXPECT_FALSE(version->libraries[2].downloads->artifact->path.has_value());

    // Goes on with the document edited above. An empty object, unlike null, gives arguments that
    // are present, with two empty lists.
    document["arguments"] = json::object();
    document["libraries"] = json::array();
    auto empty = parse_doc(document);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_TRUE(empty->libraries.empty());
    EXPECT_TRUE(empty->arguments->game.empty());
    EXPECT_TRUE(empty->arguments->jvm.empty());

    // The braces make one game entry with the keys "rules" and "value". Both lists are empty,
    // which is valid; leaving out "rules" would be a shape error.
    document["arguments"] = {{"game", {{{"rules", json::array()}, {"value", json::array()}}}}};
    auto no_values = parse_doc(document);
    ASSERT_TRUE(no_values.ok()) << no_values.error();
    // An empty list gives no values, not one empty value.
    EXPECT_TRUE(argument_values(std::get<ConditionalArg>(no_values->arguments->game[0]).value).empty());
}

TEST(VersionJsonParse, older_documents_carry_one_argument_string) {
    // "arguments" is removed because the complete document has it; older documents carry
    // "minecraftArguments" in its place.
    json document = complete_document();
    document.erase("arguments");
    document["minecraftArguments"] = "--username ${auth_player_name}";
    auto version = parse_doc(document);
    ASSERT_TRUE(version.ok()) << version.error();
    // The placeholder comes through untouched and the string isn't split; parsing leaves both to
    // its callers.
    EXPECT_EQ(version->minecraftArguments, "--username ${auth_player_name}");
    EXPECT_FALSE(version->arguments.has_value());
}

TEST(VersionJsonParse, syntax_errors_carry_the_position) {
    struct Case {
        const char* reason;
        const char* text;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"empty text", "", "version json parse: EOF while parsing a value at line 1 column 0"},
        {"a second value after the first", "{} {}", "version json parse: trailing characters at line 1 column 4"},
        {"cut document", "{\n\"id\": \"1", "version json parse: EOF while parsing a string at line 2 column 8"},
    };
    for (const auto& c : cases) {
        auto version = parse_version_json(c.text);
        ASSERT_FALSE(version.ok()) << c.reason;
        // The prefix is "version json parse" here, so a caller can tell unreadable text from
        // readable JSON of the wrong shape.
        EXPECT_EQ(version.error(), c.error) << c.reason;
    }
}

}  // namespace
}  // namespace tw::mojang
