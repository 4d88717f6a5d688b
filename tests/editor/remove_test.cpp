// Removing a mod: the file goes first (unlink, never a folder), then every index entry of
// exactly that path; the editor's index is rewritten sorted whenever it loads.
#include <gtest/gtest.h>

#include "editor/index_file.h"
#include "editor/remove.h"
#include "editor_fixture.h"

namespace tw::editor {
namespace {

using test::EditorSandbox;
using test::editor_index;
using test::slurp;
using test::write_file;
namespace fs = std::filesystem;

// Six entries cover the ways an entry can fail to match: another path, no path, a number as path,
// and a bare string instead of an object. Removing mods/a.jar drops the first and third and must
// leave four. The keys are out of order at both levels (zeta before files, b before a), so a
// sorted rewrite shows.
const char* kIndex = R"({"name":"P","zeta":{"b":1,"a":[]},"files":[
  {"path":"mods/a.jar","downloads":[]},
  {"path":"mods/b.jar"},
  {"path":"mods/a.jar","extra":true},
  {"nopath":1},
  {"path":7},
  "loose"
],"formatVersion":1})";

// Lookup through the path argument also finds std::filesystem::remove, but its two-argument form
// takes an error_code&, so a call with a string as second argument lands here.
Result<ModEditReport> remove(const fs::path& dir, const std::string& mod_path) {
    return remove_mod_from_instance({.instance_path = dir.string(), .mod_path = mod_path});
}

// Compares the report, the disk and the index after one removal, because the three can go wrong
// independently.
TEST(RemoveMod, deletes_the_file_and_every_entry_of_its_exact_path_then_rewrites_the_index_sorted) {
    EditorSandbox sandbox;
    const fs::path dir = sandbox.instance("Pack");
    write_file(dir / "mods" / "a.jar", "abcd");
    write_file(dir / ".tarnwick" / "modrinth.index.json", kIndex);

    // The extra parts spell the same folder as dir/./ with a trailing slash. The report below must
    // give plain dir back, so the instance path is normalised before it is reported.
    auto report = remove(dir / "." / "", "mods/a.jar");
    ASSERT_TRUE(report.ok()) << report.error();
    // sizeBytes is 4, the length of "abcd", so the size has to be taken before the unlink. The
    // keys are not alphabetical here: the report keeps its own field order, unlike the index.
    EXPECT_EQ(to_json(*report).dump(), R"({"instancePath":")" + dir.string() +
                                           R"(","action":"removed","modPath":"mods/a.jar","fileName":"a.jar","sizeBytes":4})");
    EXPECT_FALSE(fs::exists(dir / "mods" / "a.jar"));
    // Keys are sorted at every level, but array elements keep their order. The text is indented by
    // two spaces and has no newline at the end, and the second a.jar entry goes too although it
    // carries an extra key.
    EXPECT_EQ(slurp(dir / ".tarnwick" / "modrinth.index.json"),
              "{\n  \"files\": [\n    {\n      \"path\": \"mods/b.jar\"\n    },\n    {\n      \"nopath\": 1\n    },\n"
              "    {\n      \"path\": 7\n    },\n    \"loose\"\n  ],\n  \"formatVersion\": 1,\n  \"name\": \"P\",\n"
              "  \"zeta\": {\n    \"a\": [],\n    \"b\": 1\n  }\n}");
}

// Both removals work on one index, so the count at the end adds up their effects: six entries,
// less two for mods/a.jar, less one for mods/b.jar, leaves three.
TEST(RemoveMod, a_missing_file_or_dangling_link_is_no_error_and_the_index_is_still_edited) {
    EditorSandbox sandbox;
    const fs::path dir = sandbox.instance("Pack");
    write_file(dir / ".tarnwick" / "modrinth.index.json", kIndex);
    fs::create_directories(dir / "mods");
    // The target is never created. A check that follows the link therefore says nothing exists,
    // while the link itself is still there.
    fs::create_symlink(dir / "nowhere.jar", dir / "mods" / "b.jar");

    auto gone = remove(dir, "mods/a.jar");
    ASSERT_TRUE(gone.ok()) << gone.error();
    // With no file to measure the size is reported as zero, not as an error.
    EXPECT_EQ(gone->size_bytes, 0u);
    auto dangling = remove(dir, "mods/b.jar");
    ASSERT_TRUE(dangling.ok()) << dangling.error();
    EXPECT_EQ(dangling->size_bytes, 0u);
    // is_symlink looks at the link itself; exists would answer false whether or not the link had
    // been removed.
    EXPECT_TRUE(fs::is_symlink(dir / "mods" / "b.jar")) << "a dangling link counts as not there";
    EXPECT_EQ(editor_index(dir)["files"].size(), 3u) << editor_index(dir).dump();
}

// The file is found through the file system, the index entry by comparing text, so one spelling
// can hit the first and miss the second.
TEST(RemoveMod, entries_match_by_exact_text_and_a_rewrite_happens_even_without_a_match) {
    EditorSandbox sandbox;
    const fs::path dir = sandbox.instance("Pack");
    write_file(dir / "mods" / "a.jar", "x");
    write_file(dir / ".tarnwick" / "modrinth.index.json", R"({"files":[{"path":"mods/a.jar"}],"b":1,"a":2})");

    // ./mods/a.jar opens the same file as mods/a.jar, but as a string it differs from the path in
    // the index.
    auto report = remove(dir, "./mods/a.jar");
    ASSERT_TRUE(report.ok()) << report.error();
    // The report repeats the path as the caller wrote it; only file_name is reduced to the last
    // component.
    EXPECT_EQ(report->mod_path, "./mods/a.jar");
    EXPECT_EQ(report->file_name, "a.jar");
    EXPECT_FALSE(fs::exists(dir / "mods" / "a.jar"));
    // The entry outlives its file because no text matched. Sorted keys and new indentation are the
    // sign that the index was saved all the same.
    EXPECT_EQ(slurp(dir / ".tarnwick" / "modrinth.index.json"),
              "{\n  \"a\": 2,\n  \"b\": 1,\n  \"files\": [\n    {\n      \"path\": \"mods/a.jar\"\n    }\n  ]\n}");
}

// Runs every refused path against one shared tree and checks the tree afterwards, so a refusal
// that comes too late, after a change, fails as well.
TEST(RemoveMod, unsafe_paths_and_folders_are_refused_and_change_nothing) {
    EditorSandbox sandbox;
    const fs::path dir = sandbox.instance("Pack");
    write_file(dir / "mods" / "a.jar", "x");
    // This is the file that mods/../../x.jar reaches for: up from mods to the instance, then up
    // once more.
    write_file(sandbox.instances() / "x.jar", "outside");
    fs::create_directories(dir / "mods" / "folder");
    // The entry names the folder that one case tries to remove. If the index were edited before
    // the refusal, the entry would be gone; even a rewrite without a match would change this
    // compact text.
    write_file(dir / ".tarnwick" / "modrinth.index.json", R"({"files":[{"path":"mods/folder"}]})");
    const std::string index_before = slurp(dir / ".tarnwick" / "modrinth.index.json");
    // The launcher's own records, which a pack's overrides can list in an index.
    const char* records[] = {".tarnwick/game.lock", ".tarnwick/owner.json", ".tarnwick/pack-paths.json",
                             ".tarnwick/pack.modrinth.index.json", "tarnwick-pack.json"};
    // The same content in every record lets one loop check them all at the end. The editor's index
    // is left out because it is compared with its own snapshot.
    for (const char* record : records) write_file(dir / record, "record");
    // The message quotes the path as given, with its dots and doubled slashes, not a cleaned form.
    const auto record_refused = [](std::string_view path) {
        return "Refusing to remove " + std::string(path) + ": it is one of the launcher's own records, not a mod.";
    };

    struct Case {
        const char* reason;
        std::string mod_path;
        std::string error;
    };
    // The NUL case passes its length, 10 + 1 + 4 = 15, because a plain C string would end at
    // mods/a.jar and name a removable file. Unsafe components are checked before records, so
    // mods/../.tarnwick/game.lock gets the component message. Files under .tarnwick are refused by
    // place, whether they exist or not, and an empty path joins to the instance itself.
    const Case cases[] = {
        {"absolute", (dir / "mods" / "a.jar").string(), "mod_path must be relative to the instance"},
        {"a parent component", "mods/../../x.jar", "mod_path contains unsafe component"},
        {"a parent component that comes back down", "mods/../mods/a.jar", "mod_path contains unsafe component"},
        {"a NUL byte", std::string("mods/a.jar\0.txt", 15), "mod_path contains unsafe component"},
        {"a folder", "mods/folder", "remove jar " + (dir / "mods" / "folder").string() + ": Is a directory (os error 21)"},
        {"the instance itself", "", "remove jar " + dir.string() + ": Is a directory (os error 21)"},
        {"the game lock", ".tarnwick/game.lock", record_refused(".tarnwick/game.lock")},
        {"the pack's marker behind a dot", "./.tarnwick/owner.json", record_refused("./.tarnwick/owner.json")},
        {"the record of the pack's paths behind empty parts", ".//.tarnwick//pack-paths.json",
         record_refused(".//.tarnwick//pack-paths.json")},
        {"the installer's index copy", ".tarnwick/pack.modrinth.index.json",
         record_refused(".tarnwick/pack.modrinth.index.json")},
        {"the editor's own index", ".tarnwick/modrinth.index.json", record_refused(".tarnwick/modrinth.index.json")},
        {"the records folder itself", ".tarnwick/", record_refused(".tarnwick/")},
        {"something new under the records folder", ".tarnwick/backup/x.jar", record_refused(".tarnwick/backup/x.jar")},
        {"the records folder reached from mods", "mods/../.tarnwick/game.lock", "mod_path contains unsafe component"},
        {"the pack metadata file", "tarnwick-pack.json", record_refused("tarnwick-pack.json")},
        {"the pack metadata file behind a dot", "./tarnwick-pack.json", record_refused("./tarnwick-pack.json")},
    };
    for (const Case& c : cases) {
        auto report = remove(dir, c.mod_path);
        // error() is read only after a failure; a path wrongly accepted shows up as "removed"
        // against the expected text.
        EXPECT_EQ(report.ok() ? "removed" : report.error(), c.error) << c.reason;
    }
    EXPECT_TRUE(fs::exists(dir / "mods" / "a.jar"));
    EXPECT_TRUE(fs::exists(sandbox.instances() / "x.jar"));
    EXPECT_TRUE(fs::is_directory(dir / "mods" / "folder"));
    EXPECT_EQ(slurp(dir / ".tarnwick" / "modrinth.index.json"), index_before);
    for (const char* record : records) EXPECT_EQ(slurp(dir / record), "record") << record;
    // The mod path is harmless here, so the error can only be about the instance path, which lies
    // two folders too high.
    EXPECT_EQ(remove(dir.parent_path().parent_path(), "x").error(), "instance path must live under the launcher instance dir");

    // Only the root's metadata file is the launcher's: a file of that name elsewhere is not.
    write_file(dir / "mods" / "tarnwick-pack.json", "a mod's own file");
    // This removal succeeds and rewrites the index, so it has to come after the comparison with
    // index_before.
    auto elsewhere = remove(dir, "mods/tarnwick-pack.json");
    EXPECT_TRUE(elsewhere.ok()) << elsewhere.error();
    EXPECT_FALSE(fs::exists(dir / "mods" / "tarnwick-pack.json"));
}

// The removal of the file decides the result; trouble with the index must neither turn it into an
// error nor bring a new index into being.
TEST(RemoveMod, index_load_and_save_failures_are_swallowed_and_no_index_is_created) {
    EditorSandbox sandbox;
    struct Case {
        const char* reason;
        std::optional<std::string> editor_index;  // none: no .tarnwick copy
        bool root_index;
    };
    const Case cases[] = {
        {"no index at all", std::nullopt, false},
        {"only the root index, which the editor never touches", std::nullopt, true},
        {"a corrupt editor index stays as it is", std::string("{not json"), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every case gets an instance of its own, p0 to p2, so no file of an earlier case can
        // influence the next.
        const fs::path dir = sandbox.instance("p" + std::to_string(n++));
        write_file(dir / "mods" / "a.jar", "x");
        // The root index lists the very mod that is removed, so an edit of the wrong index would
        // be visible.
        const std::string root_text = R"({"files":[{"path":"mods/a.jar"}]})";
        if (c.root_index) write_file(dir / "modrinth.index.json", root_text);
        if (c.editor_index) write_file(dir / ".tarnwick" / "modrinth.index.json", *c.editor_index);

        auto report = remove(dir, "mods/a.jar");
        ASSERT_TRUE(report.ok()) << c.reason << ": " << report.error();
        EXPECT_FALSE(fs::exists(dir / "mods" / "a.jar")) << c.reason;
        // Without an editor index even the .tarnwick folder must be absent, since a save would
        // have had to create it first.
        if (c.editor_index)
            EXPECT_EQ(slurp(dir / ".tarnwick" / "modrinth.index.json"), *c.editor_index) << c.reason;
        else
            EXPECT_FALSE(fs::exists(dir / ".tarnwick")) << c.reason;
        if (c.root_index) {
            EXPECT_EQ(slurp(dir / "modrinth.index.json"), root_text) << c.reason;
        }
    }

}

// Walks one path through the states missing, folder, broken text and valid file; each step
// replaces what the step before left.
TEST(IndexFile, load_tells_a_missing_index_from_one_that_cannot_be_used) {
    EditorSandbox sandbox;
    const fs::path dir = sandbox.instance("Pack");
    EXPECT_EQ(load_index(dir).state, IndexLoad::State::missing);
    EXPECT_EQ(load_manifest(dir).error(), "read manifest: No such file or directory (os error 2)");
    // A folder at the index path exists but cannot be read as a file, which must count as failed
    // and not as missing.
    fs::create_directories(dir / ".tarnwick" / "modrinth.index.json");
    EXPECT_EQ(load_index(dir).state, IndexLoad::State::failed);
    EXPECT_EQ(load_manifest(dir).error(), "read manifest: Is a directory (os error 21)");
    // fs::remove also deletes an empty folder, and the name has to be free before a file can be
    // written there.
    fs::remove(dir / ".tarnwick" / "modrinth.index.json");
    // [1] is complete JSON by itself; the x after the space is the fifth character, hence column
    // 5.
    write_file(dir / ".tarnwick" / "modrinth.index.json", "[1] x");
    EXPECT_EQ(load_manifest(dir).error(), "parse manifest: trailing characters at line 1 column 5");

    // A save that cannot create its folder reports it and leaves nothing half written.
    write_file(dir / "blocker", "");
    // The instance path is a regular file here, so no folder can be made below it.
    EXPECT_EQ(save_manifest(dir / "blocker", nlohmann::json::object()).error(),
              "mkdir manifest: Not a directory (os error 20)");
    // The broken index from the step above is still in place: a save replaces it without having to
    // parse it.
    ASSERT_TRUE(save_manifest(dir, nlohmann::json::parse(R"({"b":[],"a":{}})")).ok());
    EXPECT_EQ(slurp(dir / ".tarnwick" / "modrinth.index.json"), "{\n  \"a\": {},\n  \"b\": []\n}");
}

}  // namespace
}  // namespace tw::editor
