// The shell in a real WebKitGTK window under Xvfb: window, embedded assets, the bridge,
// events, permissions, the opener and the navigation rules.
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "harness.h"
#include "support/local_store.h"
#include "platform/shell/host.h"

namespace tw::shell::testing {
namespace {

using Json = nlohmann::ordered_json;

// Payload texts that break naive script building; the last is not valid UTF-8.
const std::vector<std::string> kTrickyTexts = {
    "plain",
    "quote \" and 'single'",
    "back\\slash \\n not a newline",
    "</script><script>alert(1)</script>",
    "line\xE2\x80\xA8separator and paragraph\xE2\x80\xA9separator",
    "bad \xFF\xFE bytes \xC3",
};
// What the page must see for each of them.
const std::vector<std::string> kTrickyExpected = {
    "plain",
    "quote \" and 'single'",
    "back\\slash \\n not a newline",
    "</script><script>alert(1)</script>",
    "line\xE2\x80\xA8separator and paragraph\xE2\x80\xA9separator",
    "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \xEF\xBF\xBD",
};

// Test commands: echo, a failing one, one answered from another thread, and an event flood.
bool test_handler(Invocation& call) {
    // The return value says whether the command was taken, not whether it has been answered: the
    // answer goes through call.resolve, now or later. Returning false makes the shell reject the
    // call as "command ... not found".
    if (call.command == "echo") {
        call.resolve(Json(call.payload));
        return true;
    }
    // The failure text goes in bare, and the tests expect the page to get exactly this text with
    // no prefix.
    if (call.command == "fail") {
        call.resolve(fail("instance path must live under the launcher instance dir"));
        return true;
    }
    if (call.command == "late") {
        // The thread may outlive this function, so it holds its own copy of resolve and does not
        // touch call, which is only a reference here.
        std::thread([resolve = call.resolve] { resolve(Json("from a worker")); }).detach();
        return true;
    }
    if (call.command == "flood") {
        // The count is read before the thread starts, for the same reason that resolve is copied:
        // the payload belongs to the call.
        int count = call.payload.value("count", 0);
        std::thread([count, resolve = call.resolve] {
            for (int i = 0; i < count; ++i)
                event_sink().emit("test:flood", Json{{"i", i}, {"text", kTrickyTexts[i % kTrickyTexts.size()]}});
            // The reply is sent after the last emit, yet it can reach the page before the events
            // do, because replies do not queue behind them. Page scripts therefore wait for the
            // events themselves.
            resolve(Json(nullptr));
        }).detach();
        return true;
    }
    if (call.command == "flood_now" || call.command == "console_flood") {
        // Emitted on the main thread inside the call, so all of them wait in the queue
        // before the first delivery can start.
        const int count = call.payload.value("count", 0);
        if (call.command == "flood_now") {
            // Each event carries its index, so the page side can tell how many arrived.
            for (int i = 0; i < count; ++i) event_sink().emit("test:flood", Json{{"i", i}});
        } else {
            // The lines are enclosed by lifecycle events that must not be thinned out. When lines
            // are dropped, "started" still has to come first and "killed" after the last line
            // kept.
            event_sink().emit("launch:lifecycle", Json{{"sessionId", "s"}, {"status", "started"}, {"pid", 7}});
            for (int i = 0; i < count; ++i)
                event_sink().emit("launch:line", Json{{"sessionId", "s"}, {"kind", "stdout"}, {"line", std::to_string(i)}});
            event_sink().emit("launch:lifecycle", Json{{"sessionId", "s"}, {"status", "killed"}});
            // This event comes last and has another name, so the page can use it as the end mark,
            // and it shows that order holds across event names.
            event_sink().emit("install:progress", Json{{"jobId", "j"}, {"phase", "done"}});
        }
        call.resolve(Json(nullptr));
        return true;
    }
    if (call.command == "raw_console_flood") {
        // A game's lines as raw bytes from a reader thread, beside the launcher's own encoded line.
        const int count = call.payload.value("count", 0);
        std::thread([count, resolve = call.resolve] {
            event_sink().emit("launch:line", Json{{"sessionId", "r"}, {"kind", "system"}, {"line", "Launching"}});
            for (int i = 0; i < count; ++i)
                event_sink().emit_line("launch:line", "r", i % 2 ? "stderr" : "stdout",
                                       std::to_string(i) + " " + kTrickyTexts[i % kTrickyTexts.size()]);
            // The page waits for this event as the end mark, since how many lines survive is not
            // known beforehand.
            event_sink().emit("launch:lifecycle", Json{{"sessionId", "r"}, {"status", "exited"}, {"code", 0}});
            resolve(Json(nullptr));
        }).detach();
        return true;
    }
    // Once the last copy of resolve is gone without having been used, the shell answers for the
    // handler; the bridge test expects "command dropped ended without a reply".
    if (call.command == "dropped") return true;  // takes the call and never answers
    return false;
}

// Members are built in the order written and destroyed in reverse. The temporary home therefore
// stands before anything else is set up and goes last, and the assets outlive the context that is
// made from their table. Keep this order when adding members.
class ShellTest : public ::testing::Test {
protected:
    TempHome home;
    TestAssets assets{default_test_files()};
    app::AppContext context = app::inner(assets.table());
    std::mutex opened_mutex;
    std::vector<std::string> opened;

    // The opener is replaced by a recorder, so no test starts a real browser; it reports success,
    // and the page sees the call succeed. The lambda holds this, so the options must not outlive
    // the fixture. New ones are built for each run, which lets a test start the shell twice.
    RunOptions options() {
        return RunOptions{.handler = test_handler, .open_uri = [this](const std::string& uri) {
                              std::lock_guard lock(opened_mutex);
                              opened.push_back(uri);
                              return ok_status();
                          }};
    }

    // An ASSERT leaves only the function it stands in. One that fails inside body ends the body
    // and the window then closes as usual; the one below ends this helper, and the calling test
    // goes on after run().
    void run(const std::function<void()>& body) {
        auto result = run_shell(context, options(), body);
        ASSERT_TRUE(result.ok()) << result.error();
    }
};

TEST_F(ShellTest, main_window_opens_at_its_size_without_decorations_and_keeps_its_minimum) {
    run([&] {
        // The window exists only while the shell runs, so it has to be looked up inside the body.
        GtkWindow* window = host::main_window();
        ASSERT_NE(window, nullptr);
        EXPECT_STREQ(gtk_window_get_title(window), "Tarnwick Launcher");
        EXPECT_FALSE(gtk_window_get_decorated(window));
        EXPECT_TRUE(gtk_window_get_resizable(window));
        EXPECT_NE(gtk_window_get_icon(window), nullptr) << "the default icon from the context";
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        EXPECT_EQ(width, 1460);
        EXPECT_EQ(height, 920);

        // The request is below the minimum in both directions. The main loop has to turn before
        // the size is read again, because GTK handles the resize through later events.
        gtk_window_resize(window, 400, 300);
        spin_for(300);
        gtk_window_get_size(window, &width, &height);
        EXPECT_GE(width, 1100);
        EXPECT_GE(height, 720);

        auto ready = page_call("return [window.moduleRan === true, window.bridgeAtStart];");
        ASSERT_TRUE(ready.ok) << ready.error;
        EXPECT_EQ(ready.value, nlohmann::json::parse(R"([true, "object"])"))
            << "the bundle runs under the page's policy and finds the bridge before it starts";
    });
}

TEST_F(ShellTest, embedded_files_are_served_with_their_types_and_unknown_paths_get_the_entry_page) {
    run([&] {
        // The requests come from the page itself, so they pass through the same scheme handler
        // that serves the interface. The four paths cover the entry page, a script, a file that
        // nothing links to and a route with no file behind it.
        auto result = page_call(R"JS(
            const out = {};
            for (const path of ['/index.html', '/assets/index-test.js', '/logo-full.svg', '/some/route']) {
              const r = await fetch(path);
              out[path] = { status: r.status, type: r.headers.get('content-type'),
                            csp: r.headers.get('content-security-policy'), body: await r.text() };
            }
            return out;
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        auto& v = result.value;
        EXPECT_EQ(v["/index.html"]["type"], "text/html; charset=utf-8");
        EXPECT_EQ(v["/assets/index-test.js"]["type"], "text/javascript; charset=utf-8");
        EXPECT_EQ(v["/logo-full.svg"]["type"], "image/svg+xml") << "served although nothing references it";
        EXPECT_NE(v["/logo-full.svg"]["body"].get<std::string>().find("<svg"), std::string::npos);
        // Comparing whole bodies shows that the route gets the entry page itself and not some
        // error page, so the interface can start on any of its own routes.
        EXPECT_EQ(v["/some/route"]["body"], v["/index.html"]["body"]);
        EXPECT_EQ(v["/some/route"]["type"], "text/html; charset=utf-8");
        // A response without the header would give null here, and turning null into a string
        // throws. The policy is checked as delivered with the response; its wording is tested in
        // policy_test.cpp.
        std::string csp = v["/index.html"]["csp"];
        EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
        EXPECT_NE(csp.find("object-src 'none'"), std::string::npos) << csp;
        EXPECT_NE(csp.find("frame-src 'none'"), std::string::npos) << csp;
        EXPECT_NE(csp.find("base-uri 'none'"), std::string::npos) << csp;
    });
}

TEST_F(ShellTest, bridge_calls_return_replies_and_failures_reject_with_the_bare_text) {
    run([&] {
        // Which fields count depends on ok: a successful row uses value and leaves error empty, a
        // failing row uses error and leaves value null.
        struct Case {
            const char* why;
            const char* script;
            bool ok;
            nlohmann::json value;
            std::string error;
        };
        // The row with the undefined key follows from JSON.stringify, which leaves such keys out:
        // {a: undefined, b: 2} reaches the handler as {"b":2}.
        const std::vector<Case> cases = {
            {"a reply comes back as the JSON value", "return window.__TARNWICK__.invoke('echo', {a: 1, s: 'ü \"q\"', n: null});",
             true, nlohmann::json::parse(R"({"a":1,"s":"ü \"q\"","n":null})"), ""},
            {"undefined keys are left out", "return window.__TARNWICK__.invoke('echo', {a: undefined, b: 2});", true,
             nlohmann::json::parse(R"({"b":2})"), ""},
            {"a reply finished on a worker thread arrives", "return window.__TARNWICK__.invoke('late');", true,
             "from a worker", ""},
            {"a failing command rejects with its text, unchanged", "return window.__TARNWICK__.invoke('fail', {});",
             false, nullptr, "instance path must live under the launcher instance dir"},
            {"an unknown command is named in the error", "return window.__TARNWICK__.invoke('no_such_command');",
             false, nullptr, "command no_such_command not found"},
            {"a handler that drops a call still answers it",
             "return window.__TARNWICK__.invoke('dropped');", false, nullptr,
             "command dropped ended without a reply"},
            {"the current window is main", "return window.__TARNWICK__.currentWindow.label;", true, "main", ""},
        };
        for (const auto& c : cases) {
            auto result = page_call(c.script);
            EXPECT_EQ(result.ok, c.ok) << c.why << ": " << result.error;
            if (c.ok) {
                EXPECT_EQ(result.value, c.value) << c.why;
            } else {
                EXPECT_EQ(result.error, c.error) << c.why;
                // For an Error object typeof gives "object", so this separates a plain text from
                // an Error that carries the same message.
                EXPECT_EQ(result.error_type, "string") << c.why << ": rejects with a string, not an Error";
            }
        }
    });
}

TEST_F(ShellTest, calls_whose_body_is_not_a_string_are_refused_without_being_read) {
    run([&] {
        // The script calls the bridge address with fetch and skips invoke, which would turn its
        // arguments into a string. A Blob and a FormData are two kinds of body that are not
        // strings.
        auto result = page_call(R"JS(
            const out = [];
            for (const body of [new Blob(['{}']), (() => { const f = new FormData(); f.append('f', new Blob(['x']), 'x.txt'); return f; })()]) {
              const r = await fetch('tarnwick-ipc://localhost/echo', { method: 'POST', body });
              out.push([r.status, await r.json()]);
            }
            return out;
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        for (const auto& entry : result.value) {
            // Each entry is a pair of status and decoded body. The refusal is itself a JSON
            // string, so the page can read it in the same way as other failures.
            EXPECT_EQ(entry[0], 415);
            EXPECT_EQ(entry[1], "bridge refused: the request body must be a string");
        }
    });
}

TEST_F(ShellTest, the_script_message_fallback_carries_calls_with_string_bodies_only) {
    run([&] {
        // The fallback resolves with JSON text in both cases and marks failure with ok: false, so
        // refused calls show up in the returned list and page_call itself succeeds. The five calls
        // cover a test command, its failure, a built-in, a command that is not granted and a body
        // of the wrong type.
        auto result = page_call(R"JS(
            const post = (m) => window.__TARNWICK_MESSAGE__(m.command, m.body).then(JSON.parse);
            return [
              await post({ command: 'echo', body: '{"a":[1,2]}' }),
              await post({ command: 'fail', body: '{}' }),
              await post({ command: 'app:name', body: '{}' }),
              await post({ command: 'window:set_title', body: '{}' }),
              await post({ command: 'echo', body: { a: 1 } }),
            ];
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value, nlohmann::json::parse(R"([
            {"ok": true, "value": {"a": [1, 2]}},
            {"ok": false, "error": "instance path must live under the launcher instance dir"},
            {"ok": true, "value": "Tarnwick Launcher"},
            {"ok": false, "error": "window:set_title not allowed"},
            {"ok": false, "error": "bridge refused: the message body must be a string"}
        ])"));
    });
}

TEST_F(ShellTest, a_script_message_without_the_page_scripts_key_is_refused) {
    run([&] {
        // The script goes to the WebKit message handler directly, past the page function that
        // supplies the key. It tries no key, an empty one, a wrong one, a number and an object,
        // and finally a message that is not an object at all.
        auto result = page_call(R"JS(
            const handler = window.webkit.messageHandlers.tarnwick;
            const out = [];
            for (const key of [undefined, '', 'guessed', 0, { key: 'guessed' }]) {
              const m = { command: 'echo', body: '{"a":1}' };
              if (key !== undefined) m.key = key;
              out.push(JSON.parse(await handler.postMessage(m)));
            }
            out.push(JSON.parse(await handler.postMessage('echo')));
            return out;
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        // Five keys and the bare string make six replies. The count is asserted first, because the
        // loop below would pass on an empty list.
        ASSERT_EQ(result.value.size(), 6u);
        for (const auto& reply : result.value)
            EXPECT_EQ(reply, nlohmann::json::parse(
                                 R"({"ok":false,"error":"bridge refused: the caller is not the application's own page"})"));
    });
}

TEST_F(ShellTest, both_bridge_paths_refuse_bodies_nested_beyond_the_bound_and_stay_up) {
    run([&] {
        // Bodies are built as text: the page's own JSON functions recurse too.
        auto result = page_call(R"JS(
            const nested = (levels) => '{"a":' + '['.repeat(levels - 1) + ']'.repeat(levels - 1) + '}';
            const viaRequest = async (body) => {
              const r = await fetch('tarnwick-ipc://localhost/echo', { method: 'POST', body });
              return { ok: r.ok, value: await r.json() };
            };
            const viaMessage = async (body) => {
              const r = JSON.parse(await window.__TARNWICK_MESSAGE__('echo', body));
              return { ok: r.ok, value: r.ok ? r.value : r.error };
            };
            const out = [];
            for (const send of [viaRequest, viaMessage]) {
              for (const levels of [2, 128, 129, 30000, 100000]) {
                const reply = await send(nested(levels));
                out.push({ levels, ok: reply.ok,
                           same: reply.ok && JSON.stringify(reply.value) === nested(levels),
                           error: reply.ok ? '' : reply.value });
              }
              const after = await send('{"still":"here"}');
              out.push({ levels: 0, ok: after.ok, same: after.ok && after.value.still === 'here', error: '' });
            }
            return out;
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        // Two paths with five depths and one closing call each give twelve rows.
        ASSERT_EQ(result.value.size(), 12u);
        for (const auto& row : result.value) {
            const int levels = row["levels"];
            const std::string where = "path " + row.dump();
            // The closing call is recorded with levels 0, so it takes this branch and must succeed
            // as well.
            if (levels <= 128) {
                EXPECT_TRUE(row["ok"].get<bool>()) << where;
                EXPECT_TRUE(row["same"].get<bool>()) << where << ": echoed whole";
            } else {
                EXPECT_FALSE(row["ok"].get<bool>()) << where;
                // The column can be worked out: {"a": takes 5 characters and the object is level
                // 1, so the 128th bracket opens level 129 at column 5 + 128 = 133. Deeper bodies
                // give the same column, since parsing stops at the first bracket beyond the bound.
                EXPECT_EQ(row["error"], "invalid arguments for echo: nested deeper than 128 levels (recursion limit "
                                        "exceeded at line 1 column 133)")
                    << where;
            }
        }
    });
}

TEST_F(ShellTest, the_script_message_fallback_holds_the_same_size_bound_as_requests) {
    run([&] {
        // The object {"a":1} is 7 bytes long, so limit - 7 spaces make a body of exactly 16 MiB,
        // which passes, and one more space is refused. Leading spaces are valid JSON and keep the
        // parsed value small.
        auto result = page_call(R"JS(
            const limit = 16 * 1024 * 1024;
            const send = async (body) => JSON.parse(await window.__TARNWICK_MESSAGE__('echo', body));
            const atLimit = await send(' '.repeat(limit - 7) + '{"a":1}');
            const beyond = await send(' '.repeat(limit - 6) + '{"a":1}');
            const multiByte = await send('"' + '\u00e9'.repeat(limit / 2) + '"');
            const after = await send('{"b":2}');
            return [atLimit, beyond, multiByte, after];
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        // The third body has limit / 2 letters of two bytes each plus two quotes, which is limit +
        // 2 bytes but only about half as many characters. A bound on the string's length in the
        // page would let it through.
        EXPECT_EQ(result.value, nlohmann::json::parse(R"([
            {"ok": true, "value": {"a": 1}},
            {"ok": false, "error": "bridge request: request body too large"},
            {"ok": false, "error": "bridge request: request body too large"},
            {"ok": true, "value": {"b": 2}}
        ])")) << "the bound counts UTF-8 bytes, as on the request path";
    });
}

TEST_F(ShellTest, ten_thousand_events_from_cpp_arrive_complete_and_in_order) {
    run([&] {
        // The dumped array is pasted into the script, where JSON text works as a JavaScript
        // expression. The bad bytes are already replaced in these texts; dumping the raw ones
        // would throw.
        nlohmann::json expected = kTrickyExpected;
        // The listener is registered before the flood starts, since events without a listener are
        // not kept for later. Comparing each payload's i with its position finds a lost, doubled
        // or swapped event at the first place where the two differ.
        auto result = page_call(R"JS(
            const expected = )JS" + expected.dump() + R"JS(;
            const seen = [];
            const unlisten = await window.__TARNWICK__.listen('test:flood', (m) => seen.push(m));
            await window.__TARNWICK__.invoke('flood', { count: 10000 });
            const started = Date.now();
            while (seen.length < 10000 && Date.now() - started < 60000) await new Promise(r => setTimeout(r, 20));
            await unlisten();
            let firstBad = -1;
            for (let i = 0; i < seen.length; i++) {
              const m = seen[i];
              if (m.event !== 'test:flood' || m.payload.i !== i || m.payload.text !== expected[i % expected.length]) {
                firstBad = i; break;
              }
            }
            return { count: seen.length, firstBad, sample: seen.slice(0, 6).map(m => m.payload.text) };
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        // The position check alone would accept a list that ends early, so the count is checked
        // too.
        EXPECT_EQ(result.value["count"], 10000);
        EXPECT_EQ(result.value["firstBad"], -1) << result.value.dump();
        // There are six texts, so the first six events show each of them once, and a failure
        // prints the text that was damaged.
        EXPECT_EQ(result.value["sample"], expected);
    });
}

TEST_F(ShellTest, replies_do_not_wait_behind_a_backlog_of_events) {
    run([&] {
        // The handler queues all 100000 events before it replies, so the echo call is made while
        // most of them still wait. The counter is read as soon as echo resolves.
        auto result = page_call(R"JS(
            let seen = 0;
            const unlisten = await window.__TARNWICK__.listen('test:flood', () => { seen++; });
            await window.__TARNWICK__.invoke('flood_now', { count: 100000 });
            await window.__TARNWICK__.invoke('echo', { x: 1 });
            const atReply = seen;
            const started = Date.now();
            while (seen < 100000 && Date.now() - started < 60000) await new Promise(r => setTimeout(r, 20));
            await unlisten();
            return { atReply, total: seen };
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value["total"], 100000) << "events that are never dropped all arrive";
        // If replies shared one queue with the events, this would be 100000. Half of that leaves
        // room for batches delivered during the two calls and still tells the cases apart.
        EXPECT_LT(result.value["atReply"].get<int>(), 50000)
            << "the reply came after at most a few batches, not after the whole backlog";
    });
}

TEST_F(ShellTest, a_console_flood_is_thinned_oldest_first_with_one_line_saying_how_many_were_skipped) {
    run([&] {
        // All three names push into one array, so the order between different events can be
        // checked as well. Waiting for install:progress works because it is emitted last and is
        // not thinned out.
        auto result = page_call(R"JS(
            const seen = [];
            const stops = [];
            for (const name of ['launch:line', 'launch:lifecycle', 'install:progress'])
              stops.push(await window.__TARNWICK__.listen(name, (m) => seen.push([m.event, m.payload])));
            await window.__TARNWICK__.invoke('console_flood', { count: 50000 });
            const started = Date.now();
            while (!seen.some(([n]) => n === 'install:progress') && Date.now() - started < 60000)
              await new Promise(r => setTimeout(r, 20));
            for (const stop of stops) await stop();
            return seen;
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        const auto& seen = result.value;
        // The least that can arrive is started, the note, killed and done. The index arithmetic
        // below relies on these four.
        ASSERT_GE(seen.size(), 4u);
        EXPECT_EQ(seen.front()[1]["status"], "started");
        EXPECT_EQ(seen[seen.size() - 2][1]["status"], "killed") << "after every line that was kept";
        EXPECT_EQ(seen.back()[1]["phase"], "done");
        // The oldest lines went; one system line stands in their place and counts them.
        ASSERT_EQ(seen[1][0], "launch:line");
        const std::string note = seen[1][1]["line"];
        EXPECT_EQ(seen[1][1]["kind"], "system");
        // stol reads the digits at the start and stops at the space; the whole sentence is then
        // rebuilt from that number and compared.
        const long skipped = std::stol(note);
        EXPECT_EQ(note, std::to_string(skipped) +
                            " lines of output skipped: the game wrote faster than the console can show");
        // Lines are numbered from 0, so if 45000 were skipped, 0 to 44999 are gone and the first
        // one kept must be 45000. Starting one below makes the first comparison fit the rule for
        // all later ones.
        long previous = skipped - 1;
        // The loop passes over started and the note in front and the two closing events at the
        // end. Adding 2 to i, instead of subtracting from the unsigned size, avoids wrapping below
        // zero.
        for (size_t i = 2; i + 2 < seen.size(); ++i) {
            const long n = std::stol(seen[i][1]["line"].get<std::string>());
            EXPECT_EQ(n, previous + 1) << "the lines kept are the newest, in order";
            previous = n;
        }
        EXPECT_EQ(previous, 49999) << "the newest line is never dropped";
        // With 50000 lines written, this means that at most 10000 were kept, so the backlog of
        // console lines stays bounded.
        EXPECT_GE(skipped, 40000);
    });
}

TEST_F(ShellTest, raw_console_lines_reach_the_page_encoded_in_order_with_bad_bytes_replaced) {
    run([&] {
        // Here a worker thread writes while the page is already reading, so lines may be dropped
        // at several moments or not at all. The checks below hold in each of these cases.
        auto result = page_call(R"JS(
            const seen = [];
            const stops = [];
            for (const name of ['launch:line', 'launch:lifecycle'])
              stops.push(await window.__TARNWICK__.listen(name, (m) => seen.push([m.event, m.payload])));
            await window.__TARNWICK__.invoke('raw_console_flood', { count: 30000 });
            const started = Date.now();
            while (!seen.some(([n]) => n === 'launch:lifecycle') && Date.now() - started < 60000)
              await new Promise(r => setTimeout(r, 20));
            for (const stop of stops) await stop();
            return seen;
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        const auto& seen = result.value;
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.back()[1]["status"], "exited") << "after every line that was kept";
        long previous = -1;
        int notes = 0;
        // The last entry is the lifecycle event, which has no line field, so the loop stops before
        // it.
        for (size_t i = 0; i + 1 < seen.size(); ++i) {
            const auto& line = seen[i][1];
            ASSERT_EQ(line["sessionId"], "r");
            const std::string text = line["line"];
            if (line["kind"] == "system") {
                // This is the launcher's own line, which shares the kind "system" with the notes
                // and must not be counted as one.
                if (text == "Launching") continue;
                // The search text starts after the word "line" or "lines", so a note about a
                // single line would match too.
                EXPECT_NE(text.find(" of output skipped"), std::string::npos) << text;
                ++notes;
                continue;
            }
            const long n = std::stol(text);
            // Numbers may jump where lines were dropped but must not go back. The other flood test
            // can ask for consecutive numbers because its lines are all queued before delivery
            // begins.
            EXPECT_GT(n, previous) << "kept lines in the order written";
            previous = n;
            EXPECT_EQ(line["kind"], n % 2 ? "stderr" : "stdout");
            EXPECT_EQ(text, std::to_string(n) + " " + kTrickyExpected[n % kTrickyExpected.size()])
                << "encoded on delivery, bad bytes replaced";
        }
        EXPECT_EQ(previous, 29999) << "the newest line is never dropped";
        EXPECT_LE(notes, 30) << "one note per drop that the page saw, not one per line";
    });
}

TEST_F(ShellTest, events_reach_only_current_listeners) {
    run([&] {
        // The first event is waited for, which proves that the listener worked before it was
        // removed. That the second does not arrive can only be shown by waiting, hence the fixed
        // 200 ms at the end.
        auto result = page_call(R"JS(
            const got = [];
            const stop = await window.__TARNWICK__.listen('test:ping', (m) => got.push(m.payload));
            await window.__TARNWICK__.invoke('event:emit', { event: 'test:ping', payload: { n: 1 } });
            while (got.length < 1) await new Promise(r => setTimeout(r, 10));
            await stop();
            await window.__TARNWICK__.invoke('event:emit', { event: 'test:ping', payload: { n: 2 } });
            await new Promise(r => setTimeout(r, 200));
            return got;
        )JS");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value, nlohmann::json::parse(R"([{"n":1}])"));
    });
}

TEST_F(ShellTest, builtin_commands_answer_only_within_the_granted_table) {
    run([&] {
        struct Case {
            const char* why;
            const char* command;
            const char* args;
            bool ok;
            std::string text;  // the error, or the reply as JSON text
        };
        // The refusals differ by where the call stops. A command outside the table is "not
        // allowed", a granted one without a body is "not available", and window:minimize with
        // label 'other' passes the table and fails when the window is looked up.
        const std::vector<Case> cases = {
            {"setting the title is not granted", "window:set_title", "{label:'main', value:'x'}", false,
             "window:set_title not allowed"},
            {"the page cannot move the window itself", "window:start_dragging", "{label:'main'}", false,
             "window:start_dragging not allowed"},
            {"resizing from the page is not granted", "window:start_resize_dragging", "{label:'main'}", false,
             "window:start_resize_dragging not allowed"},
            {"the opener's open-path command is not granted", "opener:open_path", "{path:'/'}", false,
             "opener:open_path not allowed"},
            {"an area the shell does not have", "shell:execute", "{}", false, "shell:execute not allowed"},
            {"the application's name", "app:name", "{}", true, "\"Tarnwick Launcher\""},
            {"the application's version", "app:version", "{}", true, "\"0.1.0\""},
            {"a granted query answers", "window:is_decorated", "{label:'main'}", true, "false"},
            {"a granted command without a body here is named", "window:cursor_position", "{label:'main'}", false,
             "window:cursor_position is not available in this launcher"},
            {"another window label does not exist", "window:minimize", "{label:'other'}", false,
             "window not found: other"},
        };
        for (const auto& c : cases) {
            // The arguments are pasted as JavaScript source and not as JSON, which is why the rows
            // can write {label:'main'} with a bare key.
            auto result = page_call(std::string("return window.__TARNWICK__.invoke('") + c.command + "', " + c.args + ");");
            EXPECT_EQ(result.ok, c.ok) << c.why << ": " << result.error;
            // The reply is compared as dumped JSON, so a text keeps its quotes while the boolean
            // is plain false. A reply "false" of type string would not match.
            if (c.ok)
                EXPECT_EQ(result.value.dump(), c.text) << c.why;
            else
                EXPECT_EQ(result.error, c.text) << c.why;
        }
    });
}

TEST_F(ShellTest, window_controls_answer_for_the_main_window) {
    // Xvfb runs no window manager, so the effect of maximize and minimize is the desktop's;
    // what the shell owns is that the calls are granted and answered.
    run([&] {
        // Only ok is checked, for the is_maximized query too, since its value depends on the
        // desktop.
        for (const char* command : {"window:toggle_maximize", "window:minimize", "window:is_maximized"}) {
            auto result = page_call(std::string("return window.__TARNWICK__.invoke('") + command + "', {label: 'main'});");
            EXPECT_TRUE(result.ok) << command << ": " << result.error;
        }
    });
}

TEST_F(ShellTest, the_opener_hands_web_addresses_to_the_desktop_and_refuses_others) {
    run([&] {
        struct Case {
            const char* why;
            std::string url;
            bool opens;
        };
        // The file row is refused whatever the path, since this command takes URLs for the
        // browser, mail or phone only. Folders go through opener:reveal_item_in_dir and
        // opener:open_folder, which have their own rules.
        const std::vector<Case> cases = {
            {"a web address", "https://modrinth.com/mod/sodium", true},
            {"plain http", "http://example.org/", true},
            {"an e-mail address", "mailto:someone@example.org", true},
            {"a phone number", "tel:+123", true},
            {"a local folder is outside the URL scope", "file:///etc", false},
            {"script URLs never run", "javascript:alert(1)", false},
            {"data URLs are refused", "data:text/html,hi", false},
        };
        for (const auto& c : cases) {
            // The recorder keeps adding to one list, so it is emptied per row; otherwise an
            // earlier success would make a refused row look opened.
            opened.clear();
            // Dumping the address as JSON gives a quoted and escaped JavaScript string, so a quote
            // in a URL could not end the literal in the script.
            auto result = page_call("return window.__TARNWICK__.invoke('opener:open_url', {url: " +
                                    nlohmann::json(c.url).dump() + "});");
            EXPECT_EQ(result.ok, c.opens) << c.why << ": " << result.error;
            if (c.opens)
                EXPECT_EQ(opened, std::vector<std::string>{c.url}) << c.why;
            else {
                EXPECT_TRUE(opened.empty()) << c.why;
                EXPECT_EQ(result.error, "opener:open_url: not allowed to open " + c.url) << c.why;
            }
        }
    });
}

TEST_F(ShellTest, revealing_an_item_opens_only_the_launchers_own_folders) {
    // The folders are made before the shell starts and below the temporary home, so the paths lie
    // in the same data folder that the running shell uses.
    const auto pack = home.launcher_data() / "instances" / "pack";
    std::filesystem::create_directories(pack / "mods");
    { std::ofstream(pack / "mods" / "a.jar") << "x"; }
    run([&] {
        struct Case {
            const char* why;
            std::string path;
            bool reveals;
        };
        // In the last row the four steps up lead from pack to instances, to the launcher's folder,
        // to data and then to the temporary home, two levels above what may be shown.
        const std::vector<Case> cases = {
            {"a file inside an instance opens its folder", (pack / "mods" / "a.jar").string(), true},
            {"an instance folder opens itself", pack.string(), true},
            {"a system file is not the launcher's to show", "/etc/hostname", false},
            {"a climb out of the data folder is refused", (pack / ".." / ".." / ".." / "..").string(), false},
        };
        for (const auto& c : cases) {
            opened.clear();
            auto result = page_call("return window.__TARNWICK__.invoke('opener:reveal_item_in_dir', {path: " +
                                    nlohmann::json(c.path).dump() + "});");
            EXPECT_EQ(result.ok, c.reveals) << c.why << ": " << result.error;
            // Exactly one hand-off is expected for an allowed path and none for a refused one.
            EXPECT_EQ(opened.size(), c.reveals ? 1u : 0u) << c.why;
            if (!c.reveals)
                EXPECT_EQ(result.error, "opener:reveal_item_in_dir: not allowed to reveal " + c.path) << c.why;
        }
    });
}

TEST_F(ShellTest, a_folder_opens_only_inside_the_data_folder_and_by_its_resolved_path) {
    const auto data = home.launcher_data();
    const auto pack = data / "instances" / "pack";
    // This folder is a sibling of the launcher's data folder, so the two share most of their path
    // and only the last part tells them apart.
    const auto outside = home.launcher_data().parent_path() / "elsewhere";
    std::filesystem::create_directories(pack / "mods");
    std::filesystem::create_directories(outside);
    { std::ofstream(pack / "mods" / "a.jar") << "x"; }
    // The two links have the same form and the same parent; they differ only in where they end.
    // One must be refused and the other opened as its target.
    std::filesystem::create_directory_symlink(outside, data / "instances" / "out-link");
    std::filesystem::create_directory_symlink(pack, data / "instances" / "in-link");
    run([&] {
        struct Case {
            const char* why;
            std::string path;
            std::string opened;  // the URI handed to the desktop; empty when refused
            std::string error;
        };
        // g_filename_to_uri percent-encodes the space in the launcher's folder name, so the
        // expected value has the form of a proper file URI. It returns newly allocated text, or
        // null on failure, which becomes an empty string here; g_free accepts null.
        const auto uri = [](const std::filesystem::path& p) {
            gchar* text = g_filename_to_uri(p.c_str(), nullptr, nullptr);
            std::string out = text ? text : "";
            g_free(text);
            return out;
        };
        const auto refused = [](const std::string& p) {
            return "The launcher opens only its own folders, and this is not one of them: " + p;
        };
        // The ".." row names the pack folder itself and is refused all the same, so the spelling
        // is judged before the place it leads to. Refusals, files and vanished folders have
        // separate texts, and each text repeats the path as the page gave it, not the resolved
        // one.
        const std::vector<Case> cases = {
            {"an instance folder", pack.string(), uri(pack), ""},
            {"the instances root", (data / "instances").string(), uri(data / "instances"), ""},
            {"a link that stays inside opens its target", (data / "instances" / "in-link").string(), uri(pack), ""},
            {"a folder outside the data folder", outside.string(), "", refused(outside.string())},
            {"a system folder", "/etc", "", refused("/etc")},
            {"a climb with .. even back inside", (pack / ".." / "pack").string(), "", refused((pack / ".." / "pack").string())},
            {"a link that leads out", (data / "instances" / "out-link").string(), "",
             refused((data / "instances" / "out-link").string())},
            {"a relative path", "instances/pack", "", refused("instances/pack")},
            {"a file is not a folder", (pack / "mods" / "a.jar").string(), "",
             "This is a file, not a folder: " + (pack / "mods" / "a.jar").string()},
            {"a folder that is not there", (pack / "gone").string(), "",
             "This folder no longer exists: " + (pack / "gone").string()},
        };
        for (const auto& c : cases) {
            opened.clear();
            auto result = page_call("return window.__TARNWICK__.invoke('opener:open_folder', {path: " +
                                    nlohmann::json(c.path).dump() + "});");
            // An empty error field marks a row as allowed, so no separate flag is needed.
            EXPECT_EQ(result.ok, c.error.empty()) << c.why << ": " << result.error;
            if (c.error.empty())
                EXPECT_EQ(opened, std::vector<std::string>{c.opened}) << c.why;
            else {
                EXPECT_TRUE(opened.empty()) << c.why;
                EXPECT_EQ(result.error, c.error) << c.why;
            }
        }
    });
}

TEST_F(ShellTest, a_link_flipped_during_the_call_never_opens_a_folder_outside_the_data_folder) {
    const auto data = home.launcher_data();
    const auto pack = data / "instances" / "pack";
    const auto outside = home.launcher_data().parent_path() / "elsewhere";
    const auto link = data / "instances" / "flip";
    // The new link is prepared next to the old one because rename replaces a name in one step only
    // within the same file system.
    const auto staged = data / "instances" / "flip.next";
    std::filesystem::create_directories(pack);
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(pack, link);
    // Each flip is one atomic rename, so the link always exists and points one way or the other.
    std::atomic<bool> stop{false};
    // The file calls take an error_code so that they do not throw: an exception leaving a thread's
    // function would end the whole test program. Removing the staged link first clears what a
    // failed round may have left behind.
    std::thread flipper([&] {
        // The link starts out pointing at pack, so the first flip turns it outwards and the
        // directions alternate from there.
        for (bool out = true; !stop.load(); out = !out) {
            std::error_code ec;
            std::filesystem::remove(staged, ec);
            std::filesystem::create_directory_symlink(out ? outside : pack, staged, ec);
            std::filesystem::rename(staged, link, ec);
        }
    });
    const auto outside_uri = [&] {
        gchar* text = g_filename_to_uri(outside.c_str(), nullptr, nullptr);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }();
    const std::string refused =
        "The launcher opens only its own folders, and this is not one of them: " + link.string();
    // Plain counters are enough, because the body runs on the main thread and the flipping thread
    // reads none of them.
    std::size_t calls = 0, opened_count = 0, refused_count = 0;
    std::vector<std::string> other_errors;
    run([&] {
        // How often the link points inside during a call depends on how the two threads are
        // scheduled: the calls go on until both answers have been seen, within a bound.
        while (calls < 5000 && (calls < 150 || opened_count == 0 || refused_count == 0)) {
            ++calls;
            const auto result = page_call("return window.__TARNWICK__.invoke('opener:open_folder', {path: " +
                                          nlohmann::json(link.string()).dump() + "});");
            // Refusals are counted by their exact text. Other failures are collected apart, at
            // most five of them, so a wrong error shows up without flooding the report.
            if (!result.ok && result.error == refused)
                ++refused_count;
            else if (!result.ok && other_errors.size() < 5)
                other_errors.push_back(result.error);
            std::lock_guard lock(opened_mutex);
            // The list is not cleared in this test, so its size is the number of folders opened so
            // far, and all of them can be checked at the end.
            opened_count = opened.size();
        }
        std::lock_guard lock(opened_mutex);
        // rfind with position 0 can match only at the start, so this asks whether the URI begins
        // with the outside folder, which would catch folders below it as well.
        for (const auto& uri : opened) EXPECT_NE(uri.rfind(outside_uri, 0), 0u) << uri;
    });
    // The flag must be set before the join, or the join would wait forever. Both must happen
    // before this function ends, since the thread uses its local variables and destroying a thread
    // that is not joined ends the program.
    stop = true;
    flipper.join();
    EXPECT_EQ(other_errors, std::vector<std::string>{});
    EXPECT_GT(opened_count, 0u) << "the link never pointed inside during " << calls << " calls (" << refused_count
                                << " refused)";
    EXPECT_GT(refused_count, 0u) << "the link never pointed outside during " << calls << " calls";
}

TEST_F(ShellTest, link_clicks_follow_the_opener_rule) {
    run([&] {
        struct Case {
            const char* why;
            const char* href;
            const char* target;
            const char* modifiers;  // fields of the click event
            bool to_opener;
        };
        // The rows vary one thing at a time: the target, a modifier key, the scheme and the
        // button. The opener takes a click only when the address is one it may open and the click
        // asks for a new window, so https with no target and no key stays with the web view.
        const std::vector<Case> cases = {
            {"target _blank with https goes to the browser", "https://example.org/a", "_blank", "{}", true},
            {"ctrl-click on a plain link goes to the browser", "https://example.org/b", "", "{ctrlKey: true}", true},
            {"shift-click on a plain link goes to the browser", "https://example.org/c", "", "{shiftKey: true}", true},
            {"mailto with target _blank goes to the mail program", "mailto:a@example.org", "_blank", "{}", true},
            {"a plain click is left to the web view", "https://example.org/d", "", "{}", false},
            {"alt held is left to the web view", "https://example.org/e", "_blank", "{altKey: true}", false},
            {"a file link is left to the web view", "file:///etc/", "_blank", "{}", false},
            {"a secondary button is left alone", "https://example.org/f", "_blank", "{button: 1}", false},
        };
        for (const auto& c : cases) {
            opened.clear();
            // The page's own listener on the link cancels the default afterwards, so nothing
            // navigates; whether our rule took the click shows in the opener's record.
            std::string script = std::string("const a = document.createElement('a'); a.href = '") + c.href +
                                 "'; a.target = '" + c.target + "'; a.textContent = 'x'; document.body.appendChild(a);"
                                 "let takenBeforePage = false;"
                                 "window.addEventListener('click', (e) => { takenBeforePage = e.defaultPrevented; e.preventDefault(); }, {once: true});"
                                 "a.dispatchEvent(new MouseEvent('click', Object.assign({bubbles: true, cancelable: true, button: 0}, " +
                                 c.modifiers + "))); a.remove(); await new Promise(r => setTimeout(r, 100));"
                                 "return [takenBeforePage, location.href];";
            auto result = page_call(script);
            ASSERT_TRUE(result.ok) << c.why << ": " << result.error;
            // The main loop gets a little more time, so that a hand-off still on its way is
            // recorded before the list is compared.
            spin_for(50);
            // The script's listener notes whether the click was already cancelled when it got
            // there, which shows that the shell's rule ran first. Being registered with once, it
            // is gone before the next row adds its own.
            EXPECT_EQ(result.value[0], c.to_opener) << c.why;
            EXPECT_EQ(opened, c.to_opener ? std::vector<std::string>{c.href} : std::vector<std::string>{}) << c.why;
            EXPECT_EQ(result.value[1], "tarnwick://localhost/index.html") << c.why;
        }
    });
}

TEST_F(ShellTest, a_forced_navigation_to_a_loopback_page_is_refused_and_that_page_never_sees_the_bridge) {
    // A real server stands behind the address, so a navigation that slipped through would load a
    // page and leave traces instead of just failing to connect.
    httplib::Server server;
    std::atomic<int> page_requests{0};
    std::atomic<bool> saw_bridge{false};
    // If this page ever loaded, its script would report the type of the bridge object it finds.
    // The counter and the flag are atomic because the server runs its handlers on threads of its
    // own.
    server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        ++page_requests;
        res.set_content("<script>fetch('/report?bridge=' + (typeof window.__TARNWICK__))</script>", "text/html");
    });
    server.Get("/report", [&](const httplib::Request& req, httplib::Response&) {
        if (req.get_param_value("bridge") != "undefined") saw_bridge = true;
    });
    // The system picks a free port, which avoids clashes with other programs. Binding here and
    // serving in the thread makes the port known before the address is built.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

    run([&] {
        // From the page's own script, and from outside the page.
        auto result = page_call("location.href = " + nlohmann::json(url).dump() +
                                "; await new Promise(r => setTimeout(r, 300)); return location.href;");
        ASSERT_TRUE(result.ok) << result.error;
        // The page is still able to answer after its own attempt, so that navigation did not
        // replace it.
        EXPECT_EQ(result.value, "tarnwick://localhost/index.html");
        webkit_web_view_load_uri(host::main_view(), url.c_str());
        // The view shows the asked address until the refusal lands, which on a busy machine
        // can take a while: wait for the refusal (the hand-off to the desktop), not a fixed time.
        EXPECT_TRUE(spin_until([&] {
            // The condition runs many times while the loop turns, so the lock is taken anew for
            // each look at the list. Two entries are needed: one from the page's script and one
            // from the load started here.
            std::lock_guard lock(opened_mutex);
            return opened.size() == 2 &&
                   std::string_view(webkit_web_view_get_uri(host::main_view())) == "tarnwick://localhost/index.html";
        }, 30));
        // A moment more is given after the condition holds, so that a late change of the address
        // would still be noticed.
        spin_for(100);
        EXPECT_STREQ(webkit_web_view_get_uri(host::main_view()), "tarnwick://localhost/index.html");
        auto still = page_call("return typeof window.__TARNWICK__;");
        EXPECT_EQ(still.value, "object");
        EXPECT_EQ(opened, (std::vector<std::string>{url, url})) << "http goes to the desktop's browser";
    });
    // listen_after_bind returns only after stop(), so stopping has to come before the join. The
    // counters are read after both, when no handler can change them.
    server.stop();
    serving.join();
    EXPECT_EQ(page_requests.load(), 0) << "the web view never loaded the loopback page";
    EXPECT_FALSE(saw_bridge.load());
}

TEST_F(ShellTest, new_window_requests_open_in_the_desktop_only_for_allowed_targets) {
    std::filesystem::create_directories(home.launcher_data() / "instances" / "pack");
    // The path is put in without escaping, so the URL contains the space of the launcher's folder
    // name.
    std::string folder = "file://" + (home.launcher_data() / "instances" / "pack").string();
    run([&] {
        struct Case {
            const char* why;
            std::string url;
            bool opens;
        };
        // Two of the refused rows are built from the allowed folder: "-missing" makes it a sibling
        // that does not exist, and four steps up end at the temporary home, above the data folder.
        const std::vector<Case> cases = {
            {"a web address goes to the browser", "https://example.org/x", true},
            {"a folder under the launcher's data folder opens", folder, true},
            {"a folder elsewhere is refused", "file:///etc", false},
            {"a missing folder is refused", folder + "-missing", false},
            {"a parent escape is refused", folder + "/../../../..", false},
            {"script URLs are refused", "javascript:alert(1)", false},
        };
        for (const auto& c : cases) {
            opened.clear();
            // With noopener, window.open returns null whether or not anything opened, so the page
            // cannot tell the outcome and the recorder has to.
            auto result = page_call("const w = window.open(" + nlohmann::json(c.url).dump() +
                                    ", '_blank', 'noopener,noreferrer'); await new Promise(r => setTimeout(r, 150));"
                                    "return location.href;");
            ASSERT_TRUE(result.ok) << c.why << ": " << result.error;
            spin_for(50);
            EXPECT_EQ(!opened.empty(), c.opens) << c.why;
            // The request must not turn the existing window into the target either, so the address
            // is checked after each row.
            EXPECT_EQ(result.value, "tarnwick://localhost/index.html") << c.why;
        }
    });
}

TEST_F(ShellTest, web_view_storage_is_private_to_the_user_and_survives_a_restart) {
    // The mask is set to a known value first, because the tests may be started under a stricter
    // one, which would make new files private without the shell doing anything. It belongs to the
    // whole process, so the old value is restored below.
    mode_t user_mask = umask(022);
    run([&] {
        auto wrote = page_call("localStorage.setItem('panel-session', 'token-123'); return localStorage.getItem('panel-session');");
        ASSERT_TRUE(wrote.ok) << wrote.error;
        // The engine writes its storage to disk in its own time; the restart below needs it there.
        EXPECT_TRUE(spin_until([&] {
            return test::local_store_holds(home.launcher_data() / "webview", {{"panel-session", "token-123"}});
        })) << "the storage never reached the disk";
        // umask can be read only by setting it, so the expected value is passed in and the
        // returned one is compared.
        mode_t now = umask(022);
        EXPECT_EQ(now, 022) << "the launcher's own files keep the user's usual mask";
    });
    umask(user_mask);
    auto root = home.launcher_data() / "webview";
    ASSERT_TRUE(std::filesystem::is_directory(root));
    int files = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
        // symlink_status looks at the entry itself and not at what a link points to. Masking with
        // perms::all leaves the nine access bits, so a set-group bit on a folder does not disturb
        // the comparison.
        auto perms = it->symlink_status().permissions() & std::filesystem::perms::all;
        if (it->is_directory())
            EXPECT_EQ(perms, std::filesystem::perms::owner_all) << it->path();
        else if (it->is_regular_file()) {
            // Folders must be 0700 and files 0600. The count ensures that the check was made on at
            // least one file, since an empty tree would pass the loop.
            ++files;
            EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << it->path();
        }
    }
    EXPECT_GT(files, 0) << "local storage reached the disk";
    // The iterator visits what lies below root but not root itself, so the top folder needs its
    // own check.
    EXPECT_EQ(std::filesystem::status(root).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    // The second run starts the shell anew over the same temporary home, so the value can only
    // come from what the first run wrote to disk.
    run([&] {
        auto read = page_call("return localStorage.getItem('panel-session');");
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.value, "token-123");
    });
}

// This stands outside the fixture because its files must be in place, with wide permissions,
// before the shell starts for the first time.
TEST(ShellStart, existing_web_view_files_are_made_private_at_start) {
    TempHome home;
    auto root = home.launcher_data() / "webview" / "data" / "localstorage";
    std::filesystem::create_directories(root);
    // The modes are set explicitly because the process mask would otherwise decide them. Folder
    // and file both begin at 0777, so the stricter modes found later must come from the start of
    // the shell.
    std::filesystem::permissions(home.launcher_data() / "webview", std::filesystem::perms::all);
    { std::ofstream(root / "old.sqlite3") << "x"; }
    std::filesystem::permissions(root / "old.sqlite3", std::filesystem::perms::all);
    TestAssets assets(default_test_files());
    auto context = app::inner(assets.table());
    // The body is empty: starting and closing the shell is all that is needed for the existing
    // files to be changed.
    auto result = run_shell(context, RunOptions{.handler = test_handler}, [] {});
    ASSERT_TRUE(result.ok()) << result.error();
    // The folder has to end at 0700 and the old file at 0600, the same modes that the storage test
    // expects of newly written files.
    EXPECT_EQ(std::filesystem::status(home.launcher_data() / "webview").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(root / "old.sqlite3").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace tw::shell::testing
