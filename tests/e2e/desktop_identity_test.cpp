// The running window names itself the way the desktop entry does, so a dock groups the window
// with its entry and shows its icon. The packaging check runs the same test against the
// installed executable (TW_INSTALLED_LAUNCHER names it); otherwise the test build's own runs.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

// X11 headers last: their macros (None, Bool, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tw::e2e {
namespace {

const char* kAppId = "com.tarnwick.launcher";

struct ClassHint {
    std::string name;
    std::string klass;
};

// The WM_CLASS of every window below the root that carries one.
std::vector<ClassHint> window_classes(const std::string& display_name) {
    std::vector<ClassHint> found;
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return found;
    std::vector<Window> pending{DefaultRootWindow(display)};
    while (!pending.empty()) {
        Window window = pending.back();
        pending.pop_back();
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            found.push_back({hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""});
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) pending.push_back(children[i]);
            if (children) XFree(children);
        }
    }
    XCloseDisplay(display);
    return found;
}

std::optional<fs::path> installed_launcher() {
    const char* path = std::getenv("TW_INSTALLED_LAUNCHER");
    if (!path || !*path) return std::nullopt;
    return fs::path(path);
}

TEST(DesktopIdentity, window_class_matches_the_desktop_entry_and_the_page_answers) {
    Sandbox sandbox;
    auto launcher = Launcher::start(sandbox, {.binary = installed_launcher()});
    ASSERT_TRUE(launcher.ok()) << launcher.error();

    auto info = (*launcher)->invoke("system_info");
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ((*info)["os"], "linux");

    std::vector<ClassHint> seen;
    bool matched = eventually([&] {
        seen = window_classes((*launcher)->display());
        for (const auto& hint : seen)
            if (hint.name == kAppId && hint.klass == kAppId) return true;
        return false;
    }, std::chrono::seconds(20));
    std::string listed;
    for (const auto& hint : seen) listed += " (" + hint.name + ", " + hint.klass + ")";
    EXPECT_TRUE(matched) << "no window with WM_CLASS \"" << kAppId << "\"; seen:" << listed;
}

}  // namespace
}  // namespace tw::e2e
