// The pack editor as a user meets it in the real window: a pack installed from Browse shows in
// the Editor tab behind the terms dialog with the mods the back end reads from its instance;
// "Add mod" finds a mod on a loopback mod platform and the real back end puts its jar into
// mods/; removing it asks first and deletes the jar; a Fabric instance made in the
// new-instance dialog (its loader version from a loopback metadata service) joins the landing.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "install/pack_fixture.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::LoggedRequest;
using test::Reply;

const std::string kContinue = by_text("button", "Continue without an account");
const std::string kHelper = "helper mod bytes";
const std::string kTiny = "PK tiny mod bytes";

// Replies the page reads from another origin (the app's own scheme) need CORS.
Reply cors_json(std::string body) {
    Reply reply = Reply::json(std::move(body));
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return reply;
}

std::string licensed_project(const std::string& id, const std::string& slug, const std::string& license) {
    return R"({"id":")" + id + R"(","slug":")" + slug + R"(","title":")" + slug + R"(","description":"d","body":"",)"
           R"("license":{"id":")" + license + R"(","url":null}})";
}

// The mod platform: a Fabric pack whose one mod carries a platform project id in its URL, the
// pack's and mods' licences for the page, a mod search, and one mod with a Fabric version.
void serve_platform(FixtureServer& server) {
    const std::string files = R"([{"path":"mods/helper.jar","downloads":[")" +
                              server.url("/data/PHELP/versions/VH1/helper.jar") + R"("],"hashes":{"sha1":")" +
                              digest::sha1_hex(kHelper) + R"(","sha512":"x"},"fileSize":)" +
                              std::to_string(kHelper.size()) + "}]";
    const std::string archive = install::test::mrpack_bytes({
        {.name = "modrinth.index.json",
         .content = install::test::index_json(files, "Stand-in Pack", R"({"minecraft":"1.20.1","fabric-loader":"0.15.11"})")},
    });
    const std::string versions = R"([{"id":"v1","name":"Version 1","version_number":"1.0.0","loaders":["fabric"],)"
                                 R"("game_versions":["1.20.1"],"date_published":"2024-01-01","files":[{"url":")" +
                                 server.url("/cdn/pack.mrpack") + R"(","filename":"pack.mrpack","primary":true,"size":)" +
                                 std::to_string(archive.size()) + R"(,"hashes":{"sha1":")" + digest::sha1_hex(archive) +
                                 R"("}}]}])";
    const std::string pack_hit = R"({"project_id":"P1","slug":"stand-in-pack","title":"Stand-in Pack","author":"Tester",)"
                                 R"("description":"A pack for the editor test","downloads":1234,"follows":5,"icon_url":null,)"
                                 R"("latest_version":"1.0.0","game_versions":["1.20.1"],"license":"MIT"})";
    const std::string mod_hit = R"({"project_id":"PROJ1","slug":"tiny-mod","title":"Tiny Mod","author":"Modder",)"
                                R"("description":"A very small mod","downloads":4321,"follows":7,"icon_url":null,"license":"MIT"})";
    // Browse asks for modpacks, the add-mod dialog for mods, both at /search.
    server.route("GET", "/v2/search", [pack_hit, mod_hit](const LoggedRequest& request) {
        const bool packs = request.query.find("project_type%3Amodpack") != std::string::npos;
        return cors_json(R"({"hits":[)" + (packs ? pack_hit : mod_hit) + R"(],"offset":0,"limit":18,"total_hits":1})");
    });
    server.route("GET", "/v2/project/stand-in-pack/version", cors_json(versions));
    server.route("GET", "/v2/project/stand-in-pack", cors_json(licensed_project("P1", "stand-in-pack", "MIT")));
    server.route("GET", "/v2/project/PHELP", cors_json(licensed_project("PHELP", "helper", "ARR")));
    server.route("GET", "/v2/project/PROJ1", cors_json(licensed_project("PROJ1", "tiny-mod", "MIT")));
    server.route("GET", "/cdn/pack.mrpack", Reply{.body = archive});
    server.route("GET", "/data/PHELP/versions/VH1/helper.jar", Reply{.body = kHelper});
    const std::string tiny_url = server.url("/data/PROJ1/versions/FABRICV/tiny-fabric.jar");
    server.route("GET", "/v2/project/PROJ1/version",
                 Reply::json(R"([{"id":"FABRICV","loaders":["fabric"],"game_versions":["1.20.1"],"files":[{"url":")" +
                             tiny_url + R"(","filename":"tiny-fabric.jar","primary":true,"size":)" +
                             std::to_string(kTiny.size()) + R"(,"hashes":{"sha1":")" + digest::sha1_hex(kTiny) +
                             R"(","sha512":null}}]}])"));
    server.route("GET", "/data/PROJ1/versions/FABRICV/tiny-fabric.jar", Reply{.body = kTiny});
    server.route("GET", "/fabric/v2/versions/loader/1.20.1",
                 Reply::json(R"([{"loader":{"version":"0.16.0-beta","stable":false}},{"loader":{"version":"0.15.11","stable":true}}])"));
}

// Sets a form field the way typing would, so the page's own change handlers see it.
std::string set_field(const std::string& selector, const std::string& value) {
    return "const el = document.querySelector(" + Json(selector).dump() + ");"
           "const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;"
           "Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, " + Json(value).dump() + ");"
           "el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));"
           "return el.value;";
}

TEST(EndToEndPackEditor, an_installed_pack_is_edited_behind_the_terms_and_a_fabric_instance_is_created) {
    FixtureServer server;
    serve_platform(server);
    Sandbox sandbox;
    LaunchSettings settings{.endpoints = {{"MODRINTH_API", server.url("/v2")},
                                         {"MODRINTH_CDN", server.base_url()},
                                         {"FABRIC_META", server.url("/fabric/v2")}}};
    auto started = Launcher::start(sandbox, settings);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& app = **started;

    ASSERT_TRUE(app.wait_for("return !!document.evaluate(" + Json(kContinue).dump() +
                             ", document, null, 9, null).singleNodeValue;")
                    .ok());
    ASSERT_TRUE(app.click_xpath(kContinue).ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok());

    // Install the pack from Browse and wait until the library has it.
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='browse']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-view=browse] button", "Install")).ok()) << page_text(app);
    ASSERT_TRUE(app.click_xpath("//*[@data-view='browse']//button[normalize-space()='Install']").ok());
    Status downloads = app.click_xpath("//aside//button[@data-tab='downloads']");
    ASSERT_TRUE(downloads.ok()) << downloads.error() << page_text(app);
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=download-row][data-state=done]');",
                             std::chrono::seconds(60))
                    .ok())
        << page_text(app);
    const fs::path instance = sandbox.instances() / "Stand-in Pack (stand-in-pack)";
    ASSERT_TRUE(fs::exists(instance / "mods" / "helper.jar"));

    // The Editor tab asks for its terms first; "Enter editor" waits for the tick.
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='editor']").ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=editor-terms]');").ok()) << page_text(app);
    auto gated = app.page(
        "return {view: document.querySelector('[data-view]').dataset.view,"
        "        disabled: [...document.querySelectorAll('[data-testid=editor-terms] button')]"
        "                  .find(b => b.textContent.trim() === 'Enter editor').disabled};");
    ASSERT_TRUE(gated.ok()) << gated.error();
    EXPECT_EQ((*gated)["view"], "downloads");
    EXPECT_EQ((*gated)["disabled"], true);
    ASSERT_TRUE(app.click_xpath("//*[@data-testid='editor-terms']//input[@type='checkbox']").ok());
    ASSERT_TRUE(app.click_xpath(by_text("button", "Enter editor")).ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-view=editor] [data-testid=editor-view]');").ok())
        << page_text(app);

    // The landing shows the pack with its licence; its editor lists the mod the back end read.
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=editor-pack-row] [data-tier=permissive]');").ok())
        << page_text(app);
    ASSERT_TRUE(app.click_xpath("//*[@data-testid='editor-pack-row']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=mod-row]", "helper.jar")).ok()) << page_text(app);
    auto editor = app.page(
        "return {meta: document.querySelector('[data-testid=editor-meta]').textContent,"
        "        mod: document.querySelector('[data-testid=mod-row]').textContent};");
    ASSERT_TRUE(editor.ok()) << editor.error();
    EXPECT_EQ((*editor)["meta"], "1.20.1 \xC2\xB7 fabric 0.15.11 \xC2\xB7 1 mods");
    EXPECT_NE((*editor)["mod"].get<std::string>().find("modrinth:PHELP \xC2\xB7 16 B"), std::string::npos) << editor->dump();
    // The helper mod is all-rights-reserved: export stays locked.
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=mod-row] [data-tier=no-redistribution]');").ok())
        << page_text(app);
    auto export_card = app.page(
        "return [...document.querySelectorAll('[data-testid=capability]')]"
        "  .find(c => c.textContent.includes('Export')).dataset.enabled;");
    ASSERT_TRUE(export_card.ok());
    EXPECT_EQ(*export_card, "false");

    // Add mod: the dialog searches at once, Add puts the jar into mods/ and the list shows it.
    ASSERT_TRUE(app.click_xpath(by_text("button", "Add mod")).ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=mod-result]", "Tiny Mod")).ok()) << page_text(app);
    ASSERT_TRUE(app.click_xpath("//*[@data-testid='mod-result']//button[normalize-space()='Add']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=mod-result]", "Added"), std::chrono::seconds(60)).ok()) << page_text(app);
    EXPECT_EQ(slurp(instance / "mods" / "tiny-fabric.jar"), kTiny);
    ASSERT_TRUE(app.click_xpath("//*[@data-testid='add-mod-dialog']//button[@aria-label='Close']").ok());
    // Its backdrop takes the pointer until it has faded out.
    ASSERT_TRUE(app.wait_for("return !document.querySelector('[data-testid=add-mod-dialog], [role=dialog]');").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=mod-row]", "tiny-fabric.jar")).ok()) << page_text(app);

    // Remove it: the prompt first, then the jar is gone and the list is read again.
    Status remove = app.click_xpath("//*[@data-testid='mod-row'][.//*[normalize-space()='tiny-fabric.jar']]"
                                    "//button[@aria-label='Remove mod']");
    ASSERT_TRUE(remove.ok()) << remove.error();
    ASSERT_TRUE(app.wait_for(has_text("[role=dialog]", "Remove tiny-fabric.jar?")).ok()) << page_text(app);
    ASSERT_TRUE(app.click_xpath("//*[@role='dialog']//button[normalize-space()='Remove']").ok());
    ASSERT_TRUE(app.wait_for("return !" + has_text("[data-testid=mod-row]", "tiny-fabric.jar").substr(7)).ok())
        << page_text(app);
    EXPECT_FALSE(fs::exists(instance / "mods" / "tiny-fabric.jar"));
    EXPECT_TRUE(fs::exists(instance / "mods" / "helper.jar"));
    ASSERT_TRUE(app.wait_for("return !document.querySelector('[role=dialog]');").ok());

    // A Fabric instance from the new-instance dialog lands in the library and the landing.
    ASSERT_TRUE(app.click_xpath(by_text("button", "Back to packs")).ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=editor-view]');").ok());
    ASSERT_TRUE(app.click_xpath("//*[@data-testid='editor-action'][.//*[normalize-space()='Create instance']]").ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=new-instance-dialog] select');").ok());
    ASSERT_TRUE(app.page(set_field("[data-testid=new-instance-dialog] select", "1.20.1")).ok());
    ASSERT_TRUE(app.page(set_field("[data-testid=new-instance-dialog] input", "  E2E Fabric  ")).ok());
    ASSERT_TRUE(app.click_xpath("//*[@data-testid='new-instance-dialog']//button[normalize-space()='Fabric']").ok());
    ASSERT_TRUE(app.click_xpath("//*[@data-testid='new-instance-dialog']//button[normalize-space()='Create instance']").ok());
    ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-view=modpacks]');", std::chrono::seconds(60)).ok())
        << page_text(app);
    ASSERT_TRUE(app.wait_for("return !document.querySelector('[role=dialog]');").ok());
    const fs::path created = sandbox.instances() / "E2E Fabric (fabric)";
    EXPECT_TRUE(fs::is_directory(created)) << page_text(app);
    ASSERT_TRUE(app.click_xpath("//aside//button[@data-tab='editor']").ok());
    ASSERT_TRUE(app.wait_for(has_text("[data-testid=editor-pack-row]", "E2E Fabric")).ok()) << page_text(app);
    auto rows = app.page("return [...document.querySelectorAll('[data-testid=editor-pack-row]')].map(r => r.innerText);");
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->size(), 2u) << rows->dump();
    EXPECT_NE(rows->dump().find("1.20.1 \xC2\xB7 fabric 0.15.11"), std::string::npos) << rows->dump();
    // The platform knows no project of the new instance's slug: its licence is unknown.
    EXPECT_TRUE(app.wait_for(has_text("[data-testid=editor-pack-row]", "License?")).ok()) << page_text(app);
}

}  // namespace
}  // namespace tw::e2e
