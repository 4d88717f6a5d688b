// Deeply nested bodies through the real page and both bridge paths: every command and
// event:emit refuse a body nested beyond the bound with one clear text, take one at the bound
// like any other, and the launcher keeps answering.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"

namespace tw::e2e {
namespace {

// The bridge's commands and the one shell command whose payload travels on to the page.
const std::vector<std::string> kCommands = {
    "system_info",        "detect_java",         "instance_dir",           "ensure_instance_dir",
    "launch_instance",    "kill_instance",       "running_sessions",       "mc_auth_begin",
    "mc_auth_poll",       "mc_auth_refresh",     "mc_auth_cached",         "mc_auth_clear",
    "install_modpack",    "cancel_install",      "await_install",          "read_instance_manifest", "create_vanilla_instance",
    "add_mod_to_instance", "remove_mod_from_instance", "event:emit",
};

// Sends one command a body of each depth along both paths; the body is built as text, since
// the page's own JSON functions recurse too. Answers [{path, levels, ok, error}].
constexpr const char* kProbe = R"JS(
return (async (command, prefix) => {
  const nested = (levels) => prefix + '['.repeat(levels - 1) + ']'.repeat(levels - 1) + '}';
  const viaRequest = async (body) => {
    const r = await fetch('tarnwick-ipc://localhost/' + encodeURIComponent(command), { method: 'POST', body });
    const text = await r.text();
    let value = text;
    try { value = JSON.parse(text); } catch (e) {}
    return { ok: r.ok, error: r.ok ? '' : String(value) };
  };
  const viaMessage = async (body) => {
    const r = JSON.parse(await window.__TARNWICK_MESSAGE__(command, body));
    return { ok: r.ok, error: r.ok ? '' : String(r.error) };
  };
  const out = [];
  for (const [path, send] of [['request', viaRequest], ['message', viaMessage]]) {
    for (const levels of [128, 129, 30000, 100000]) {
      const reply = await send(nested(levels));
      out.push({ path, levels, ok: reply.ok, error: reply.error });
    }
  }
  return out;
})(arguments[0], arguments[1]);
)JS";

TEST(EndToEndBridgeDepth, every_command_refuses_a_body_nested_beyond_the_bound_and_the_launcher_keeps_running) {
    Sandbox sandbox;
    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;

    for (const std::string& command : kCommands) {
        // The nesting sits where the measured crashes had it: in a command's options, and in
        // the payload of an event.
        const std::string prefix = command == "event:emit" ? R"({"event":"e2e:deep","payload":)" : R"({"options":)";
        const std::string expected = "invalid arguments for " + command +
                                     ": nested deeper than 128 levels (recursion limit exceeded at line 1 column " +
                                     std::to_string(prefix.size() + 128) + ")";
        auto rows = launcher.page(kProbe, Json::array({command, prefix}));
        ASSERT_TRUE(rows.ok()) << command << ": " << rows.error();
        ASSERT_EQ(rows->size(), 8u) << command;
        for (const Json& row : *rows) {
            const std::string where = command + " " + row.dump();
            if (row["levels"] == 128) {
                EXPECT_THAT(row["error"].get<std::string>(), ::testing::Not(::testing::HasSubstr("nested deeper")))
                    << where << ": a body at the bound is read";
            } else {
                EXPECT_FALSE(row["ok"].get<bool>()) << where;
                EXPECT_EQ(row["error"], expected) << where;
            }
        }
    }

    PageCall alive = page_invoke(launcher, "instance_dir");
    EXPECT_TRUE(alive.ok) << "the launcher still answers: " << alive.error;
}

}  // namespace
}  // namespace tw::e2e
