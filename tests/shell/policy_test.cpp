// The shell's rules as tables: where navigations and new windows may go, the page policy,
// content types and the JSON text that carries events into the page.
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "platform/shell/policy.h"

namespace tw::shell {
namespace {

namespace fs = std::filesystem;

TEST(ShellPolicy, the_main_frame_stays_on_the_applications_pages) {
    struct Case {
        const char* url;
        NavigationVerdict verdict;
        const char* why;
    };
    const Case cases[] = {
        {"tarnwick://localhost/index.html", NavigationVerdict::Load, "the entry page"},
        {"tarnwick://localhost/library?tab=1", NavigationVerdict::Load, "an interface route"},
        {"TARNWICK://LOCALHOST/index.html", NavigationVerdict::Load, "scheme and host compare without case"},
        {"tarnwick://evil/index.html", NavigationVerdict::Refuse, "another host of the app scheme"},
        {"tarnwick://localhost.evil/", NavigationVerdict::Refuse, "a host that only starts like ours"},
        {"tarnwick-ipc://localhost/echo", NavigationVerdict::Refuse, "the bridge is never a page"},
        {"https://modrinth.com/", NavigationVerdict::HandToOpener, "web pages open in the browser"},
        {"http://127.0.0.1:8080/", NavigationVerdict::HandToOpener, "loopback pages too, never in the view"},
        {"mailto:a@b.c", NavigationVerdict::HandToOpener, "e-mail"},
        {"tel:+1", NavigationVerdict::HandToOpener, "telephone"},
        {"file:///etc/passwd", NavigationVerdict::Refuse, "local files"},
        {"javascript:alert(1)", NavigationVerdict::Refuse, "script URLs"},
        {"data:text/html,<b>x</b>", NavigationVerdict::Refuse, "data URLs"},
        {"about:blank", NavigationVerdict::Refuse, "blank pages"},
        {"", NavigationVerdict::Refuse, "no address"},
    };
    for (const auto& c : cases) EXPECT_EQ(navigation_verdict(c.url), c.verdict) << c.why << ": " << c.url;
}

// new_window_verdict needs real files on disk, because its answer depends on what the path is and
// where it leads. The tree holds a folder, a file, a link and a sibling folder, so rows that look
// alike as text get different verdicts.
TEST(ShellPolicy, new_windows_open_web_addresses_and_only_folders_under_the_data_folder) {
    std::random_device rd;
    // The random number in the name keeps runs that share the temporary folder out of each other's
    // trees.
    fs::path root = fs::temp_directory_path() / ("tw-policy-" + std::to_string(rd()));
    // The name holds a space that goes into the URLs unescaped, while the "My%20Pack" row escapes
    // its own. Both spellings must lead to the folder on disk.
    fs::path data = root / "Tarnwick Launcher";
    fs::create_directories(data / "instances" / "My Pack");
    fs::create_directories(root / "elsewhere");
    { std::ofstream(data / "instances" / "file.txt") << "x"; }
    // As text this path lies under the data folder; only following the link shows that it ends in
    // root/elsewhere. The row for it fails if the check stops at the spelling of the path.
    fs::create_directory_symlink(root / "elsewhere", data / "instances" / "link-out");
    const std::string base = "file://" + data.string();

    struct Case {
        std::string url;
        NewWindowVerdict verdict;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"https://example.org/", NewWindowVerdict::HandToOpener, "web address"},
        {"mailto:a@b.c", NewWindowVerdict::HandToOpener, "e-mail"},
        {base + "/instances", NewWindowVerdict::OpenFolder, "the instances folder"},
        {base + "/instances/My%20Pack", NewWindowVerdict::OpenFolder, "percent-encoded folder name"},
        {"file://localhost" + data.string() + "/instances", NewWindowVerdict::OpenFolder, "localhost host"},
        {base + "/instances/file.txt", NewWindowVerdict::Refuse, "a file, not a folder"},
        {base + "/instances/missing", NewWindowVerdict::Refuse, "a folder that does not exist"},
        {base + "/instances/../..", NewWindowVerdict::Refuse, "escaping with .."},
        {base + "/instances/link-out", NewWindowVerdict::Refuse, "a link that leads outside"},
        {"file://" + (root / "elsewhere").string(), NewWindowVerdict::Refuse, "a folder outside"},
        {"file://otherhost" + data.string(), NewWindowVerdict::Refuse, "a remote host"},
        {"javascript:alert(1)", NewWindowVerdict::Refuse, "script"},
        {"tarnwick://localhost/index.html", NewWindowVerdict::Refuse, "no second window of the app"},
    };
    // In the row that ends in /instances/../.., the two steps up lead from instances to the data
    // folder and then to root, which is outside. EXPECT lets the loop go on after a mismatch, so
    // the cleanup below still runs.
    for (const auto& c : cases) EXPECT_EQ(new_window_verdict(c.url, data), c.verdict) << c.why << ": " << c.url;
    // remove_all deletes a symbolic link itself and does not follow it, so link-out needs no
    // special order.
    fs::remove_all(root);
}

// The policy is searched as text. The semicolon in "script-src 'self';" matters: it shows that the
// source list ends there, so adding another script source breaks the match. The connect-src entry
// has no semicolon because more sources may follow it.
TEST(ShellPolicy, pages_allow_scripts_only_from_the_bundle) {
    std::string csp = content_security_policy();
    for (const char* directive : {"script-src 'self';", "object-src 'none'", "frame-src 'none'", "base-uri 'none'",
                                  "connect-src 'self' tarnwick-ipc: https:", "img-src 'self' data: blob: https:"})
        EXPECT_NE(csp.find(directive), std::string::npos) << directive << " in " << csp;
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
    // This looks at inline scripts alone; 'unsafe-inline' under another directive would not match
    // this text.
    EXPECT_EQ(csp.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
#ifdef TARNWICK_AUTOMATION
    EXPECT_NE(csp.find("http://127.0.0.1:*"), std::string::npos) << "test builds reach loopback fixtures";
#else
    EXPECT_EQ(csp.find("127.0.0.1"), std::string::npos) << "release builds never allow loopback";
#endif
}

// The extension is read from the last path segment and without regard to case: /IMAGE.PNG counts
// as png, while the dot in /dir.v2/file belongs to a folder, so that path falls back to
// application/octet-stream.
TEST(ShellPolicy, content_types_follow_the_extension) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-BWYvmYYm.js", "text/javascript; charset=utf-8"},
        {"/assets/index-Drssxvs5.css", "text/css; charset=utf-8"},
        {"/logo-full.svg", "image/svg+xml"},
        {"/tarnwick-logo-32.png", "image/png"},
        {"/IMAGE.PNG", "image/png"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// The expected literals are mostly raw strings, so each backslash in them is a character of the
// output. JSON allows "\/" for a slash, which is how "</script>" can be broken up without changing
// the value that the page reads.
TEST(ShellPolicy, script_text_from_outside_cannot_break_out_of_its_string) {
    struct Case {
        std::string text;
        std::string literal;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"a\"b", R"("a\"b")", "quotes are escaped"},
        {"a\\b", R"("a\\b")", "backslashes are escaped"},
        {"</script>", R"("<\/script>")", "a closing tag cannot end a script element"},
        {"x\xE2\x80\xA8y\xE2\x80\xA9z", R"("x\u2028y\u2029z")", "line and paragraph separators"},
        {"bad\xFFtext", "\"bad\xEF\xBF\xBDtext\"", "invalid UTF-8 becomes U+FFFD"},
        {"\x01\n", R"("\u0001\n")", "control characters"},
    };
    // nlohmann's dump throws on invalid UTF-8 by default, so the \xFF row also shows that
    // to_script_literal replaces bad bytes instead of throwing.
    for (const auto& c : cases) EXPECT_EQ(to_script_literal(nlohmann::ordered_json(c.text)), c.literal) << c.why;
}

}  // namespace
}  // namespace tw::shell
