// The page's one door to the back end, in the real window: events travel from an emit to a
// page listener with their payload intact, and refusals and unknown commands reject with
// plain strings.
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"

namespace tw::e2e {
namespace {

TEST(EndToEndBindings, an_event_emitted_from_the_page_reaches_a_page_listener_with_its_payload_intact) {
    Sandbox sandbox;
    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;

    // Non-ASCII text, nesting, every JSON type and a large integer that JavaScript still
    // holds exactly.
    const Json payload = {
        {"text", "h\xC3\xA9llo \xC2\xB7 \xE2\x9C\x93 \xF0\x9F\x8E\xAE \"quoted\" \\ </script>"},
        {"nested", {{"list", {1, "two", nullptr, true, false, 2.5}}, {"empty", Json::object()}}},
        {"big", 9007199254740991LL},
    };
    auto subscribed = launcher.page(
        "return (async () => {"
        "  window.__e2e = {got: [], marks: []};"
        "  window.__e2e.stop = await window.__TARNWICK__.listen('e2e:echo', m => window.__e2e.got.push(m));"
        "  await window.__TARNWICK__.listen('e2e:mark', m => window.__e2e.marks.push(m.payload));"
        "  return typeof window.__e2e.stop;"
        "})();");
    ASSERT_TRUE(subscribed.ok()) << subscribed.error();
    EXPECT_EQ(*subscribed, "function") << "listen resolves to the unsubscribe function";

    PageCall emitted = page_invoke(launcher, "event:emit", {{"event", "e2e:echo"}, {"payload", payload}});
    ASSERT_TRUE(emitted.ok) << emitted.error;
    EXPECT_EQ(emitted.json, "null");
    ASSERT_TRUE(launcher.wait_for("return window.__e2e.got.length === 1;").ok());
    auto message = launcher.page("return window.__e2e.got[0];");
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ((*message)["event"], "e2e:echo");
    EXPECT_TRUE((*message)["id"].is_number_integer());
    EXPECT_EQ((*message)["payload"], payload);

    // After unsubscribing nothing more arrives; events come in order, so a later event on
    // another listener proves the first one would have been delivered by then.
    auto stopped = launcher.page("return window.__e2e.stop().then(() => true);");
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    ASSERT_TRUE(page_invoke(launcher, "event:emit", {{"event", "e2e:echo"}, {"payload", 2}}).ok);
    ASSERT_TRUE(page_invoke(launcher, "event:emit", {{"event", "e2e:mark"}, {"payload", "after"}}).ok);
    ASSERT_TRUE(launcher.wait_for("return window.__e2e.marks.length === 1;").ok());
    EXPECT_EQ(launcher.page("return window.__e2e.got.length;").value(), 1);
    EXPECT_EQ(launcher.page("return window.__e2e.marks;").value(), Json::array({"after"}));
}

TEST(EndToEndBindings, refused_and_unknown_commands_reject_with_plain_strings) {
    Sandbox sandbox;
    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;

    struct Case {
        const char* reason;
        std::string command;
        Json args;
        std::string error;
    } cases[] = {
        {"a built-in outside the permission table", "window:set_title", {{"label", "main"}, {"value", "x"}},
         "window:set_title not allowed"},
        {"the interface never gets to start a drag itself", "window:start_dragging", {{"label", "main"}},
         "window:start_dragging not allowed"},
        {"a name no one answers", "no_such_command", Json::object(), "command no_such_command not found"},
    };
    for (const Case& c : cases) {
        PageCall reply = page_invoke(launcher, c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.reason << ": " << reply.json;
        EXPECT_EQ(reply.error, c.error) << c.reason;
        EXPECT_EQ(reply.error_type, "string") << c.reason << ": never an Error object";
    }
    // The page is still served after the refusals.
    PageCall name = page_invoke(launcher, "app:name");
    EXPECT_EQ(name.json, "\"Tarnwick Launcher\"");
}

}  // namespace
}  // namespace tw::e2e
