// The window when its web process ends: the real WebKitWebProcess of this shell is killed (or
// ended by the engine's own call), and the page comes back told why; when it keeps ending, a
// native page says so, and its Try again brings the page back.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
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

// Kills every web process of this shell and waits until the view has noticed.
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

// Waits until the page has loaded anew (after `loads` loads) and answers.
void wait_for_page_back(ViewWatch& watch, int loads) {
    ASSERT_TRUE(spin_until([&] { return watch.loads > loads; })) << "the page was loaded again";
    auto answer = page_call("return [window.moduleRan === true, location.search, "
                            "await window.__TARNWICK__.invoke('echo', {back: true})];");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value[0], true) << "the page's own script ran again";
    EXPECT_EQ(answer.value[2], nlohmann::json({{"back", true}})) << "and the bridge answers it";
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

        // Three ends in quick succession: the first two each load the page again.
        // Each kill waits for the process the reload started.
        for (int end = 1; end <= 3; ++end) ASSERT_NO_FATAL_FAILURE(kill_web_process(watch)) << "end " << end;
        ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(stopped); })) << "the native page took the view's place";
        EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(view)));
        const int loads = watch.loads;

        std::string labels;
        std::vector<GtkWidget*> buttons;
        collect_texts(stopped, labels, buttons);
        EXPECT_NE(labels.find("The window keeps stopping"), std::string::npos) << labels;
        EXPECT_NE(labels.find("web process stopped unexpectedly, 3 times within a minute"), std::string::npos) << labels;
        EXPECT_NE(labels.find("Games and installs keep running."), std::string::npos) << labels;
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

}  // namespace
}  // namespace tw::shell::testing
