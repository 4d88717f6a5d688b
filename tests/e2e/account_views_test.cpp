// The Settings and Profile views in the real window, standing on the real back end: the Java
// runtime and memory the host services find, and a Microsoft account linked through the
// device-code sign-in against loopback stand-ins for the sign-in services, still linked after
// the launcher starts again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "support/fixture_server.h"

namespace tw::e2e {
namespace {

using test::FixtureServer;
using test::Reply;

const std::string kContinue = by_text("button", "Continue without an account");

// Waits for the entrance animations and two painted frames (for screenshots only).
const char* kSettle =
    "return new Promise(r => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => r(true))), 1200));";

std::string sidebar_tab(const std::string& label) {
    return "//*[@data-testid='sidebar']//button[normalize-space(.)='" + label + "']";
}

// The text of the first element with this test id, or null while there is none.
std::string text_of(Launcher& launcher, const std::string& test_id) {
    auto text = launcher.page("const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
                              "return e ? e.textContent : null;",
                              Json::array({test_id}));
    return text.ok() && text->is_string() ? text->get<std::string>() : std::string();
}

Status wait_for_text(Launcher& launcher, const std::string& test_id, const std::string& text) {
    // wait_for takes no arguments: the values go into the script as JSON literals.
    return launcher.wait_for("const e = document.querySelector('[data-testid=\"' + " + Json(test_id).dump() + " + '\"]');"
                             "return !!e && e.textContent === " + Json(text).dump() + ";",
                             std::chrono::seconds(30));
}

// Goes on without a panel account when the sign-in screen shows; a restored preview session
// goes straight to the application.
void into_application(Launcher& launcher) {
    ASSERT_TRUE(launcher
                    .wait_for("return !!document.querySelector('[data-testid=sidebar]') ||"
                              "       !!document.evaluate(" + Json(kContinue).dump() + ", document, null, 9, null).singleNodeValue;")
                    .ok());
    auto signed_in = launcher.page("return !!document.querySelector('[data-testid=sidebar]');");
    ASSERT_TRUE(signed_in.ok());
    if (*signed_in == false) {
        auto clicked = launcher.click_xpath(kContinue);
        ASSERT_TRUE(clicked.ok()) << clicked.error();
        ASSERT_TRUE(launcher.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok());
    }
}

std::string first_java_version_line() {
    FILE* pipe = ::popen("/usr/bin/java -version 2>&1", "r");
    if (!pipe) return {};
    char buffer[1024] = {};
    std::string line = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    ::pclose(pipe);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

TEST(EndToEndAccountViews, settings_shows_the_java_runtime_and_the_memory_the_back_end_finds) {
    Sandbox sandbox;
    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_NO_FATAL_FAILURE(into_application(launcher));
    ASSERT_TRUE(launcher.click_xpath(sidebar_tab("Settings")).ok());

    // Debian's runtime, found on PATH by the back end's own detection.
    ASSERT_TRUE(wait_for_text(launcher, "java-status-text", "Java 17 — OK").ok())
        << text_of(launcher, "java-status-text");
    EXPECT_EQ(text_of(launcher, "java-version-value"), first_java_version_line());
    EXPECT_EQ(text_of(launcher, "diag-Java-value"), "Java 17");
    EXPECT_EQ(text_of(launcher, "diag-OS-value"), "linux (x86_64)");

    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(text_of(launcher, "diag-Hostname-value"), host);

    const auto total_kib = meminfo_kib("MemTotal");
    ASSERT_TRUE(total_kib);
    char total[64];
    std::snprintf(total, sizeof total, "System: %.1f GB total", static_cast<double>(*total_kib >> 10) / 1024.0);
    auto note = launcher.page("return document.querySelector('[data-testid=memory-note]').firstChild.textContent;");
    ASSERT_TRUE(note.ok()) << note.error();
    EXPECT_EQ(*note, total);

    // The instances folder the back end names lies in this test's own data folder.
    EXPECT_EQ(text_of(launcher, "instance-path-value"), sandbox.instances().string());
    (void)launcher.page(kSettle);
    (void)launcher.screenshot("settings");
}

// Stand-ins for the identity platform, Xbox Live, XSTS and the game services, answering a
// whole successful sign-in.
void serve_sign_in(FixtureServer& server) {
    server.route("POST", "/consumers/oauth2/v2.0/devicecode",
                 Reply::json(R"({"device_code":"DEV-1","user_code":"WXYZ-1234",)"
                             R"("verification_uri":"https://microsoft.invalid/link","expires_in":900,)"
                             R"("interval":1,"message":"Go and type WXYZ-1234."})"));
    server.route("POST", "/consumers/oauth2/v2.0/token",
                 Reply::json(R"({"token_type":"Bearer","scope":"XboxLive.signin offline_access","expires_in":3600,)"
                             R"("access_token":"ms-access-1","refresh_token":"ms-refresh-1"})"));
    server.route("POST", "/user/authenticate",
                 Reply::json(R"({"IssueInstant":"2024-01-01T00:00:00Z","Token":"xbl-user-token",)"
                             R"("DisplayClaims":{"xui":[{"uhs":"uhs-1"}]}})"));
    server.route("POST", "/xsts/authorize",
                 Reply::json(R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"uhs-1"}]}})"));
    server.route("POST", "/authentication/login_with_xbox",
                 Reply::json(R"({"username":"u","roles":[],"access_token":"game-token-1","token_type":"Bearer",)"
                             R"("expires_in":86400})"));
    server.route("GET", "/minecraft/profile",
                 Reply::json(R"({"id":"069a79f444e94726a5befca90e38aaf5","name":"Steve_E2E","skins":[],"capes":[]})"));
}

TEST(EndToEndAccountViews, profile_links_an_account_through_the_device_code_and_still_shows_it_after_a_restart) {
    Sandbox sandbox;
    FixtureServer services;
    serve_sign_in(services);
    const std::string base = services.base_url();
    const LaunchSettings settings{
        .endpoints = {{"MS_IDENTITY", base}, {"XBL_AUTH", base}, {"XSTS_AUTH", base}, {"MC_SERVICES", base}},
    };
    {
        auto started = Launcher::start(sandbox, settings);
        ASSERT_TRUE(started.ok()) << started.error();
        Launcher& launcher = **started;
        ASSERT_NO_FATAL_FAILURE(into_application(launcher));
        ASSERT_TRUE(launcher.click_xpath(sidebar_tab("Profile")).ok());
        ASSERT_TRUE(launcher.wait_for("return !!document.querySelector('[data-testid=profile-view]');").ok());
        EXPECT_NE(text_of(launcher, "minecraft-card").find("Not linked"), std::string::npos);

        auto clicked = launcher.click_xpath(by_text("button", "Link account"));
        ASSERT_TRUE(clicked.ok()) << clicked.error();
        ASSERT_TRUE(wait_for_text(launcher, "user-code", "WXYZ-1234").ok()) << text_of(launcher, "mc-auth-dialog");
        // 15:00 at first; the countdown may have ticked once by the time it is read.
        EXPECT_EQ(text_of(launcher, "code-expiry").rfind("Expires in 1", 0), 0u) << text_of(launcher, "code-expiry");
        ASSERT_TRUE(wait_for_text(launcher, "link-linked", "Linked as Steve_E2E").ok()) << text_of(launcher, "mc-auth-dialog");

        // One code, then the first poll (one wait later) succeeded and ran the token chain.
        std::vector<std::string> paths;
        for (const auto& request : services.requests()) paths.push_back(request.method + " " + request.path);
        EXPECT_EQ(paths, (std::vector<std::string>{
                             "POST /consumers/oauth2/v2.0/devicecode", "POST /consumers/oauth2/v2.0/token",
                             "POST /user/authenticate", "POST /xsts/authorize",
                             "POST /authentication/login_with_xbox", "GET /minecraft/profile"}));

        ASSERT_TRUE(launcher.click_xpath(by_text("button", "Done")).ok());
        ASSERT_TRUE(wait_for_text(launcher, "mc-name", "Steve_E2E").ok());
        EXPECT_EQ(text_of(launcher, "mc-id"), "069a79f444e94726a5befca90e38aaf5");
        (void)launcher.page(kSettle);
        (void)launcher.screenshot("profile-linked");
    }

    const fs::path cache = sandbox.launcher_data() / "mc-auth.json";
    struct stat info {};
    ASSERT_EQ(::stat(cache.c_str(), &info), 0) << cache;
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A new start reads the account from the back end's cache, without any sign-in request.
    const std::size_t requests_before = services.request_count();
    auto again = Launcher::start(sandbox, settings);
    ASSERT_TRUE(again.ok()) << again.error();
    Launcher& launcher = **again;
    ASSERT_NO_FATAL_FAILURE(into_application(launcher));
    auto on_profile = launcher.page("return !!document.querySelector('[data-testid=profile-view]');");
    if (!on_profile.ok() || *on_profile != true) {
        ASSERT_TRUE(launcher.click_xpath(sidebar_tab("Profile")).ok());
    }
    ASSERT_TRUE(wait_for_text(launcher, "mc-name", "Steve_E2E").ok()) << text_of(launcher, "minecraft-card");
    EXPECT_NE(text_of(launcher, "user-chip").find("Steve_E2E"), std::string::npos);
    EXPECT_EQ(services.request_count(), requests_before);
}

}  // namespace
}  // namespace tw::e2e
