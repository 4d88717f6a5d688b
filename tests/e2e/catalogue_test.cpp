// The catalogue in the real window: a test build pointed at loopback fixtures through the
// endpoint file at run time (no rebuild), so the page's own requests to the mod platform,
// the panel and the avatar service land on servers this test started.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Reply;

// This expression is pasted between single quotes in a script below, so it must not contain a
// single quote itself.
const std::string kContinue = by_text("button", "Continue without an account");

// A reply the page may read from another origin (the app's own scheme).
Reply cors_json(std::string body, int status = 200) {
    Reply reply = Reply::json(std::move(body), status);
    // The fixture's loopback address is a different origin from the page, and the browser
    // withholds a reply from the page's script unless this header allows it.
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return reply;
}

// A failed ASSERT here returns from this helper alone, so the calling test carries on and fails at
// its next wait.
void enter_without_account(Launcher& launcher) {
    // Result type 9 asks for the first matching node in document order, and the double negation
    // turns it into a plain boolean. The wait comes first because the button exists only once the
    // page has rendered.
    ASSERT_TRUE(launcher.wait_for("return !!document.evaluate('" + kContinue +
                                  "', document, null, 9, null).singleNodeValue;")
                    .ok());
    auto clicked = launcher.click_xpath(kContinue);
    ASSERT_TRUE(clicked.ok()) << clicked.error();
    // The sidebar marks the main view as open, so callers can look for its contents from here on.
    ASSERT_TRUE(launcher.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok());
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test that
// does not scan the rest of the path.
bool requested_path_starting(const FixtureServer& server, const std::string& prefix) {
    for (const auto& r : server.requests())
        if (r.path.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(EndToEndCatalogue, the_page_follows_the_service_addresses_of_the_test_endpoint_file) {
    FixtureServer avatar;
    // This server exists to log requests: a catch-all reply means that a request to any path would
    // be recorded.
    avatar.fallback([](const test::LoggedRequest&) { return Reply::text("not a picture", 404); });
    FixtureServer modrinth;
    modrinth.fallback([](const test::LoggedRequest&) {
        // An empty but well-formed result goes out for any path, so the page can finish its
        // searches without packs to show.
        return cors_json(R"({"hits": [], "offset": 0, "limit": 0, "total_hits": 0})");
    });
    Sandbox sandbox;
    LaunchSettings settings;
    settings.endpoints["AVATAR"] = avatar.base_url();
    // The version segment belongs to the configured address, and the page adds the rest, which
    // gives the /v2/search path checked below.
    settings.endpoints["MODRINTH_API"] = modrinth.base_url() + "/v2";
    auto launcher = Launcher::start(sandbox, settings);
    ASSERT_TRUE(launcher.ok()) << launcher.error();
    Launcher& app = **launcher;

    // A missing global becomes null, so the object check that follows fails with a readable dump.
    auto handed = app.page("return window.__TARNWICK_ENDPOINTS__ || null;");
    ASSERT_TRUE(handed.ok()) << handed.error();
    ASSERT_TRUE(handed->is_object()) << handed->dump();
    EXPECT_EQ((*handed)["AVATAR"], avatar.base_url());
    EXPECT_EQ((*handed)["MODRINTH_API"], modrinth.base_url() + "/v2");
    EXPECT_FALSE(handed->contains("VERSION_MANIFEST")) << "only the services the page calls itself";
    EXPECT_FALSE(handed->contains("MS_IDENTITY"));
    // Freezing keeps scripts in the page from changing the addresses after they are handed over.
    auto frozen = app.page("return Object.isFrozen(window.__TARNWICK_ENDPOINTS__);");
    ASSERT_TRUE(frozen.ok());
    EXPECT_EQ(*frozen, true);

    // Discover's searches go to the mod platform the file named; the preview user's head is
    // drawn locally and never asks the avatar service.
    enter_without_account(app);
    // The search leaves some time after the sidebar appears, so the log is polled rather than read
    // once.
    EXPECT_TRUE(eventually([&] { return requested_path_starting(modrinth, "/v2/search"); }));
    // This is read after the search has arrived; checked earlier, an empty log would say little.
    EXPECT_TRUE(avatar.requests().empty());
}

// A 1x1 PNG for the pack icons.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
    "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\xfc\xcf\xc0\xf0\x1f\x00\x05\x05"
    "\x02\x00\x5f\xc8\xf1\xd2\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// The query parameters of a logged request, decoded.
std::map<std::string, std::string> params_of(const test::LoggedRequest& request) {
    // Pairs are split at the separators first and decoded afterwards, so an encoded ampersand or
    // equals sign stays inside its value. A repeated name keeps its last value.
    std::map<std::string, std::string> out;
    std::string query = request.query;
    size_t start = 0;
    // The last pair ends at the end of the text, and the next start then lies one past it. For
    // "a=1&b" the passes start at 0 and 4, and 6 exceeds the length 5. An empty query makes one
    // pass with an empty pair, which is skipped.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        size_t eq = pair.find('=');
        auto decode = [](std::string text) {
            std::string decoded;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '+') decoded += ' ';
                else if (text[i] == '%' && i + 2 < text.size()) {
                    // Two hex digits make one byte, so %5B becomes an opening square bracket. A
                    // percent sign without two characters after it falls through and is kept as it
                    // is.
                    decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                    // The loop's own increment steps past the percent sign, so just the two digits
                    // are skipped here.
                    i += 2;
                } else decoded += text[i];
            }
            return decoded;
        };
        // A pair without an equals sign is stored under its whole text with an empty value, so "b"
        // gives b with "".
        if (!pair.empty()) out[decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

// The path has to match exactly, which leaves out project and version requests. The results keep
// the order of the log, so a later search is found at a higher index.
std::vector<std::map<std::string, std::string>> searches(const FixtureServer& server) {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& r : server.requests())
        if (r.path == "/v2/search") out.push_back(params_of(r));
    return out;
}

// The mod platform: three packs, one project with a markdown body and nine versions.
void serve_platform(FixtureServer& platform) {
    // The icon lives on the same fixture server, so loading it shows up in the same request log.
    const std::string icon = platform.url("/icons/create.png");
    // The packs differ on purpose in what they leave out: the second and third have no icon, the
    // third lists no license or game versions, and 999950 downloads sits just below the step from
    // thousands to millions.
    const std::string hits = R"({"hits": [
        {"project_id": "p-create", "slug": "create-above", "title": "Create Above", "author": "Gearsmith",
         "description": "Machines and trains.", "downloads": 2500000, "follows": 15000, "icon_url": ")" + icon + R"(",
         "latest_version": "6.1.0", "license": "MIT", "date_modified": "2026-01-02T00:00:00Z"},
        {"project_id": "p-atm", "slug": "all-the-mods-9", "title": "All the Mods 9", "author": "ATMTeam",
         "description": "Everything at once.", "downloads": 999950, "follows": 1000, "icon_url": null,
         "game_versions": ["1.9", "1.20.1"], "license": "ARR"},
        {"project_id": "p-better", "slug": "better-mc", "title": "Better MC [FORGE]", "author": "SharkieFish",
         "description": "Vanilla, but better.", "downloads": 1500, "follows": 12, "icon_url": null}
    ], "offset": 0, "limit": 3, "total_hits": 3})";
    platform.route("GET", "/v2/search", cors_json(hits));
    platform.route("GET", "/icons/create.png", Reply{.body = kPng, .content_type = "image/png"});
    // The raw string needs its own delimiter because the source link contains a closing
    // parenthesis followed by a quote, which would end a plain one. The \n sequences stay as two
    // characters here and become line breaks when the page parses the JSON.
    const std::string project = R"json({"id": "p-create", "slug": "create-above", "title": "Create Above",
        "description": "Machines and trains.",
        "body": "## Features\n![shot](https://img.example/a.png)\n[wiki](https://wiki.example)\n\nGears   turn <b>slowly</b>.",
        "icon_url": ")json" + icon + R"json(", "downloads": 2500000, "followers": 15000, "updated": "2026-01-01T00:00:00Z",
        "loaders": ["forge"], "categories": ["game-mechanics"], "gallery": [], "game_versions": ["1.20.1"],
        "license": {"id": "MIT", "url": null}, "source_url": "javascript:alert(1)", "wiki_url": null,
        "discord_url": null, "issues_url": null})json";
    platform.route("GET", "/v2/project/create-above", cors_json(project));
    std::string versions = "[";
    for (int i = 0; i < 9; ++i) {
        if (i > 0) versions += ",";
        // The ids count up while the version numbers count down: i = 0 gives v0 with 6.9.0, and i
        // = 8 gives v8 with 6.1.0.
        versions += R"({"id": "v)" + std::to_string(i) + R"(", "version_number": "6.)" + std::to_string(9 - i) +
                    R"(.0", "version_type": "release", "loaders": ["forge"], "game_versions": ["1.20.1"],
                    "date_published": "2026-01-01T00:00:00Z", "files": [{"url": "https://cdn.example/f.mrpack", "size": 2048, "primary": true}]})";
    }
    versions += "]";
    platform.route("GET", "/v2/project/create-above/version", cors_json(versions));
}

// Waits for the entrance animations and two painted frames (for screenshots only).
const char* kSettle =
    "return new Promise(r => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => r(true))), 1200));";

// The test follows one path through the page: Discover, then Browse, then the drawer of a card.
// Each stage waits for its elements before the log or the text is read, and the search counts add
// up from stage to stage.
TEST(EndToEndCatalogue, discover_and_browse_show_the_platforms_packs_and_a_card_opens_the_drawer) {
    FixtureServer platform;
    serve_platform(platform);
    Sandbox sandbox;
    LaunchSettings settings;
    settings.endpoints["MODRINTH_API"] = platform.url("/v2");
    settings.endpoints["MODRINTH_SITE"] = platform.url("/site");
    auto launcher = Launcher::start(sandbox, settings);
    ASSERT_TRUE(launcher.ok()) << launcher.error();
    Launcher& app = **launcher;
    enter_without_account(app);

    // Discover, the first tab: three searches and their packs.
    ASSERT_TRUE(app.wait_for("return document.querySelectorAll('[data-testid=featured-card]').length === 3 &&"
                             " document.querySelectorAll('[data-testid=popular-row]').length === 3 &&"
                             " document.querySelectorAll('[data-testid=fresh-row]').length === 3;")
                    .ok());
    auto discover = searches(platform);
    // The three sections were filled before this point, so their searches are already logged, and
    // an exact count also catches a repeated one.
    ASSERT_EQ(discover.size(), 3u);
    std::vector<std::string> seen;
    for (auto& p : discover) {
        // Counting the key tells an absent parameter from an empty one, and unlike the index
        // operator it does not insert the key.
        EXPECT_EQ(p.count("query"), 0u) << "an empty top bar sends no query";
        EXPECT_EQ(p["facets"], R"([["project_type:modpack"]])");
        seen.push_back(p["index"] + "/" + p["limit"]);
    }
    // The three searches may arrive in any order, so they are sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"downloads/5", "follows/4", "updated/4"}));
    auto rows = app.page("return [...document.querySelectorAll('[data-testid=popular-row]')].map(r => r.innerText.replace(/\\s+/g, ' '));");
    ASSERT_TRUE(rows.ok()) << rows.error();
    // The second row is the pack with 999950 downloads. That is under a million, so it is shown in
    // thousands, and 999.95 rounds to 1000.0 at one decimal.
    EXPECT_NE((*rows)[1].get<std::string>().find("1000.0K"), std::string::npos) << rows->dump();
    // The first featured card is the pack with an icon. Its picture loads after the card appears,
    // so the state is waited for and not read at once.
    EXPECT_TRUE(app.wait_for("return document.querySelector('[data-testid=featured-card] [data-image-state]')"
                             "?.getAttribute('data-image-state') === 'loaded';")
                    .ok());
    (void)app.page(kSettle);
    auto shot = app.screenshot("catalogue-discover");
    EXPECT_TRUE(shot.ok()) << shot.error();

    // Browse: one search of 24 and a card per pack.
    ASSERT_TRUE(app.click_xpath("//*[@data-tab='browse']").ok());
    ASSERT_TRUE(app.wait_for("return document.querySelectorAll('[data-testid=project-card]').length === 3;").ok());
    auto all = searches(platform);
    // The three searches from Discover plus one from Browse make four, which puts the new one at
    // index 3.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3]["limit"], "24");
    EXPECT_EQ(all[3]["index"], "downloads");

    // A card opens the drawer with the body as text and the versions.
    ASSERT_TRUE(app.click_xpath("//*[@data-project-id='p-create']//h3").ok());
    // The platform serves nine versions, but the drawer lists six of them at first; the full count
    // is checked in its text below.
    ASSERT_TRUE(app.wait_for("return document.querySelectorAll('[data-testid=version-row]').length === 6;").ok());
    // One script collects all the values, so they describe the same state of the drawer. The
    // heading marks and the tags are gone from the body, the image leaves an empty line, the link
    // leaves its label, and the three blanks after "Gears" are still in the text.
    auto drawer = app.page(
        "const d = document.querySelector('[role=dialog]');"
        "const about = d.querySelector('[data-testid=drawer-about]');"
        "return {about: about.textContent, wrap: getComputedStyle(about).whiteSpace, text: d.innerText,"
        "        bold: about.querySelectorAll('b').length};");
    ASSERT_TRUE(drawer.ok()) << drawer.error();
    // Line breaks stay and runs of blanks collapse through the style, not the text.
    EXPECT_EQ((*drawer)["about"], "Features\n\nwiki\n\nGears   turn slowly.");
    EXPECT_EQ((*drawer)["wrap"], "pre-line");
    // Had the tags been parsed as markup, "slowly" would sit in a b element and the count would be
    // 1.
    EXPECT_EQ((*drawer)["bold"], 0) << "the body is text, never HTML";
    const std::string text = (*drawer)["text"];
    EXPECT_NE(text.find("9 total"), std::string::npos);
    EXPECT_NE(text.find("Install pack"), std::string::npos);
    // The label must be missing from the whole drawer, since the fixture's only source link uses a
    // javascript: address.
    EXPECT_EQ(text.find("Source"), std::string::npos) << "a javascript: source link is not shown";
    (void)app.page(kSettle);
    shot = app.screenshot("catalogue-drawer");
    EXPECT_TRUE(shot.ok()) << shot.error();
    // Four searches, the project and its versions make six. Icon requests come on top, and their
    // number depends on the browser's cache, so this is a lower bound.
    EXPECT_TRUE(platform.request_count() >= 6);
}

}  // namespace
}  // namespace tw::e2e
