/*
 * Checks the application context built into the program: the embedded interface files, the
 * generator that packs them, the product and window settings, and the permission table. Tests of
 * the embedded data compare it with its sources on disk, while those of settings and permissions
 * mostly share the one context that context() builds on first use. The generator tests run the
 * real tool as a child process on a damaged or changed copy of a small fixture interface and judge
 * its exit status, generated source and standard error. The build must define TW_EMBEDDED_DIST,
 * TW_APPGEN and TW_SOURCE_DIR, since the tests find the interface, the tool and the fixtures
 * through them.
 */
#include "platform/appcontext/app_context.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace {

namespace fs = std::filesystem;
using tw::app::AppContext;

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened reads as an empty
// string, so a caller that must tell a missing file from an empty one has to check first.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
    // Parent folders are made on demand, and an existing file is replaced. The unnamed stream is
    // closed at the end of its statement, so the bytes are in the file before a caller starts the
    // generator on it.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Builds the form a Content-Security-Policy uses for a script hash, single quotes included:
// 'sha256-...' with the digest in base64. The tests use it as their own calculation, independent
// of the code that filled the table.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    unsigned char b64[64];
    // Base64 turns each started group of 3 bytes into 4 characters, so the 32 digest bytes become
    // 11 groups and 44 characters. With the closing NUL that is 45 of the 64 bytes in the buffer;
    // the returned length leaves the NUL out.
    int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

// The script the entry page loads, as its key in the table.
std::string bundle_key(const std::string& index_html) {
    std::smatch m;
    // The [^>]* keeps the search inside one tag, so an inline script without src is passed over
    // instead of borrowing the src of a later tag. Only double-quoted values are recognised.
    std::regex script(R"re(<script\b[^>]*\bsrc="([^"]+)")re");
    if (!std::regex_search(index_html, m, script))
        return "";
    // The match points into index_html, which may be a temporary of the caller, so the key is
    // returned as a copy. A page without a script gives an empty key, which the caller must check.
    return m[1].str();
}

// Owns a fresh folder for one test or one table row. The destructor removes it with all its
// content, also when a failed ASSERT leaves the test early.
class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "tw-appcontext-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, which is why it gets the writable
        // buffer of a local string. The path copies the name before that string goes away.
        m_path = mkdtemp(templ.data());
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

const AppContext& context() {
    // Built on the first call and shared by later ones, so tests must treat it as read-only. If
    // inner() throws, the static stays unset and the next caller tries again.
    static const AppContext ctx = tw::app::inner(tw::app::embedded_assets());
    return ctx;
}

// ---- the embedded table -----------------------------------------------------------------

TEST(EmbeddedAssets, holds_every_dist_file_byte_for_byte_under_its_slash_key) {
    const auto& table = tw::app::embedded_assets();
    const fs::path dist = TW_EMBEDDED_DIST;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file())
            continue;
        ++files;
        // The key is the path below dist with forward slashes and one leading slash:
        // dist/assets/a.js becomes "/assets/a.js".
        std::string key = "/" + fs::relative(e.path(), dist).generic_string();
        auto served = table.lookup(key);
        ASSERT_TRUE(served.has_value()) << key;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full; the key
        // in the message is enough to find the one that differs.
        EXPECT_TRUE(*served == read_file(e.path())) << key << " differs from its source";
    }
    // The loop proves that each file on disk is in the table. Equal counts then prove the other
    // direction: a leftover entry without a source file would make the table larger than the
    // folder.
    EXPECT_EQ(table.size(), files);
    EXPECT_EQ(table.paths().size(), files);
}

TEST(EmbeddedAssets, lookup_takes_exact_keys_only) {
    const auto& table = tw::app::embedded_assets();
    struct Case {
        const char* path;
        bool found;
        const char* reason;
    } cases[] = {
        {"/index.html", true, "the entry page's key"},
        {"index.html", false, "a key without its leading slash"},
        {"/INDEX.html", false, "keys are case-sensitive"},
        {"/index.html/", false, "a trailing slash is another key"},
        {"//index.html", false, "a doubled slash is another key"},
        {"/./index.html", false, "no path normalisation"},
        {"/", false, "the root is not a key"},
        {"", false, "the empty path"},
        {"/favicon.svg", true, "an image nothing references is still there"},
    };
    // Both lookups get the same rows, so a key for which one answers and the other does not fails
    // the test.
    for (const auto& c : cases) {
        EXPECT_EQ(table.lookup(c.path).has_value(), c.found) << c.reason;
        EXPECT_EQ(table.mime(c.path).has_value(), c.found) << c.reason;
    }
}

TEST(EmbeddedAssets, every_file_carries_the_type_of_its_extension) {
    // Adding a file of a new type to the interface fails this test until its extension and type
    // are listed here. JSON is accepted when present but, unlike the five types checked at the
    // end, not required.
    const std::map<std::string, std::string> expected = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
        {".png", "image/png"},  {".svg", "image/svg+xml"},  {".json", "application/json"},
    };
    const auto& table = tw::app::embedded_assets();
    std::map<std::string, int> seen;
    for (std::string_view path : table.paths()) {
        std::string ext = fs::path(path).extension().string();
        auto it = expected.find(ext);
        // This has to be an ASSERT, because the next line reads through the iterator, which must
        // not be the end of the map.
        ASSERT_NE(it, expected.end()) << "unexpected file type " << path;
        EXPECT_EQ(*table.mime(path), it->second) << path;
        ++seen[ext];
    }
    // Indexing the map creates a zero for an extension that never occurred, so a missing type
    // shows as 0 > 0 failing. Without this check an empty table would pass the loop above.
    for (const char* ext : {".html", ".js", ".css", ".png", ".svg"})
        EXPECT_GT(seen[ext], 0) << "the interface has at least one " << ext;
}

TEST(EmbeddedAssets, script_hash_is_the_sha256_of_the_served_bundle) {
    const auto& table = tw::app::embedded_assets();
    std::string key = bundle_key(*table.lookup("/index.html"));
    ASSERT_FALSE(key.empty()) << "the entry page loads a script";
    auto bundle = table.lookup(key);
    ASSERT_TRUE(bundle.has_value()) << key;
    // The hash must cover the decompressed bytes that lookup returns, because a web view hashes
    // the script it receives and not the compressed form stored in the program.
    EXPECT_EQ(table.script_hash(), sha256_source(*bundle));
    // 53 is the 8 characters of the opening quote and "sha256-", the 44 of the base64 digest and
    // the closing quote.
    EXPECT_EQ(table.script_hash().size(), 53u);
}

// A damaged entry must look like a missing one, so callers never receive part of a file. The row
// with one byte added shows that a complete stream is not enough: the input must also end where
// the stream ends.
TEST(EmbeddedAssets, a_damaged_stream_finds_nothing_instead_of_garbage) {
    std::string good = std::string(*tw::app::embedded_assets().compressed("/index.html"));
    struct Case {
        std::string stream;
        const char* reason;
    } cases[] = {
        {good.substr(0, good.size() / 2), "truncated stream"},
        {good + "x", "trailing bytes after the stream"},
        {"not brotli at all", "not a stream"},
    };
    for (const auto& c : cases) {
        // A table of one made-up entry is enough, with the real table left alone. The entry is
        // declared before the table that gets its address, so it outlives the table.
        tw::app::EmbeddedAsset entry{"/x.html", "text/html", c.stream};
        tw::app::AssetTable table(&entry, 1, "");
        EXPECT_FALSE(table.lookup("/x.html").has_value()) << c.reason;
    }
    // The same stream undamaged does decode, so the refusals above come from the damage and not
    // from a decoder that rejects everything.
    EXPECT_TRUE(tw::app::brotli_decode(good).has_value());
}

// ---- the generator ----------------------------------------------------------------------

struct GeneratorRun {
    // The exit code of the tool, or -1 when it did not end by exiting, for instance when a signal
    // killed it.
    int status;
    std::string output;  // the generated source
    std::string errors;  // its standard error
};

// Runs the tool once on dist with the real configuration of the source tree and gathers what it
// left in work, which must already exist.
GeneratorRun run_generator(const fs::path& dist, const fs::path& work) {
    fs::path out = work / "gen.cpp", err = work / "stderr.txt";
    // The command goes through a shell, so each path stands in single quotes to survive blanks,
    // and the shell sends standard error to a file that is read back afterwards.
    std::string cmd = std::string("'") + TW_APPGEN + "' --config '" + TW_SOURCE_DIR +
                      "/config' --dist '" + dist.string() + "' --out '" + out.string() + "' 2>'" +
                      err.string() + "'";
    // std::system returns a wait status and not the exit code, so it has to be taken apart with
    // the WIFEXITED and WEXITSTATUS macros.
    int raw = std::system(cmd.c_str());
    GeneratorRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", read_file(err)};
    if (fs::exists(out))
        r.output = read_file(out);
    // A later run in the same folder must not pick up this output if it fails before writing its
    // own. Removing a file that does not exist is no error here.
    fs::remove(out);
    return r;
}

fs::path copy_fixture(const fs::path& to) {
    // The recursive copy puts the content of the fixture folder into `to`, creating that folder
    // but not its parents. Tests change only this copy, so the fixture in the source tree stays as
    // it is.
    fs::copy(fs::path(TW_SOURCE_DIR) / "tests/fixtures/dist-minimal", to,
             fs::copy_options::recursive);
    return to;
}

TEST(Generator, changing_one_byte_of_the_bundle_changes_the_script_hash) {
    TempDir tmp;
    fs::path dist = copy_fixture(tmp.path() / "dist");
    fs::path bundle = dist / "assets/index-fixture.js";
    std::string bytes = read_file(bundle);

    GeneratorRun first = run_generator(dist, tmp.path());
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_NE(first.output.find(sha256_source(bytes)), std::string::npos);

    // The replacement always differs from the old byte: an 'x' becomes 'y' and anything else
    // becomes 'x'. The length stays the same, so only the content can account for a new hash.
    bytes[0] = bytes[0] == 'x' ? 'y' : 'x';
    write_file(bundle, bytes);
    GeneratorRun second = run_generator(dist, tmp.path());
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_NE(second.output.find(sha256_source(bytes)), std::string::npos);
    // The hash of the untouched fixture must be gone, which shows that the new hash replaced the
    // old one and was not merely added beside it.
    EXPECT_EQ(second.output.find(sha256_source(read_file(
                  fs::path(TW_SOURCE_DIR) / "tests/fixtures/dist-minimal/assets/index-fixture.js"))),
              std::string::npos);
}

TEST(Generator, refuses_an_interface_it_cannot_embed_and_names_the_fault) {
    struct Case {
        std::function<void(const fs::path& dist)> damage;
        // Text that standard error must contain, so that whoever builds the interface learns which
        // file or rule is at fault.
        std::string message;
        const char* reason;
    } cases[] = {
        {[](const fs::path& d) { fs::remove(d / "index.html"); }, "has no index.html",
         "no entry page"},
        {[](const fs::path& d) {
             write_file(d / "index.html",
                        "<script type=\"module\" src=\"/a.js\"></script><script src=\"/b.js\"></script>");
         },
         "exactly one script bundle", "two scripts"},
        {[](const fs::path& d) {
             write_file(d / "index.html", "<script type=\"module\" src=\"/assets/gone.js\"></script>");
         },
         "/assets/gone.js", "the page loads a file that is not there"},
        {[](const fs::path& d) { fs::remove(d / "tarnwick-logo-32.png"); }, "tarnwick-logo-32.png",
         "no logo for the window icon"},
        {[](const fs::path& d) { write_file(d / "tarnwick-logo-32.png", "not a png"); },
         "tarnwick-logo-32.png", "a logo that does not decode"},
    };
    for (const auto& c : cases) {
        // Each row damages its own fresh copy, so faults do not add up. The undamaged fixture is
        // accepted in the test above, which leaves the damage as the cause of the refusal.
        TempDir tmp;
        fs::path dist = copy_fixture(tmp.path() / "dist");
        c.damage(dist);
        GeneratorRun r = run_generator(dist, tmp.path());
        EXPECT_NE(r.status, 0) << c.reason;
        // A crash would also give a status other than 0, so it is the message that shows the tool
        // noticed this particular fault.
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.reason << ": " << r.errors;
    }
}

// ---- the context ------------------------------------------------------------------------

TEST(Context, carries_the_product_the_window_main_and_the_package) {
    const AppContext& ctx = context();
    EXPECT_EQ(ctx.product_name, "Tarnwick Launcher");
    EXPECT_EQ(ctx.version, "0.1.0");
    EXPECT_FALSE(ctx.identifier.empty());
    EXPECT_EQ(ctx.frontend_dist, "../dist");
    EXPECT_EQ(ctx.dev_url, "http://localhost:3020");
    EXPECT_FALSE(ctx.content_security_policy.has_value());
    // Compares addresses: the context refers to the embedded table itself and holds no copy of it.
    EXPECT_EQ(ctx.assets, &tw::app::embedded_assets());
    ASSERT_EQ(ctx.windows.size(), 1u);
    const auto& w = ctx.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Tarnwick Launcher");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1460, 920));
    EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(1100, 720));
    EXPECT_FALSE(w.max_width || w.max_height) << "no maximum size";
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_TRUE(w.visible && w.focus && w.create_at_start && w.shadow && w.drag_drop);
    // One check for all the switches that must be off. A failure does not tell which of them is
    // on, so look at the window configuration.
    EXPECT_FALSE(w.center || w.fullscreen || w.maximized || w.transparent || w.always_on_top ||
                 w.always_on_bottom || w.visible_on_all_workspaces || w.content_protected ||
                 w.skip_taskbar || w.prevent_overflow);
    EXPECT_FALSE(w.theme.has_value()) << "follows the desktop";
    EXPECT_FALSE(w.incognito || w.zoom_hotkeys || w.browser_extensions || w.https_scheme ||
                 w.javascript_disabled);
    EXPECT_TRUE(w.link_preview && w.autofill);
    EXPECT_EQ(ctx.package.name, "Tarnwick Launcher");
    EXPECT_EQ(ctx.package.version, "0.1.0");
    EXPECT_EQ(ctx.package.authors, "Tarnwick");
    EXPECT_EQ(ctx.package.description, "Tarnwick desktop launcher shell");
    EXPECT_EQ(ctx.package.crate_name, "tarnwick-launcher");
    EXPECT_EQ(ctx.packaging_icons.size(), 5u);
}

TEST(Context, default_icon_is_the_32_pixel_logo_decoded_to_rgba) {
    const AppContext& ctx = context();
    // 32 x 32 pixels of 4 bytes each (red, green, blue, alpha) make 4096 bytes.
    ASSERT_EQ(ctx.default_icon_rgba.size(), 4096u);
    EXPECT_EQ(ctx.default_icon_width, 32);
    EXPECT_EQ(ctx.default_icon_height, 32);

    // Decodes the same logo again with GdkPixbuf from the served file, so the pixels in the
    // context are compared with the picture and not with themselves.
    std::string png = *tw::app::embedded_assets().lookup("/tarnwick-logo-32.png");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                        png.size(), nullptr));
    // Closing tells the loader that no more data follows. It fails for an incomplete picture, and
    // only after it is the pixbuf complete.
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    // Makes a new pixbuf that surely has four channels, whether or not the file had alpha. FALSE
    // means that no colour is turned transparent. The result is owned here, while the loader keeps
    // its own pixbuf.
    GdkPixbuf* decoded = gdk_pixbuf_add_alpha(gdk_pixbuf_loader_get_pixbuf(loader), FALSE, 0, 0, 0);
    const guchar* px = gdk_pixbuf_read_pixels(decoded);
    // Rows in a pixbuf may be padded, so they are stepped by its stride, while the rows in the
    // context follow each other at 32 x 4 = 128 bytes. Comparing 4096 bytes in one go would be
    // wrong for a padded pixbuf.
    int stride = gdk_pixbuf_get_rowstride(decoded);
    for (int y = 0; y < 32; ++y)
        ASSERT_EQ(0, std::memcmp(px + y * stride, ctx.default_icon_rgba.data() + y * 128, 128))
            << "row " << y;
    g_object_unref(decoded);
    g_object_unref(loader);
}

TEST(Context, a_generated_value_that_does_not_parse_ends_creation_with_an_exception) {
    // The length is given explicitly because pixel data may contain zero bytes, at which a plain C
    // string would end.
    const std::string good(reinterpret_cast<const char*>(context().default_icon_rgba.data()), 4096);
    // A valid document to damage: rebuilt from what inner() read.
    const AppContext& ctx = context();
    // The empty lists are written as json::array(), since empty braces would not make an array.
    nlohmann::json doc = {
        {"product", {{"name", ctx.product_name}, {"version", ctx.version}, {"identifier", "x.y"}}},
        {"interface", {{"builtFolder", "../dist"}, {"devServer", "http://localhost:3020"},
                       {"contentSecurityPolicy", nullptr}}},
        {"windows", nlohmann::json::array()},
        {"packaging", {{"icons", nlohmann::json::array()}}},
        {"package", {{"name", "n"}, {"version", "0.1.0"}, {"authors", "a"}, {"description", "d"},
                     {"packageName", "p"}}},
        {"capabilities", nlohmann::json::array()},
    };
    // The document must be accepted before it is damaged; otherwise the rows below could throw for
    // a reason other than the one they name.
    ASSERT_NO_THROW(tw::app::build_context(doc.dump(), good, tw::app::embedded_assets()));
    struct Case {
        std::function<void(nlohmann::json&)> damage;
        std::string icon;
        const char* reason;
    } cases[] = {
        {[](nlohmann::json& d) { d["product"]["version"] = "0.1"; }, good, "not a semantic version"},
        {[](nlohmann::json& d) { d["interface"]["devServer"] = "localhost:3020"; }, good,
         "a development address without scheme"},
        {[](nlohmann::json& d) { d.erase("package"); }, good, "a missing section"},
        {[](nlohmann::json& d) { d["product"]["name"] = 5; }, good, "a value of the wrong type"},
        {[](nlohmann::json& d) {
             // The capability is complete except that its window list is empty, so the empty list
             // is what has to be refused.
             d["capabilities"].push_back({{"identifier", "c"}, {"windows", nlohmann::json::array()},
                                          {"local", true}, {"commands", {"app:name"}},
                                          {"urlScope", nlohmann::json::array()}});
         },
         good, "a capability for no window"},
        {[](nlohmann::json&) {}, good.substr(0, 100), "an icon that is not 32 x 32 RGBA"},
    };
    for (const auto& c : cases) {
        // Works on a copy, so one row's damage does not reach the next. The icon row leaves the
        // document intact and shortens only the pixels, to 100 of 4096 bytes.
        nlohmann::json d = doc;
        c.damage(d);
        EXPECT_ANY_THROW(tw::app::build_context(d.dump(), c.icon, tw::app::embedded_assets()))
            << c.reason;
    }
    EXPECT_ANY_THROW(tw::app::build_context("{\"product\":", good, tw::app::embedded_assets()))
        << "a document that is not JSON";
}

#ifdef TARNWICK_AUTOMATION
// Calls inner() directly, because context() may already hold a finished context and would not look
// at the variable again. The value counts and not its mere presence: "1" fails, "0" does not.
TEST(Context, test_builds_can_make_creation_fail_on_request) {
    setenv("TARNWICK_TEST_FAIL_CONTEXT", "1", 1);
    EXPECT_ANY_THROW(tw::app::inner(tw::app::embedded_assets()));
    setenv("TARNWICK_TEST_FAIL_CONTEXT", "0", 1);
    EXPECT_NO_THROW(tw::app::inner(tw::app::embedded_assets()));
    // The environment belongs to the whole process, so the variable must not stay set for later
    // tests. The checks above are EXPECTs, which do not leave the test before this line.
    unsetenv("TARNWICK_TEST_FAIL_CONTEXT");
}
#endif

// ---- permissions ------------------------------------------------------------------------

TEST(Permissions, the_window_main_is_granted_98_built_in_commands) {
    const auto& perms = context().permissions;
    // The total is the sum of the areas below: 8 + 4 + 5 + 22 + 3 + 8 + 1 + 12 + 4 + 31 = 98. A
    // new grant has to change both.
    EXPECT_EQ(perms.size(), 98u);
    std::map<std::string, int> per_area;
    for (const auto& e : perms.entries())
        ++per_area[std::string(e.area)];
    const std::map<std::string, int> expected = {
        {"app", 8},   {"event", 4},     {"image", 5}, {"menu", 22},   {"opener", 3},
        {"path", 8},  {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 31},
    };
    // Comparing whole maps also catches an area that is missing or was not expected.
    EXPECT_EQ(per_area, expected);
}

// A grant needs area, command, window label and local content to fit together. Several of the last
// rows take the allowed call of window minimize from "main" and change one part of it, so each
// refusal can be traced to that part.
TEST(Permissions, grants_follow_area_command_window_and_content) {
    const auto& perms = context().permissions;
    struct Case {
        const char* area;
        const char* command;
        const char* window;
        bool local;
        bool allowed;
        const char* reason;
    } cases[] = {
        {"window", "minimize", "main", true, true, "title-bar minimize"},
        {"window", "toggle_maximize", "main", true, true, "title-bar maximize"},
        {"window", "close", "main", true, true, "title-bar close"},
        {"window", "is_maximized", "main", true, true, "a read-only query of the defaults"},
        {"window", "internal_toggle_maximize", "main", true, true, "the internal maximize toggle"},
        {"opener", "open_url", "main", true, true, "links open in the browser"},
        {"opener", "reveal_item_in_dir", "main", true, true, "show an instance folder"},
        {"opener", "open_folder", "main", true, true, "open one of the launcher's folders"},
        {"event", "listen", "main", true, true, "subscribing to events"},
        {"event", "unlisten", "main", true, true, "unsubscribing"},
        {"event", "emit", "main", true, true, "emitting"},
        {"event", "emit_to", "main", true, true, "emitting to a target"},
        {"app", "name", "main", true, true, "application name"},
        {"app", "version", "main", true, true, "application version"},
        {"app", "identifier", "main", true, true, "application identifier"},
        {"path", "join", "main", true, true, "path area defaults"},
        {"window", "set_title", "main", true, false, "setters are not granted"},
        {"window", "start_dragging", "main", true, false, "the page cannot move the window"},
        {"window", "start_resize_dragging", "main", true, false, "nor resize it"},
        {"window", "set_size", "main", true, false, "nor size it"},
        {"window", "set_decorations", "main", true, false, "nor change its decorations"},
        {"window", "show", "main", true, false, "nor show or hide it"},
        {"window", "create", "main", true, false, "nor create windows"},
        {"webview", "create_webview", "main", true, false, "no second web view"},
        {"app", "app_hide", "main", true, false, "app hide is not granted"},
        {"opener", "open_path", "main", true, false, "the opener's open-path is not granted"},
        {"system_info", "", "main", true, false, "application commands have no entries"},
        {"window", "minimize", "other", true, false, "another window label"},
        {"window", "minimize", "Main", true, false, "labels are case-sensitive"},
        {"window", "minimize", "main ", true, false, "a label with a trailing blank"},
        {"window", "minimize", "", true, false, "no label"},
        {"window", "minimize", "main", false, false, "non-local content gets nothing"},
        {"event", "listen", "main", false, false, "not even events"},
        {"window:minimize", "", "main", true, false, "the name is not split anywhere else"},
        {"Window", "minimize", "main", true, false, "areas are case-sensitive"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(perms.allowed(c.area, c.command, c.window, c.local), c.allowed) << c.reason;
}

// The address is judged as written: a leading blank is not trimmed, and the scheme name alone does
// not admit "https:example.invalid", which lacks the two slashes.
TEST(Permissions, opener_opens_only_web_mail_and_telephone_addresses) {
    const auto& perms = context().permissions;
    struct Case {
        const char* url;
        bool in_scope;
        const char* reason;
    } cases[] = {
        {"https://modrinth.invalid/mod/x", true, "https"},
        {"http://127.0.0.1:8080/a?b=c", true, "http"},
        {"mailto:someone@example.invalid", true, "mailto"},
        {"tel:+441234567", true, "tel"},
        {"file:///home/user/.local/share/Tarnwick%20Launcher", false, "a file URL"},
        {"javascript:alert(1)", false, "script"},
        {"data:text/html,<script>alert(1)</script>", false, "a data URL"},
        {"ftp://example.invalid/", false, "another scheme"},
        {"https:example.invalid", false, "https without //"},
        {" https://example.invalid", false, "a leading blank"},
        {"", false, "empty"},
        {"/index.html", false, "a bare path"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(perms.url_in_opener_scope(c.url), c.in_scope) << c.reason << ": " << c.url;
}

// A star stands for any run of characters, also an empty one, and the pattern must cover the whole
// text. For "a*b*c", "aXbYc" fits with the stars taking X and Y, while "acb" fails because no c
// follows the b.
TEST(Permissions, glob_patterns_match_stars_and_literal_characters) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"main", "main", true},       {"main", "mains", false},  {"*", "", true},
        {"*", "anything", true},      {"m*n", "main", true},     {"m*n", "mainx", false},
        {"a*b*c", "aXbYbZc", true},   {"a*b*c", "aXbYc", true},  {"a*b*c", "acb", false},
        {"http://*", "http://", true}, {"http://*", "http:/", false}, {"**", "x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::app::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
