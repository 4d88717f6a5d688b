// The window when its web process ends: the real WebKitWebProcess of this shell is killed (or
// ended by the engine's own call), and the page comes back told why; when it keeps ending, a
// native page says so, and its Try again brings the page back.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/shell/host.h"

namespace tw::shell::testing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The web processes this test process started (the engine's children are ours: the shell
// runs in this process). Found by program name, since a process's short name is cut short.
std::set<pid_t> web_processes() {
    std::set<pid_t> out;
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = slurp(proc.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size() || stat[close + 2] == 'Z') continue;
        if (std::stol(stat.substr(close + 4)) != ::getpid()) continue;
        const std::string cmdline = slurp(proc.path() / "cmdline");
        const std::string program = cmdline.substr(0, cmdline.find('\0'));
        if (fs::path(program).filename() == "WebKitWebProcess") out.insert(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// Counts what the view reports, beside the shell's own handlers.
struct ViewWatch {
    int ends = 0;
    int loads = 0;
    WebKitWebProcessTerminationReason last{};
    std::set<pid_t> killed;  // a killed process may be listed until it has gone

    explicit ViewWatch(WebKitWebView* view) {
        g_signal_connect(view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                             auto* self = static_cast<ViewWatch*>(data);
                             ++self->ends;
                             self->last = reason;
                         }),
                         this);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) ++static_cast<ViewWatch*>(data)->loads;
                         }),
                         this);
        m_view = view;
    }
    ~ViewWatch() { g_signal_handlers_disconnect_by_data(m_view, this); }

private:
    WebKitWebView* m_view = nullptr;
};

// Kills every web process of this shell and waits until the view has noticed. NB: only once
// the page has loaded: the engine aborts the whole program when a web process it is still
// starting dies before it has said who it is.
void kill_web_process(ViewWatch& watch) {
    std::set<pid_t> pids;
    const auto fresh = [&] {
        pids.clear();
        for (pid_t pid : web_processes())
            if (!watch.killed.count(pid)) pids.insert(pid);
        return !pids.empty();
    };
    ASSERT_TRUE(spin_until(fresh)) << "the view has a web process";
    const int ends = watch.ends;
    for (pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        watch.killed.insert(pid);
    }
    ASSERT_TRUE(spin_until([&] { return watch.ends > ends; })) << "the view noticed the end";
}

// Runs `script` (an async function body) in the page until it returns true.
bool page_until(const std::string& script, int guard_seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        auto result = page_call(script);
        if (result.ok && result.value == true) return true;
        spin_for(50);
    }
    return false;
}

// Waits until the page has loaded anew (after `loads` loads), its own script has run again,
// and the bridge answers it.
void wait_for_page_back(ViewWatch& watch, int loads) {
    ASSERT_TRUE(spin_until([&] { return watch.loads > loads; }, 120)) << "the page was loaded again";
    ASSERT_TRUE(page_until("return window.moduleRan === true;")) << "the page's own script ran again";
    auto answer = page_call("return await window.__TARNWICK__.invoke('echo', {back: true});");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, nlohmann::json({{"back", true}})) << "and the bridge answers it";
}

GtkWidget* find_named(GtkWidget* widget, const std::string& name) {
    if (gtk_widget_get_name(widget) == name) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* it = children; it && !found; it = it->next) found = find_named(GTK_WIDGET(it->data), name);
    g_list_free(children);
    return found;
}

// Every text and button label under `widget`, in order.
void collect_texts(GtkWidget* widget, std::string& labels, std::vector<GtkWidget*>& buttons) {
    if (GTK_IS_LABEL(widget)) labels += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
    if (GTK_IS_BUTTON(widget)) buttons.push_back(widget);
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* it = children; it; it = it->next) collect_texts(GTK_WIDGET(it->data), labels, buttons);
    g_list_free(children);
}

GtkWidget* button_labelled(const std::vector<GtkWidget*>& buttons, const std::string& label) {
    for (GtkWidget* button : buttons)
        if (const char* text = gtk_button_get_label(GTK_BUTTON(button)); text && label == text) return button;
    return nullptr;
}

class WebProcessTest : public ::testing::Test {
protected:
    TempHome home;
    TestAssets assets{default_test_files()};
    app::AppContext context = app::inner(assets.table());

    void run(const std::function<void()>& body) {
        auto echo = [](Invocation& call) {
            if (call.command != "echo") return false;
            call.resolve(nlohmann::ordered_json(call.payload));
            return true;
        };
        auto result = run_shell(context, RunOptions{.handler = echo}, body);
        ASSERT_TRUE(result.ok()) << result.error();
    }
};

TEST_F(WebProcessTest, an_ended_web_process_brings_the_page_back_told_why) {
    run([&] {
        WebKitWebView* view = host::main_view();
        ViewWatch watch(view);
        struct Case {
            const char* why;
            std::function<void()> end;
            const char* search;
        };
        const Case cases[] = {
            {"killed from outside, as the out-of-memory killer does", [&] { kill_web_process(watch); }, "?restored=crashed"},
            {"ended by the engine's own call",
             [&] {
                 const int ends = watch.ends;
                 webkit_web_view_terminate_web_process(view);
                 ASSERT_TRUE(spin_until([&] { return watch.ends > ends; }));
             },
             "?restored=ended"},
        };
        for (const auto& c : cases) {
            const int loads = watch.loads;
            ASSERT_NO_FATAL_FAILURE(c.end()) << c.why;
            ASSERT_NO_FATAL_FAILURE(wait_for_page_back(watch, loads)) << c.why;
            auto search = page_call("return location.search;");
            ASSERT_TRUE(search.ok) << search.error;
            EXPECT_EQ(search.value, c.search) << c.why;
        }
    });
}

TEST_F(WebProcessTest, a_web_process_that_keeps_ending_gets_the_native_page_and_try_again_brings_the_page_back) {
    run([&] {
        WebKitWebView* view = host::main_view();
        GtkWidget* window = GTK_WIDGET(host::main_window());
        ViewWatch watch(view);
        GtkWidget* stopped = find_named(window, "web-process-stopped");
        ASSERT_NE(stopped, nullptr);
        EXPECT_FALSE(gtk_widget_get_mapped(stopped)) << "the page shows while all is well";

        // Three ends in quick succession: the first two each load the page again, and each
        // next kill waits until that page has loaded.
        for (int end = 1; end <= 3; ++end) {
            const int loads = watch.loads;
            ASSERT_NO_FATAL_FAILURE(kill_web_process(watch)) << "end " << end;
            if (end < 3) ASSERT_TRUE(spin_until([&] { return watch.loads > loads; })) << "the page came back after end " << end;
        }
        ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(stopped); })) << "the native page took the view's place";
        EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(view)));
        const int loads = watch.loads;

        std::string labels;
        std::vector<GtkWidget*> buttons;
        collect_texts(stopped, labels, buttons);
        EXPECT_NE(labels.find("The window keeps stopping"), std::string::npos) << labels;
        EXPECT_NE(labels.find("web process stopped unexpectedly, 3 times within a minute"), std::string::npos) << labels;
        EXPECT_NE(labels.find("Games and installs keep running while this window stays open."), std::string::npos) << labels;
        GtkWidget* try_again = button_labelled(buttons, "Try again");
        ASSERT_NE(try_again, nullptr);
        EXPECT_NE(button_labelled(buttons, "Close"), nullptr);
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), try_again) << "Enter brings the window back";
        EXPECT_FALSE(webkit_web_view_is_loading(view)) << "no endless round of reloads behind the native page";
        EXPECT_TRUE(web_processes().empty()) << "and no web process started meanwhile";

        gtk_button_clicked(GTK_BUTTON(try_again));
        ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)); })) << "the view is back";
        EXPECT_FALSE(gtk_widget_get_mapped(stopped));
        ASSERT_NO_FATAL_FAILURE(wait_for_page_back(watch, loads));

        // The count started afresh: one more end reloads the page rather than giving up.
        const int before = watch.loads;
        ASSERT_NO_FATAL_FAILURE(kill_web_process(watch));
        ASSERT_NO_FATAL_FAILURE(wait_for_page_back(watch, before));
        EXPECT_FALSE(gtk_widget_get_mapped(stopped));
    });
}

// The real interface against a stand-in back end that counts what the page asks it: a game
// runs (running_sessions lists it) and an install is under way (await_install holds its
// answer until the test gives it).
class StandInBackEnd {
public:
    int running_sessions = 0;
    int await_install = 0;
    std::vector<std::function<void(Result<nlohmann::ordered_json>)>> held;

    CommandHandler handler() {
        return [this](Invocation& call) {
            if (call.command == "running_sessions") {
                ++running_sessions;
                call.resolve(nlohmann::ordered_json::array({{{"sessionId", "p1.1"}, {"pid", 4242}}}));
                return true;
            }
            if (call.command == "await_install" && call.payload.value("jobId", "") == "H1.1") {
                ++await_install;
                held.push_back(call.resolve);
                return true;
            }
            return false;  // the probes answer "not found", which the page takes as no answer
        };
    }
};

std::string page_text() {
    auto text = page_call("return document.body.innerText;");
    return text.ok ? text.value.get<std::string>() : text.error;
}

TEST_F(WebProcessTest, the_real_page_comes_back_on_its_tab_asks_the_back_end_again_and_says_why) {
    // What a previous run left: a preview session, Downloads as the last tab, a pack whose game
    // runs, and the job of an install that the back end still runs.
    const nlohmann::json session = {{"source", "preview"},
                                    {"session", {{"token", "t"}, {"email", "p@example.invalid"}, {"username", "tester"}}}};
    const nlohmann::json pack = {{"id", "p1"}, {"slug", "long-pack"}, {"name", "Long Pack"}, {"author", "Tester"},
                                 {"description", "d"}, {"version", "1.0"}, {"iconUrl", nullptr},
                                 {"installedAt", "2024-01-01T00:00:00.000Z"}, {"lastPlayedAt", nullptr}, {"sizeBytes", 0},
                                 {"instancePath", (home.launcher_data() / "instances" / "long").string()},
                                 {"loader", nullptr}, {"minecraftVersion", "1.20.1"}};
    const nlohmann::json job = {{"id", "H1.1"}, {"packId", "H1"}, {"slug", "held-pack"}, {"name", "Held Pack"},
                                {"author", "Tester"}, {"description", "d"}, {"version", "1.0"}, {"iconUrl", nullptr},
                                {"progress", 0.4}, {"state", "downloading"}, {"startedAt", "2024-01-01T00:00:00.000Z"},
                                {"finishedAt", nullptr}, {"totalBytes", 1000}};
    const nlohmann::json stored = {
        {"modpack.launcher.session", session.dump()},
        {"modpack.launcher.prefs", nlohmann::json{{"lastTab", "downloads"}}.dump()},
        {"modpack.launcher.library", nlohmann::json{{"installed", {pack}}, {"downloads", {job}}}.dump()}};

    StandInBackEnd back_end;
    const app::AppContext real = app::inner(app::embedded_assets());
    auto result = run_shell(real, RunOptions{.handler = back_end.handler()}, [&] {
        WebKitWebView* view = host::main_view();
        ViewWatch watch(view);
        const int first = watch.loads;
        auto seeded = page_call("for (const [k, v] of Object.entries(" + stored.dump() + ")) localStorage.setItem(k, v);"
                                "Storage.prototype.setItem = function () {}; Storage.prototype.removeItem = function () {};"
                                "setTimeout(() => location.reload(), 0); return true;");
        ASSERT_TRUE(seeded.ok) << seeded.error;
        ASSERT_TRUE(spin_until([&] { return watch.loads > first; }));
        const std::string held_row = "return !!document.querySelector('[data-view=downloads] [data-testid=download-row][data-state=downloading]');";
        ASSERT_TRUE(page_until(held_row)) << page_text();
        ASSERT_TRUE(spin_until([&] { return back_end.running_sessions > 0 && back_end.await_install > 0; }));
        const int sessions_asked = back_end.running_sessions, installs_asked = back_end.await_install;

        // The web process is killed from outside, as the out-of-memory killer does.
        const int loads = watch.loads;
        ASSERT_NO_FATAL_FAILURE(kill_web_process(watch));
        ASSERT_TRUE(spin_until([&] { return watch.loads > loads; }, 120)) << "the page was loaded again";

        // It comes back on its tab, says why, and asks the back end again.
        ASSERT_TRUE(page_until(held_row)) << "a job the back end still runs is followed again: " << page_text();
        ASSERT_TRUE(page_until("const b = document.querySelector('[data-testid=restored-banner]');"
                               "return !!b && b.textContent.includes('The window was restored: its web process stopped unexpectedly.');"))
            << page_text();
        EXPECT_TRUE(spin_until([&] {
            return back_end.running_sessions > sessions_asked && back_end.await_install > installs_asked;
        })) << "running_sessions and await_install are asked again";
        auto address = page_call("return location.search;");
        ASSERT_TRUE(address.ok) << address.error;
        EXPECT_EQ(address.value, "") << "the notice is read once: a later reload does not repeat it";

        // The install ends as the back end reports it, on the restored page.
        const nlohmann::ordered_json report = {
            {"jobId", "H1.1"}, {"instancePath", (home.launcher_data() / "instances" / "Held Pack").string()},
            {"packName", "Held Pack"}, {"modsInstalled", 1}, {"overridesExtracted", 0}, {"loader", nullptr},
            {"minecraftVersion", "1.20.1"}};
        for (auto& resolve : back_end.held) resolve(report);
        EXPECT_TRUE(page_until("return !!document.querySelector('[data-testid=download-row][data-state=done]');"))
            << page_text();

        // The game the back end runs shows as running on its card again.
        auto opened = page_call("document.querySelector('aside button[data-tab=modpacks]').click(); return true;");
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_TRUE(page_until("return !!document.querySelector('[data-pack=p1][data-running=true]');")) << page_text();
    });
    ASSERT_TRUE(result.ok()) << result.error();
}

}  // namespace
}  // namespace tw::shell::testing
