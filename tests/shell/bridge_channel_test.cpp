// How a bridge call travels: once, by the bridge's own scheme when the page can reach it, by
// script message only when it cannot, and never again when its request fails: a reload's cut
// leaves the leaving page's call unsettled, any other failure rejects with a plain text.
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/shell/host.h"

namespace tw::shell::testing {
namespace {

using Json = nlohmann::ordered_json;

// Calls of "held" are counted as they arrive and answered only when the test lets them go.
struct Held {
    std::mutex mutex;
    std::vector<std::function<void(Result<Json>)>> waiting;
    int arrived = 0;

    void reset() {
        std::lock_guard lock(mutex);
        waiting.clear();
        arrived = 0;
    }
    int count() {
        std::lock_guard lock(mutex);
        return arrived;
    }
    void release_all() {
        std::vector<std::function<void(Result<Json>)>> out;
        {
            std::lock_guard lock(mutex);
            out.swap(waiting);
        }
        for (auto& resolve : out) resolve(Json("released"));
    }
};

Held& held() {
    static Held h;
    return h;
}

bool counting_handler(Invocation& call) {
    if (call.command == "echo") {
        call.resolve(Json(call.payload));
        return true;
    }
    if (call.command == "held") {
        std::lock_guard lock(held().mutex);
        ++held().arrived;
        held().waiting.push_back(call.resolve);
        return true;
    }
    return false;
}

RunOptions options() {
    return RunOptions{.handler = counting_handler, .open_uri = [](const std::string&) { return ok_status(); }};
}

// The default test page with a policy of its own that keeps fetch away from the bridge scheme.
std::vector<TestFile> page_without_bridge_scheme() {
    std::vector<TestFile> files = default_test_files();
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'self'\">";
    std::string& html = files.front().content;
    html.insert(html.find("<title>"), meta);
    return files;
}

TEST(BridgeChannel, a_call_in_flight_at_a_reload_is_sent_once_and_the_leaving_page_records_no_failure) {
    TempHome home;
    TestAssets assets{default_test_files()};
    app::AppContext context = app::inner(assets.table());
    held().reset();
    auto result = run_shell(context, options(), [&] {
        // The page records how its call ended; a leaving page must record nothing.
        auto sent = page_call(
            "localStorage.removeItem('held-outcome');"
            "window.__TARNWICK__.invoke('held', {}).then("
            "  v => localStorage.setItem('held-outcome', 'answered ' + v),"
            "  e => localStorage.setItem('held-outcome', 'failed ' + e));"
            "return true;");
        ASSERT_TRUE(sent.ok) << sent.error;
        ASSERT_TRUE(spin_until([] { return held().count() == 1; })) << "the call reached the back end";

        auto reload = page_call("window.__oldPage = true; setTimeout(() => location.reload(), 0); return true;");
        ASSERT_TRUE(reload.ok) << reload.error;
        ASSERT_TRUE(spin_until([] {
            auto fresh = page_call("return window.__oldPage !== true && window.moduleRan === true;");
            return fresh.ok && fresh.value == true;
        }));
        // A call of the new page goes after anything the leaving page could still have sent.
        auto echo = page_call("return window.__TARNWICK__.invoke('echo', {after: 'reload'});");
        ASSERT_TRUE(echo.ok) << echo.error;
        EXPECT_EQ(echo.value, nlohmann::json::parse(R"({"after":"reload"})"));

        EXPECT_EQ(held().count(), 1) << "the cut-off call was sent a second time";
        held().release_all();
        auto outcome = page_call("return localStorage.getItem('held-outcome');");
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_TRUE(outcome.value.is_null()) << "the leaving page recorded " << outcome.value.dump();
    });
    ASSERT_TRUE(result.ok()) << result.error();
}

TEST(BridgeChannel, a_page_that_cannot_reach_the_bridge_scheme_calls_by_script_message_once_each) {
    TempHome home;
    TestAssets assets{page_without_bridge_scheme()};
    app::AppContext context = app::inner(assets.table());
    held().reset();
    auto result = run_shell(context, options(), [&] {
        auto scheme = page_call(
            "try { await fetch('tarnwick-ipc://localhost/echo', {method: 'POST', body: '{}'}); return 'reached'; }"
            "catch (e) { return 'blocked'; }");
        ASSERT_TRUE(scheme.ok) << scheme.error;
        ASSERT_EQ(scheme.value, "blocked") << "the page's own policy keeps fetch off the scheme";

        auto calls = page_call(
            "return [await window.__TARNWICK__.invoke('echo', {a: 1}),"
            "        await window.__TARNWICK__.invoke('echo', {b: 2})];");
        ASSERT_TRUE(calls.ok) << calls.error;
        EXPECT_EQ(calls.value, nlohmann::json::parse(R"([{"a":1},{"b":2}])"));

        auto pending = page_call("window.__held = window.__TARNWICK__.invoke('held', {}); return true;");
        ASSERT_TRUE(pending.ok) << pending.error;
        ASSERT_TRUE(spin_until([] { return held().count() == 1; }));
        held().release_all();
        auto answered = page_call("return await window.__held;");
        ASSERT_TRUE(answered.ok) << answered.error;
        EXPECT_EQ(answered.value, "released");
        EXPECT_EQ(held().count(), 1);
    });
    ASSERT_TRUE(result.ok()) << result.error();
}

TEST(BridgeChannel, a_request_that_fails_in_a_page_that_stays_rejects_with_a_plain_text_and_is_not_sent_again) {
    TempHome home;
    TestAssets assets{default_test_files()};
    app::AppContext context = app::inner(assets.table());
    held().reset();
    auto result = run_shell(context, options(), [&] {
        auto first = page_call("return window.__TARNWICK__.invoke('echo', {first: true});");
        ASSERT_TRUE(first.ok) << first.error;
        // From now on the page's own policy keeps fetch off the scheme: the channel was there,
        // so this is a failed request, not a missing channel.
        auto blocked = page_call(
            "const meta = document.createElement('meta'); meta.httpEquiv = 'Content-Security-Policy';"
            "meta.content = \"connect-src 'self'\"; document.head.appendChild(meta);"
            "try { await fetch('tarnwick-ipc://localhost/echo', {method: 'POST', body: '{}'}); return 'reached'; }"
            "catch (e) { return 'blocked'; }");
        ASSERT_TRUE(blocked.ok) << blocked.error;
        ASSERT_EQ(blocked.value, "blocked");

        auto failed = page_call("return window.__TARNWICK__.invoke('held', {});");
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.error, "The launcher did not answer held: the request to it was cut off");
        EXPECT_EQ(failed.error_type, "string");
        EXPECT_EQ(held().count(), 0) << "a failed request must not reach the back end another way";
    });
    ASSERT_TRUE(result.ok()) << result.error();
}

}  // namespace
}  // namespace tw::shell::testing
