// The interface as the user first meets it, in the real window: the sign-in screen, the way
// into the application without an account, the custom window buttons and the top bar that
// drags the undecorated window. Xvfb has no window manager: minimize and maximize can only
// be checked to be answered without error, while the move (which GDK carries out itself
// without one) and the close are checked for their effect.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"
#include "support/local_store.h"

// X11 headers last: their macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tw::e2e {
namespace {

const std::string kContinue = by_text("button", "Continue without an account");

// Records the page's console warnings and errors from now on (the window buttons report a
// failed call only there).
const char* kWatchConsole =
    "window.__e2eConsole = [];"
    "for (const level of ['warn', 'error']) {"
    "  const original = console[level].bind(console);"
    "  console[level] = (...args) => { window.__e2eConsole.push(level + ': ' + args.map(String).join(' ')); original(...args); };"
    "}"
    "return true;";

// Waits for the entrance animations and two painted frames (for screenshots only).
const char* kSettle =
    "return new Promise(r => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => r(true))), 1200));";

// Waits for the sign-in screen, checks what it shows and goes on without an account.
void pass_the_sign_in_screen(Launcher& launcher, bool screenshot) {
    ASSERT_TRUE(launcher
                    .wait_for("return !!document.evaluate('" + kContinue +
                              "', document, null, 9, null).singleNodeValue;")
                    .ok());
    auto shown = launcher.page(
        "const texts = [...document.querySelectorAll('h1, h2')].map(e => e.textContent.trim());"
        "const submit = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Sign in');"
        "const logos = [...document.querySelectorAll('img[alt=\"Tarnwicking\"]')];"
        "return {texts, signInDisabled: submit ? submit.disabled : null,"
        "        logos: logos.length,"
        "        sidebar: !!document.querySelector('[data-testid=sidebar]')};");
    ASSERT_TRUE(shown.ok()) << shown.error();
    EXPECT_EQ((*shown)["texts"], Json::array({"DISCOVER. INSTALL. PLAY.", "Welcome to the launcher"}));
    EXPECT_EQ((*shown)["signInDisabled"], true) << "the form starts empty";
    EXPECT_GE((*shown)["logos"].get<int>(), 2) << "the wordmark and the animated mark";
    EXPECT_EQ((*shown)["sidebar"], false);
    // The images come from the embedded assets; wait until they have loaded.
    EXPECT_TRUE(launcher
                    .wait_for("return [...document.querySelectorAll('img[alt=\"Tarnwicking\"]')]"
                              ".every(i => i.complete && i.naturalWidth > 0);")
                    .ok());
    if (screenshot) {
        // Let the large mark finish fading in before the picture is taken.
        (void)launcher.page(kSettle);
        auto file = launcher.screenshot("sign-in");
        EXPECT_TRUE(file.ok()) << file.error();
    }

    auto clicked = launcher.click_xpath(kContinue);
    ASSERT_TRUE(clicked.ok()) << clicked.error();
    ASSERT_TRUE(launcher.wait_for("const s = document.querySelector('[data-testid=sidebar]');"
                                  "return !!s && s.getBoundingClientRect().width > 0;")
                    .ok());
}

// The launcher's top-level window on this test's own X server: the largest mapped window.
struct XWindowProbe {
    Display* display = nullptr;

    explicit XWindowProbe(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~XWindowProbe() {
        if (display) XCloseDisplay(display);
    }

    struct Geometry {
        Window window = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };

    Geometry top_level() const {
        Geometry best;
        Window root_return = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return best;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a)) continue;
            if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
            if (a.width * a.height > best.width * best.height) best = {children[i], a.x, a.y, a.width, a.height};
        }
        if (children) XFree(children);
        return best;
    }

    void pause() const { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
    void move_to(int x, int y) const {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        pause();
    }
    // In steps, as a hand would: the move follows each motion.
    void move_by(int dx, int dy) const {
        for (int step = 1; step <= 4; ++step) {
            XTestFakeRelativeMotionEvent(display, dx / 4, dy / 4, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        pause();
    }
    void button(bool press) const {
        XTestFakeButtonEvent(display, 1, press, CurrentTime);
        XFlush(display);
        pause();
    }
    // Presses at a point of the page (the view fills the undecorated window), drags by
    // (dx, dy) and releases.
    void drag_page_point(int x, int y, int dx, int dy) const {
        Geometry w = top_level();
        move_to(w.x + x, w.y + y);
        button(true);
        move_by(dx, dy);
        button(false);
    }
};

// One pixel of the screen.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Reads a rectangle of the screen (Xvfb has no compositor: what the window drew).
std::vector<Rgb> grab(Display* display, int x, int y, int width, int height) {
    std::vector<Rgb> out;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            unsigned long p = XGetPixel(image, col, row);
            out.push_back({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)});
        }
    XDestroyImage(image);
    return out;
}

// Samples the launcher's window on its display from before it maps until told to stop: for
// each frame seen, the share of light pixels and the mean brightness.
class FrameWatch {
public:
    struct Frame {
        double light_share = 0;
        double mean = 0;
    };

    void start(const std::string& display_name) {
        // Windows come and go while the watch looks at them; a request about one that just
        // went away is no failure of the test (Xlib's default handler would end the process).
        XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
        m_thread = std::thread([this, display_name] {
            Display* display = XOpenDisplay(display_name.c_str());
            if (!display) return;
            XWindowProbe probe(display_name);
            while (!m_stop) {
                auto w = probe.top_level();
                // The root window alone (no launcher window yet) is not a frame of ours.
                if (w.window != 0 && w.width > 200) {
                    auto pixels = grab(display, w.x, w.y, w.width, w.height);
                    if (!pixels.empty()) {
                        size_t light = 0;
                        double sum = 0;
                        for (const Rgb& p : pixels) {
                            if (p.r >= 200 && p.g >= 200 && p.b >= 200) ++light;
                            sum += (p.r + p.g + p.b) / 3.0;
                        }
                        std::lock_guard lock(m_mutex);
                        m_frames.push_back({static_cast<double>(light) / pixels.size(), sum / pixels.size()});
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            XCloseDisplay(display);
        });
    }
    std::vector<Frame> stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    ~FrameWatch() { stop(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
};

// W3C key actions: the browser's own keyboard input into the focused element.
Result<Unit> press_keys(Launcher& launcher, const std::vector<std::string>& keys) {
    Json actions = Json::array();
    for (const auto& key : keys) {
        actions.push_back({{"type", "keyDown"}, {"value", key}});
        actions.push_back({{"type", "keyUp"}, {"value", key}});
    }
    auto done = launcher.driver().command(
        "POST", "/actions", {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}});
    if (!done.ok()) return fail(done.error());
    return ok_status();
}

const std::string kTab = "\uE004", kEnter = "\uE007", kEscape = "\uE00C", kEnd = "\uE010", kHome = "\uE011",
                  kDown = "\uE015";

// What has the keyboard focus: its text (or label) and whether it lies inside a dialog.
const char* kFocus =
    "const e = document.activeElement;"
    "return {text: e ? (e.getAttribute('aria-label') || e.textContent.trim()) : '',"
    "        testid: e && e.dataset ? (e.dataset.testid || e.dataset.tab || '') : '',"
    "        inDialog: !!(e && e.closest('[role=dialog]')), inMenu: !!(e && e.closest('[role=menu]'))};";

// A point of the page and what it hits there.
struct PagePoint {
    int x = 0, y = 0;
    bool in_drag_region = false;
    bool on_control = false;
};

PagePoint page_point(Launcher& launcher, const std::string& selector, int dx_from_left) {
    auto found = launcher.page(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "const x = Math.round(r.left + arguments[1]), y = Math.round(r.top + r.height / 2);"
        "const hit = document.elementFromPoint(x, y);"
        "return {x, y, drag: !!hit.closest('.app-drag'), control: !!hit.closest('.app-no-drag')};",
        Json::array({selector, dx_from_left}));
    if (!found.ok()) {
        ADD_FAILURE() << found.error();
        return {};
    }
    return {(*found)["x"], (*found)["y"], (*found)["drag"], (*found)["control"]};
}

TEST(EndToEndFrame, the_sign_in_screen_leads_to_the_frame_whose_window_buttons_answer_and_whose_close_ends_the_process) {
    Sandbox sandbox;
    const fs::path exit_status = sandbox.root() / "exit-status";
    auto started = Launcher::start(sandbox, {.exit_status_file = exit_status});
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.page(kWatchConsole).ok());

    ASSERT_NO_FATAL_FAILURE(pass_the_sign_in_screen(launcher, true));

    // The frame of a preview session: the sample server card, the user chip, the badges and
    // the window buttons of the desktop app.
    auto frame = launcher.page(
        "const text = s => { const e = document.querySelector(s); return e ? e.innerText : null; };"
        "return {sidebar: text('[data-testid=sidebar]'), topBar: text('[data-testid=top-bar]'),"
        "        dragBar: document.querySelector('[data-testid=top-bar]').classList.contains('app-drag'),"
        "        buttons: ['Minimize', 'Maximize', 'Close'].map(l => !!document.querySelector(`button[aria-label=\"${l}\"]`)),"
        "        signIn: !!document.evaluate(arguments[0], document, null, 9, null).singleNodeValue};",
        Json::array({kContinue}));
    ASSERT_TRUE(frame.ok()) << frame.error();
    const std::string sidebar = (*frame)["sidebar"].get<std::string>();
    const std::string top_bar = (*frame)["topBar"].get<std::string>();
    EXPECT_NE(sidebar.find("Better MC Server"), std::string::npos) << sidebar;
    EXPECT_NE(sidebar.find("Servers\n2"), std::string::npos) << "the servers badge counts the preview's two servers\n"
                                                             << sidebar;
    EXPECT_NE(top_bar.find("preview-user"), std::string::npos) << top_bar;
    EXPECT_NE(top_bar.find("PREVIEW"), std::string::npos) << top_bar;
    EXPECT_EQ((*frame)["dragBar"], true);
    EXPECT_EQ((*frame)["buttons"], Json::array({true, true, true}));
    EXPECT_EQ((*frame)["signIn"], false) << "the sign-in screen is gone";
    // The avatar comes from the public head-image service (not served here): wait, without
    // insisting, for the image or its three-band stand-in before the picture is taken.
    (void)launcher.wait_for("const chip = document.querySelector('[data-testid=user-chip]');"
                            "const img = chip && chip.querySelector('img');"
                            "return !!chip && (!!chip.querySelector('[data-testid=avatar-fallback]') ||"
                            "                  (!!img && img.complete && img.naturalWidth > 0));",
                            std::chrono::seconds(15));
    (void)launcher.page(kSettle);
    auto shot = launcher.screenshot("frame");
    EXPECT_TRUE(shot.ok()) << shot.error();

    // The buttons' own calls: a failed one would leave a warning on the console.
    for (const char* label : {"Minimize", "Maximize", "Maximize"}) {
        auto clicked = launcher.click_xpath("//button[@aria-label='" + std::string(label) + "']");
        EXPECT_TRUE(clicked.ok()) << label << ": " << clicked.error();
    }
    // The same commands straight through the bridge answer null.
    for (const char* command : {"window:minimize", "window:toggle_maximize", "window:toggle_maximize"}) {
        PageCall reply = page_invoke(launcher, command, {{"label", "main"}});
        EXPECT_TRUE(reply.ok) << command << ": " << reply.error;
        EXPECT_EQ(reply.json, "null") << command;
    }
    auto console = launcher.page("return window.__e2eConsole;");
    ASSERT_TRUE(console.ok()) << console.error();
    EXPECT_EQ(*console, Json::array()) << "no window call failed and the page logged no error";
    EXPECT_FALSE(fs::exists(exit_status)) << "the launcher still runs";

    // The click's own reply may never come: the browser it went to has ended.
    auto closed = launcher.click_xpath("//button[@aria-label='Close']");
    ASSERT_TRUE(eventually([&] { return fs::exists(exit_status); }))
        << "the launcher did not end" << (closed.ok() ? "" : ": " + closed.error());
    EXPECT_EQ(slurp(exit_status), "0\n");
}

TEST(EndToEndFrame, the_top_bar_drags_the_window_while_its_search_box_does_not) {
    Sandbox sandbox;
    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_NO_FATAL_FAILURE(pass_the_sign_in_screen(launcher, false));

    XWindowProbe x(launcher.display());
    ASSERT_NE(x.display, nullptr);
    const auto before = x.top_level();
    ASSERT_NE(before.window, 0u);
    auto viewport = launcher.page("return [window.innerWidth, window.innerHeight];");
    ASSERT_TRUE(viewport.ok()) << viewport.error();
    EXPECT_EQ(*viewport, Json::array({before.width, before.height})) << "the view fills the undecorated window";

    // Pressing on the search box (a control inside the bar) leaves the window where it is.
    const PagePoint search = page_point(launcher, "input[aria-label=Search]", 40);
    EXPECT_TRUE(search.on_control);
    x.drag_page_point(search.x, search.y, 60, 40);
    const auto unmoved = x.top_level();
    EXPECT_EQ(std::make_pair(unmoved.x, unmoved.y), std::make_pair(before.x, before.y));

    // The bar's own padding, left of the search box: the window follows the pointer.
    const PagePoint bar = page_point(launcher, "[data-testid=top-bar]", 10);
    ASSERT_TRUE(bar.in_drag_region);
    ASSERT_FALSE(bar.on_control);
    x.drag_page_point(bar.x, bar.y, 60, 40);
    ASSERT_TRUE(eventually([&] { return x.top_level().x != before.x; }, std::chrono::seconds(10)))
        << "the window did not move";
    const auto after = x.top_level();
    EXPECT_EQ(after.x - before.x, 60);
    EXPECT_EQ(after.y - before.y, 40);
    EXPECT_EQ(std::make_pair(after.width, after.height), std::make_pair(before.width, before.height));

    // The page still answers, and the moved window renders.
    PageCall name = page_invoke(launcher, "app:name");
    EXPECT_EQ(name.json, "\"Tarnwick Launcher\"");
    (void)launcher.page(kSettle);
    auto shot = launcher.screenshot("frame-after-drag");
    EXPECT_TRUE(shot.ok()) << shot.error();
}

TEST(EndToEndFrame, the_preview_session_and_the_chosen_tab_survive_a_restart) {
    Sandbox sandbox;
    const char* active_tab =
        "const a = document.querySelector('[data-testid=sidebar] [aria-current=page]');"
        "const v = document.querySelector('[data-testid=view]');"
        "return [a && a.dataset.tab, v && v.dataset.view];";
    {
        auto started = Launcher::start(sandbox);
        ASSERT_TRUE(started.ok()) << started.error();
        Launcher& launcher = **started;
        ASSERT_NO_FATAL_FAILURE(pass_the_sign_in_screen(launcher, false));
        ASSERT_TRUE(launcher.click_xpath("//aside//button[@data-tab='downloads']").ok());
        // The old view plays its exit before the new one mounts.
        ASSERT_TRUE(launcher.wait_for(std::string("return (() => {") + active_tab + "})().join() === 'downloads,downloads';").ok())
            << launcher.page(active_tab).value().dump();
        // The engine writes its storage to disk in its own time: the process ends only once it has.
        ASSERT_TRUE(eventually([&] {
            return test::local_store_holds(sandbox.launcher_data() / "webview",
                                           {{"modpack.launcher.prefs", "\"lastTab\":\"downloads\""},
                                            {"modpack.launcher.session", ""}});
        })) << "the stored tab and session never reached the disk";
    }
    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    // The stored preview session opens the application directly.
    ASSERT_TRUE(launcher.wait_for("return !!document.querySelector('[data-testid=sidebar]');").ok());
    auto sign_in = launcher.page("return !!document.evaluate('" + kContinue +
                                 "', document, null, 9, null).singleNodeValue;");
    EXPECT_EQ(sign_in.value(), false) << "no sign-in screen after a restart";
    EXPECT_EQ(launcher.page(active_tab).value(), Json::array({"downloads", "downloads"}));
}

TEST(EndToEndFrame, the_window_is_dark_from_its_first_frame) {
    Sandbox sandbox;
    FrameWatch watch;
    auto started = Launcher::start(sandbox, {.on_display = [&](const std::string& name) { watch.start(name); }});
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_TRUE(launcher.wait_for("return !!document.evaluate('" + kContinue +
                                  "', document, null, 9, null).singleNodeValue;")
                    .ok());
    (void)launcher.page(kSettle);
    const auto frames = watch.stop();
    ASSERT_FALSE(frames.empty()) << "no frame of the window was seen";
    // The first frame is the bare window: the backdrop's near-black, not one light pixel.
    EXPECT_EQ(frames.front().light_share, 0.0) << "mean brightness " << frames.front().mean;
    EXPECT_LT(frames.front().mean, 20.0);
    // No frame on the way to the sign-in screen is light or grey: only the screen's own
    // white text is light, a few per cent of it at most.
    size_t bright = 0;
    std::string first;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].light_share >= 0.05 || frames[i].mean >= 60.0) {
            if (bright++ == 0)
                first = "frame " + std::to_string(i) + ": light share " + std::to_string(frames[i].light_share) +
                        ", mean " + std::to_string(frames[i].mean);
        }
    EXPECT_EQ(bright, 0u) << "light or grey frames among " << frames.size() << ", first " << first;
}

TEST(EndToEndFrame, the_user_menu_and_the_terms_dialog_answer_the_keyboard_and_the_thin_scroll_bar_draws) {
    Sandbox sandbox;
    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_NO_FATAL_FAILURE(pass_the_sign_in_screen(launcher, false));
    auto focus = [&] { return launcher.page(kFocus).value(); };

    // The user menu: arrows, End and Home move between the items, Escape closes it and gives
    // the focus back to the chip.
    ASSERT_TRUE(launcher.click_xpath("//button[@data-testid='user-chip']").ok());
    ASSERT_TRUE(launcher.wait_for("return !!document.querySelector('[role=menu]');").ok());
    const std::vector<std::pair<std::string, std::string>> moves = {
        {kDown, "Account"}, {kDown, "Preferences"}, {kEnd, "Sign out"}, {kHome, "Account"}, {kDown, "Preferences"}};
    for (const auto& [key, expected] : moves) {
        ASSERT_TRUE(press_keys(launcher, {key}).ok());
        // The menu moves the focus on its next tick.
        EXPECT_TRUE(launcher
                        .wait_for("return document.activeElement.textContent.trim() === " + Json(expected).dump() + ";",
                                  std::chrono::seconds(10))
                        .ok())
            << "expected " << expected << ", focus " << focus().dump();
    }
    ASSERT_TRUE(press_keys(launcher, {kEscape}).ok());
    ASSERT_TRUE(launcher.wait_for("return !document.querySelector('[role=menu]');").ok());
    // The menu hands the focus back on the tick after it has gone.
    EXPECT_TRUE(launcher.wait_for("return document.activeElement?.dataset?.testid === 'user-chip';").ok())
        << "focus " << focus().dump();

    // The editor's terms dialog: the accept button has the focus, Tab stays inside, Escape
    // declines and the focus returns to the tab that asked.
    ASSERT_TRUE(launcher.click_xpath("//aside//button[@data-tab='editor']").ok());
    ASSERT_TRUE(launcher.wait_for("return !!document.querySelector('[role=dialog]');").ok());
    // The tick has the focus first; "Enter editor" stays out of the cycle until it is ticked.
    ASSERT_TRUE(launcher.wait_for("return document.activeElement.type === 'checkbox';").ok()) << focus().dump();
    for (const char* expected : {"Cancel", "Close", ""}) {
        ASSERT_TRUE(press_keys(launcher, {kTab}).ok());
        EXPECT_EQ(focus()["text"], expected);
        EXPECT_EQ(focus()["inDialog"], true);
    }
    ASSERT_TRUE(press_keys(launcher, {kEscape}).ok());
    ASSERT_TRUE(launcher.wait_for("return !document.querySelector('[role=dialog]');").ok());
    EXPECT_TRUE(launcher.wait_for("return document.activeElement?.dataset?.tab === 'editor';").ok())
        << "focus " << focus().dump();
    EXPECT_EQ(launcher.page("return document.querySelector('[data-view]').dataset.view;").value(), "discover");

    // The theme's thin scroll bar, drawn by the window itself: an 8 px bar whose thumb is
    // white at 6 % (over black, 15) and turns ember at 40 % under the pointer.
    auto rect = launcher.page(
        "const d = document.createElement('div');"
        "d.className = 'scrollbar-ember'; d.id = 'bar-probe';"
        "Object.assign(d.style, {position: 'fixed', left: '400px', top: '200px', width: '200px', height: '150px',"
        "  overflowY: 'scroll', background: '#000', zIndex: 100});"
        "const tall = document.createElement('div'); tall.style.height = '1000px'; d.appendChild(tall);"
        "document.body.appendChild(d);"
        "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => {"
        "  const b = d.getBoundingClientRect();"
        "  r({x: b.left, y: b.top, w: b.width, h: b.height, client: d.clientWidth});"
        "})));");
    ASSERT_TRUE(rect.ok()) << rect.error();
    EXPECT_EQ((*rect)["w"].get<int>() - (*rect)["client"].get<int>(), 8) << "the bar is 8 px wide";
    XWindowProbe x(launcher.display());
    ASSERT_NE(x.display, nullptr);
    const auto window = x.top_level();
    const int right = window.x + (*rect)["x"].get<int>() + (*rect)["w"].get<int>();
    const int top = window.y + (*rect)["y"].get<int>();
    auto thumb_at = [&] { return grab(x.display, right - 4, top + 8, 1, 1); };
    auto content_at = [&] { return grab(x.display, right - 12, top + 8, 1, 1); };
    // The window shows the probe once the black left of the bar reaches the screen.
    ASSERT_TRUE(eventually([&] { auto p = content_at(); return !p.empty() && p[0].r == 0 && p[0].g == 0 && p[0].b == 0; },
                           std::chrono::seconds(10)))
        << "the probe never showed";
    const Rgb idle = thumb_at()[0];
    std::string row;
    for (const Rgb& p : grab(x.display, right - 16, top + 8, 16, 1)) row += std::to_string(p.r) + " ";
    EXPECT_NEAR(idle.r, 15, 4) << row;
    EXPECT_NEAR(idle.g, 15, 4) << row;
    EXPECT_NEAR(idle.b, 15, 4) << row;
    x.move_to(right - 4, top + 8);
    ASSERT_TRUE(eventually([&] { return thumb_at()[0].r > 60; }, std::chrono::seconds(10))) << "no hover colour";
    const Rgb hover = thumb_at()[0];
    // #ff6b00 at 40 % over black.
    EXPECT_NEAR(hover.r, 102, 6);
    EXPECT_NEAR(hover.g, 43, 6);
    EXPECT_NEAR(hover.b, 0, 6);
}

TEST(EndToEndFrame, at_the_smallest_window_size_every_tab_is_on_screen) {
    Sandbox sandbox;
    auto started = Launcher::start(sandbox);
    ASSERT_TRUE(started.ok()) << started.error();
    Launcher& launcher = **started;
    ASSERT_NO_FATAL_FAILURE(pass_the_sign_in_screen(launcher, false));
    auto resized = launcher.driver().command("POST", "/window/rect", {{"width", 1100}, {"height", 720}});
    ASSERT_TRUE(resized.ok()) << resized.error();
    ASSERT_TRUE(launcher.wait_for("return window.innerWidth === 1100 && window.innerHeight === 720;").ok())
        << launcher.page("return [window.innerWidth, window.innerHeight];").value().dump();
    auto tabs = launcher.page(
        "const list = document.querySelector('[data-testid=tab-list]');"
        "return {tabs: [...document.querySelectorAll('[data-tab]')].map(b => {"
        "          const r = b.getBoundingClientRect();"
        "          return r.top >= 0 && r.bottom <= window.innerHeight ? '' : b.dataset.tab; }).filter(Boolean),"
        "        scrolls: list.scrollHeight > list.clientHeight,"
        "        card: document.querySelector('[data-testid=active-server]').getBoundingClientRect().bottom <= window.innerHeight};");
    ASSERT_TRUE(tabs.ok()) << tabs.error();
    EXPECT_EQ((*tabs)["tabs"], Json::array()) << "tabs cut off";
    EXPECT_EQ((*tabs)["scrolls"], false);
    EXPECT_EQ((*tabs)["card"], true);
    (void)launcher.page(kSettle);
    auto shot = launcher.screenshot("frame-1100x720");
    EXPECT_TRUE(shot.ok()) << shot.error();
}

}  // namespace
}  // namespace tw::e2e
