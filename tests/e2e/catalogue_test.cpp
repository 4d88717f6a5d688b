// The catalogue in the real window: a test build pointed at loopback fixtures through the
// endpoint file at run time (no rebuild), so the page's own requests to the mod platform,
// the panel and the avatar service land on servers this test started.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Reply;

const std::string kContinue = by_text("button", "Continue without an account");

// A reply the page may read from another origin (the app's own scheme).
Reply cors_json(std::string body, int status = 200) {
    Reply reply = Reply::json(std::move(body), status);
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return reply;
}

void enter_without_account(Launcher& launcher) {
    ASSERT_TRUE(launcher.wait_for("return !!document.evaluate('" + kContinue +
                                  "', document, null, 9, null).singleNodeValue;")
                    .ok());
    auto clicked = launcher.click_xpath(kContinue);
    ASSERT_TRUE(clicked.ok()) << clicked.error();
    ASSERT_TRUE(launcher.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok());
}

bool requested_path_starting(const FixtureServer& server, const std::string& prefix) {
    for (const auto& r : server.requests())
        if (r.path.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(EndToEndCatalogue, the_page_follows_the_service_addresses_of_the_test_endpoint_file) {
    FixtureServer avatar;
    avatar.fallback([](const test::LoggedRequest&) { return Reply::text("not a picture", 404); });
    Sandbox sandbox;
    LaunchSettings settings;
    settings.endpoints["AVATAR"] = avatar.base_url();
    settings.endpoints["MODRINTH_API"] = "http://127.0.0.1:1/v2";
    auto launcher = Launcher::start(sandbox, settings);
    ASSERT_TRUE(launcher.ok()) << launcher.error();
    Launcher& app = **launcher;

    auto handed = app.page("return window.__TARNWICK_ENDPOINTS__ || null;");
    ASSERT_TRUE(handed.ok()) << handed.error();
    ASSERT_TRUE(handed->is_object()) << handed->dump();
    EXPECT_EQ((*handed)["AVATAR"], avatar.base_url());
    EXPECT_EQ((*handed)["MODRINTH_API"], "http://127.0.0.1:1/v2");
    EXPECT_FALSE(handed->contains("VERSION_MANIFEST")) << "only the services the page calls itself";
    EXPECT_FALSE(handed->contains("MS_IDENTITY"));
    auto frozen = app.page("return Object.isFrozen(window.__TARNWICK_ENDPOINTS__);");
    ASSERT_TRUE(frozen.ok());
    EXPECT_EQ(*frozen, true);

    // The top bar's player head comes from the avatar service the file named.
    enter_without_account(app);
    EXPECT_TRUE(eventually([&] { return requested_path_starting(avatar, "/avatar/"); }));
}

}  // namespace
}  // namespace tw::e2e
