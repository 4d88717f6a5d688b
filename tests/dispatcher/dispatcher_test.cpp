/*
 * Drives the Dispatcher with hand-made invocations and checks which body ran, with which
 * arguments, on which thread and with what reply. Recorder supplies a body for every command that
 * only notes its call, and call() plays the window's side: it sends the invocation, waits for the
 * answer and counts the replies. The tests then compare the noted line with the reply. Because
 * bodies may run on another thread, the notes are guarded by a mutex, and a Recorder and its sink
 * are declared before the Dispatcher that uses them.
 */
#include "lib/dispatcher/dispatcher.h"

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using tw::dispatcher::Bodies;
using tw::dispatcher::Dispatcher;
using tw::dispatcher::Reply;

// Generous bound so a lost reply fails the test instead of hanging it; never a speed check.
constexpr auto k_hang_guard = 60s;

// Bodies that record what they were called with (one line per call) and where they ran.
struct Recorder {
    // Guards both vectors, since task bodies write them from another thread. Tests hold it too
    // while they read.
    std::mutex mutex;
    std::vector<std::string> calls;
    // Runs parallel to calls: the same index belongs to the same call, because note() appends to
    // both under one lock.
    std::vector<std::thread::id> threads;

    // Returns the noted line as the reply as well, so a test can tell that the answer came from
    // this very body and was not made up on the way.
    Reply note(std::string line) {
        std::lock_guard lock(mutex);
        calls.push_back(line);
        threads.push_back(std::this_thread::get_id());
        return ordered_json{{"ran", line}};
    }

    // The returned functions keep a pointer to this Recorder, so it must stay in place and outlive
    // any Dispatcher that holds them.
    Bodies bodies() {
        // Quotes keep an absent value apart from an empty one: nullopt becomes none, while an
        // empty string becomes a pair of quotes. Even a present text "none" stays distinct, as it
        // is noted with its quotes.
        auto opt = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "none"; };
        Bodies b;
        b.system_info = [this](tw::EventSink&) { return note("system_info"); };
        b.detect_java = [this, opt](const std::optional<std::string>& p, tw::EventSink&) {
            return note("detect_java " + opt(p));
        };
        b.instance_dir = [this](tw::EventSink&) { return note("instance_dir"); };
        b.ensure_instance_dir = [this](tw::EventSink&) { return note("ensure_instance_dir"); };
        // Plain json sorts its keys when dumped, whatever order the payload had. Options given as
        // sessionId then ramMb are therefore noted as {"ramMb":4096,"sessionId":"a.1"}, and
        // expected texts must use the sorted order.
        b.launch_instance = [this](const json& o, tw::EventSink&) {
            return note("launch_instance " + o.dump());
        };
        b.kill_instance = [this](const std::string& id, tw::EventSink&) {
            return note("kill_instance \"" + id + "\"");
        };
        b.running_sessions = [this](tw::EventSink&) { return note("running_sessions"); };
        b.mc_auth_begin = [this](tw::EventSink&) { return note("mc_auth_begin"); };
        b.mc_auth_poll = [this](const std::string& c, tw::EventSink&) {
            return note("mc_auth_poll \"" + c + "\"");
        };
        b.mc_auth_refresh = [this](tw::EventSink&) { return note("mc_auth_refresh"); };
        b.mc_auth_cached = [this](tw::EventSink&) { return note("mc_auth_cached"); };
        b.mc_auth_clear = [this](tw::EventSink&) { return note("mc_auth_clear"); };
        b.install_modpack = [this](const std::string& s, const std::string& j, tw::EventSink&) {
            return note("install_modpack \"" + s + "\" \"" + j + "\"");
        };
        b.cancel_install = [this](const std::string& j, tw::EventSink&) {
            return note("cancel_install \"" + j + "\"");
        };
        b.await_install = [this](const std::string& j, tw::EventSink&) {
            return note("await_install \"" + j + "\"");
        };
        b.read_instance_manifest = [this](const std::string& p, tw::EventSink&) {
            return note("read_instance_manifest \"" + p + "\"");
        };
        b.create_vanilla_instance = [this](const json& o, tw::EventSink&) {
            return note("create_vanilla_instance " + o.dump());
        };
        b.add_mod_to_instance = [this](const json& o, tw::EventSink&) {
            return note("add_mod_to_instance " + o.dump());
        };
        b.remove_mod_from_instance = [this](const json& o, tw::EventSink&) {
            return note("remove_mod_from_instance " + o.dump());
        };
        return b;
    }
};

// Three states are possible: not handled and no reply, handled with a reply, and handled without a
// reply, which means the wait ran out. Callers must check reply before they read it.
struct Outcome {
    bool handled = false;
    std::optional<Reply> reply;
};

// Sends one call through the dispatcher and waits for its reply when it was taken over.
Outcome call(const Dispatcher& d, std::string name, json payload, bool bytes = false) {
    // Shared ownership lets the resolver outlive call(): if the wait below runs out, a late reply
    // still finds a valid promise and counter.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto replies = std::make_shared<std::atomic<int>>(0);
    tw::shell::Invocation inv{
        .command = std::move(name),
        .payload = std::move(payload),
        .bytes_payload = bytes,
        .window_label = "main",
        .resolve = [promise, replies](tw::Result<ordered_json> r) {
            // Only the first reply fills the promise, as a second set_value would throw inside the
            // dispatcher's own code. Later replies still raise the counter, so the check at the
            // end of call() can report them.
            if (replies->fetch_add(1) == 0)
                promise->set_value(std::move(r));
        },
    };
    Outcome out;
    // The resolver is looked at again only when dispatch returns false, because a call that was
    // not taken over must leave it in place for someone else to answer. Once the call is taken
    // over, nothing here relies on the contents of inv.
    out.handled = d.dispatch(inv);
    if (!out.handled) {
        EXPECT_TRUE(static_cast<bool>(inv.resolve)) << "an unhandled call keeps its resolver";
        EXPECT_EQ(replies->load(), 0) << "an unhandled call is not answered";
        return out;
    }
    auto future = promise->get_future();
    // On a timeout the failure is recorded but the test goes on, and the empty reply makes the
    // caller's own assertion stop it.
    if (future.wait_for(k_hang_guard) != std::future_status::ready) {
        ADD_FAILURE() << "no reply";
        return out;
    }
    out.reply = future.get();
    std::this_thread::sleep_for(1ms);  // a second (wrong) reply would land by now
    EXPECT_EQ(replies->load(), 1) << "exactly one reply";
    return out;
}

TEST(Dispatcher, matches_names_extracts_arguments_in_table_order_and_answers_once) {
    // Rows come in three shapes. A name that is not taken over has handled false and both texts
    // empty. A refused call has handled true, an empty body and an error. A successful call has a
    // body and no error. For example, kill_instance with session_id is taken over and answered
    // with an error, yet its body must not run.
    struct Case {
        std::string name;
        json payload;
        // Marks arguments that arrived as raw bytes. Such rows carry a JSON null as payload, so
        // the flag is what makes the difference.
        bool bytes;
        bool handled;
        std::string body;   // the recorded call; empty when the body must not run
        std::string error;  // the exact error reply; empty when the call succeeds
        const char* reason;
    } cases[] = {
        {"system_info", json::object(), false, true, "system_info", "", "exact name runs"},
        {"System_info", json::object(), false, false, "", "", "letter case differs"},
        {"system_info ", json::object(), false, false, "", "", "trailing blank"},
        {" system_info", json::object(), false, false, "", "", "leading blank"},
        {"system-info", json::object(), false, false, "", "", "dash instead of underscore"},
        {"systemInfo", json::object(), false, false, "", "", "camel-case form"},
        {"system_inf", json::object(), false, false, "", "", "prefix of a name"},
        {"", json::object(), false, false, "", "", "empty name"},
        {"window:minimize", json::object(), false, false, "", "", "built-in commands are the shell's"},

        {"detect_java", json::object(), false, true, "detect_java none", "", "customPath absent"},
        {"detect_java", {{"customPath", nullptr}}, false, true, "detect_java none", "",
         "customPath null is absent"},
        {"detect_java", {{"customPath", ""}}, false, true, "detect_java \"\"", "",
         "an empty customPath is passed on as present"},
        {"detect_java", {{"customPath", "/opt/jdk/bin/java"}}, false, true,
         "detect_java \"/opt/jdk/bin/java\"", "", "customPath string"},
        {"detect_java", {{"customPath", 17}}, false, true, "",
         "invalid arguments for command \"detect_java\": key \"customPath\" must be a string or "
         "null, not a number",
         "a number is refused before any probe"},
        {"detect_java", {{"custom_path", 17}}, false, true, "detect_java none", "",
         "only the camel-case key is read"},
        {"detect_java", nullptr, true, true, "",
         "invalid arguments for command \"detect_java\": key \"customPath\" cannot be read: the "
         "arguments arrived as raw bytes, not a JSON object",
         "raw bytes cannot carry customPath"},

        {"kill_instance", {{"session_id", "s.1"}}, false, true, "",
         "invalid arguments for command \"kill_instance\": key \"sessionId\" is missing",
         "the snake-case key is not read"},
        {"kill_instance", {{"sessionId", "s.1"}}, false, true, "kill_instance \"s.1\"", "",
         "task command with its key"},
        {"kill_instance", {{"sessionId", ""}}, false, true, "kill_instance \"\"", "",
         "an empty required string is accepted"},
        {"kill_instance", {{"sessionId", nullptr}}, false, true, "",
         "invalid arguments for command \"kill_instance\": key \"sessionId\" must be a string, "
         "not null",
         "null is not a string"},
        {"kill_instance", json::array({"s.1"}), false, true, "",
         "invalid arguments for command \"kill_instance\": key \"sessionId\" is missing",
         "a payload that is not an object holds no keys"},

        {"install_modpack", {{"slug", "pack"}}, false, true, "",
         "invalid arguments for command \"install_modpack\": key \"jobId\" is missing",
         "jobId missing fails before any work"},
        {"install_modpack", {{"slug", 1}, {"jobId", 2}}, false, true, "",
         "invalid arguments for command \"install_modpack\": key \"slug\" must be a string, not a "
         "number",
         "the first key in table order is reported"},
        {"install_modpack", {{"jobId", "j.1"}, {"slug", "pack"}}, false, true,
         "install_modpack \"pack\" \"j.1\"", "", "payload key order does not matter"},

        {"running_sessions", {{"extra", 1}, {"sessionId", true}}, false, true, "running_sessions",
         "", "extra keys are ignored"},
        {"mc_auth_clear", nullptr, true, true, "mc_auth_clear", "",
         "a command without arguments runs even with a bytes payload"},

        {"launch_instance", {{"options", {{"sessionId", "a.1"}, {"ramMb", 4096}}}}, false, true,
         "launch_instance {\"ramMb\":4096,\"sessionId\":\"a.1\"}", "",
         "the options object is handed to the body"},
        {"launch_instance", {{"options", "a.1"}}, false, true, "",
         "invalid arguments for command \"launch_instance\": key \"options\" must be an object, "
         "not a string",
         "options must be an object"},
        {"create_vanilla_instance", json::object(), false, true, "",
         "invalid arguments for command \"create_vanilla_instance\": key \"options\" is missing",
         "options missing"},
        {"add_mod_to_instance", {{"options", json::array({"/i/x", "P1"})}}, false, true,
         "add_mod_to_instance [\"/i/x\",\"P1\"]", "", "the array form of a record reaches its reader"},
        {"remove_mod_from_instance", {{"options", json::array({"/i/x", "mods/a.jar"})}}, false, true,
         "remove_mod_from_instance [\"/i/x\",\"mods/a.jar\"]", "", "the array form of a record reaches its reader"},
        {"create_vanilla_instance", {{"options", json::array({"Name", "1.21.4"})}}, false, true,
         "create_vanilla_instance [\"Name\",\"1.21.4\"]", "", "the array form of a record reaches its reader"},
        {"create_vanilla_instance", {{"options", "Name"}}, false, true, "",
         "invalid arguments for command \"create_vanilla_instance\": key \"options\" must be an object or an "
         "array, not a string",
         "an editor record is an object or an array"},
        {"add_mod_to_instance", {{"Options", json::object()}}, false, true, "",
         "invalid arguments for command \"add_mod_to_instance\": key \"options\" is missing",
         "key case matters"},
        {"mc_auth_poll", {{"deviceCode", "ABCD"}}, false, true, "mc_auth_poll \"ABCD\"", "",
         "deviceCode"},
        {"read_instance_manifest", {{"instancePath", "/i/x"}}, false, true,
         "read_instance_manifest \"/i/x\"", "", "instancePath"},
    };
    for (const auto& c : cases) {
        // A fresh Recorder per row keeps one row's calls out of the next. The order matters as
        // well: locals are destroyed in reverse, so the Dispatcher goes before the sink and the
        // Recorder its bodies point to.
        Recorder rec;
        tw::RecordingEventSink sink;
        Dispatcher d(sink, rec.bodies());
        Outcome out = call(d, c.name, c.payload, c.bytes);
        EXPECT_EQ(out.handled, c.handled) << c.reason;
        // Declared last in the loop body, so the mutex is unlocked before the Recorder that owns
        // it is destroyed.
        std::lock_guard lock(rec.mutex);
        if (c.body.empty()) {
            EXPECT_TRUE(rec.calls.empty()) << c.reason << ": body ran";
        } else {
            // Protects the index below. A failed ASSERT leaves the whole test, so the rows after
            // it are not tried.
            ASSERT_EQ(rec.calls.size(), 1u) << c.reason;
            EXPECT_EQ(rec.calls[0], c.body) << c.reason;
        }
        if (!c.handled)
            continue;
        ASSERT_TRUE(out.reply.has_value()) << c.reason;
        if (c.error.empty()) {
            ASSERT_TRUE(out.reply->ok()) << c.reason << ": " << out.reply->error();
            // The noted call alone does not prove the reply is right; this ties the answer to the
            // value the body returned.
            EXPECT_EQ(out.reply->value()["ran"], c.body) << c.reason;
        } else {
            ASSERT_FALSE(out.reply->ok()) << c.reason;
            EXPECT_EQ(out.reply->error(), c.error) << c.reason;
        }
    }
}

// Walks the dispatcher's own command table, so each entry is called by the name and checked
// against the thread kind listed there.
TEST(Dispatcher, every_command_reaches_its_own_body_on_its_own_kind_of_thread) {
    // One payload that satisfies all commands at once, which works because extra keys are ignored.
    // options is an object since launch_instance refuses an array. A command that needs a new
    // required key needs it added here too.
    const json full = {{"customPath", "/j"}, {"options", {{"k", 1}}}, {"sessionId", "s"},
                       {"deviceCode", "d"}, {"slug", "p"}, {"jobId", "j"}, {"instancePath", "/i"}};
    // Equals the number of bodies Recorder fills in. A new command must be given a recording body
    // there before this count is raised.
    ASSERT_EQ(tw::dispatcher::commands().size(), 19u);
    size_t main_thread = 0;
    for (const auto& info : tw::dispatcher::commands()) {
        Recorder rec;
        tw::RecordingEventSink sink;
        Dispatcher d(sink, rec.bodies());
        Outcome out = call(d, std::string(info.name), full);
        ASSERT_TRUE(out.handled) << info.name;
        ASSERT_TRUE(out.reply && out.reply->ok()) << info.name;
        std::lock_guard lock(rec.mutex);
        ASSERT_EQ(rec.calls.size(), 1u) << info.name;
        // The noted line starts with the command name and may go on with arguments: detect_java
        // "/j" is cut to its first 11 characters, detect_java. Comparing from the start also keeps
        // instance_dir and ensure_instance_dir apart.
        EXPECT_EQ(rec.calls[0].substr(0, info.name.size()), info.name) << "wrong body";
        // dispatch() was called from this thread, so a main-thread body must have run right here,
        // while a task body must show another thread id.
        bool on_caller = rec.threads[0] == std::this_thread::get_id();
        EXPECT_EQ(on_caller, info.runs == tw::dispatcher::Runs::MainThread) << info.name;
        // Adds 1 for each body that ran here. The total catches what the check above cannot: if
        // the table itself moved a command to the main thread, table and behaviour would still
        // agree, but the count would no longer be 3.
        main_thread += on_caller;
    }
    // detect_java runs a child process, which the window's thread must never wait on.
    EXPECT_EQ(main_thread, 3u) << "system_info, instance_dir, ensure_instance_dir";
    EXPECT_EQ(tw::dispatcher::find_command("detect_java"), tw::dispatcher::Runs::Task);
}

// Separates two kinds of failure. An error the body returns reaches the page word for word, while
// a thrown one is wrapped in a text that names the command. The rows cover both the calling thread
// and the task side, where an escaping exception would have no caller to catch it.
TEST(Dispatcher, body_failures_reach_the_page_as_text_and_never_escape) {
    struct Case {
        std::string name;
        json payload;
        // Produces the result or throws when the command runs, not when the table is built.
        std::function<Reply()> body;
        bool ok;
        std::string text;
        const char* reason;
    } cases[] = {
        {"system_info", json::object(), [] { return Reply(tw::fail("sysinfo: no /proc")); }, false,
         "sysinfo: no /proc", "a main-thread body's error text is passed unchanged"},
        {"running_sessions", json::object(),
         [] { return Reply(tw::fail("download http https://x: 404 Not Found")); }, false,
         "download http https://x: 404 Not Found", "a task body's error text is passed unchanged"},
        {"system_info", json::object(), []() -> Reply { throw std::runtime_error("bad alloc-ish"); },
         false, "command \"system_info\" failed unexpectedly: bad alloc-ish",
         "a main-thread body that throws answers an error"},
        {"mc_auth_cached", json::object(), []() -> Reply { throw 7; }, false,
         "command \"mc_auth_cached\" failed unexpectedly: unknown exception",
         "a task body that throws a non-exception answers an error"},
        {"mc_auth_clear", json::object(), [] { return Reply(ordered_json(nullptr)); }, true, "null",
         "a unit result is JSON null"},
    };
    for (const auto& c : cases) {
        Recorder rec;
        Bodies b = rec.bodies();
        // All four commands get the row's behaviour, though only the one named in the row is
        // called. Capturing c by reference works because call() waits for the reply before the
        // loop moves on.
        b.system_info = [&](tw::EventSink&) { return c.body(); };
        b.running_sessions = [&](tw::EventSink&) { return c.body(); };
        b.mc_auth_cached = [&](tw::EventSink&) { return c.body(); };
        b.mc_auth_clear = [&](tw::EventSink&) { return c.body(); };
        tw::RecordingEventSink sink;
        Dispatcher d(sink, std::move(b));
        Outcome out = call(d, c.name, c.payload);
        ASSERT_TRUE(out.handled && out.reply) << c.reason;
        // Must hold before the branch below, which reads either the value or the error depending
        // on c.ok.
        ASSERT_EQ(out.reply->ok(), c.ok) << c.reason;
        if (c.ok)
            EXPECT_EQ(out.reply->value().dump(), c.text) << c.reason;
        else
            EXPECT_EQ(out.reply->error(), c.text) << c.reason;
    }
}

TEST(Dispatcher, bodies_emit_through_the_sink_given_at_start) {
    Recorder rec;
    Bodies b = rec.bodies();
    // Captures nothing, so the only sink it can reach is the one the dispatcher passes in. An
    // event found in the test's sink therefore proves that the constructor's sink was handed
    // through.
    b.running_sessions = [](tw::EventSink& sink) -> Reply {
        sink.emit("launch:line", ordered_json{{"sessionId", "s"}, {"kind", "system"}, {"line", "hi"}});
        return ordered_json::array();
    };
    tw::RecordingEventSink sink;
    Dispatcher d(sink, std::move(b));
    Outcome out = call(d, "running_sessions", json::object());
    ASSERT_TRUE(out.reply && out.reply->ok());
    // Read after the reply has arrived: the body emits before it returns, so the event is already
    // recorded by now.
    auto events = sink.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "launch:line");
    // Comparing the dumped text also checks key order. ordered_json keeps the order of insertion,
    // whereas sorted keys would put kind first.
    EXPECT_EQ(events[0].payload.dump(), R"({"sessionId":"s","kind":"system","line":"hi"})");
}

}  // namespace
