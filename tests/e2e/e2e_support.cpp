/*
 * Brings up a launcher for one test, drives its page and takes everything down again. A Sandbox
 * comes first, since Launcher::start writes its endpoint file there and points the launcher's
 * directories into it. Starting then runs display, environment, driver session, process list and
 * page check in that order, each resting on the one before. Element lookups and clicks go through
 * the driver session, while the free functions build scripts and expressions for it or do plain
 * file reading and polling. Teardown runs the other way: session, processes, display, and the
 * folder last if the Sandbox was declared before the launcher.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/endpoints/endpoints.h"

// POSIX leaves this declaration to the program. Xvfb is spawned with it, so it gets the test's own
// environment.
extern char** environ;

namespace tw::e2e {

namespace {

// Port 9 (discard) on loopback: nothing listens, so a request is refused at once.
constexpr const char* kClosedBase = "http://127.0.0.1:9";

// Inside single quotes the shell takes every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The processes whose environment holds exactly this entry (the driver passes the test's
// environment on to the launcher; the entry names the test's own folder).
std::vector<pid_t> processes_with_environment_entry(const std::string& entry) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        // Process folders have names made of digits only; skipping the others also keeps std::stol
        // from throwing on a name such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == ::getpid()) continue;
        // A process that ended meanwhile, or whose environment may not be read, yields an empty
        // string, so the loop below does not run for it.
        const std::string environment = slurp(proc.path() / "environ");
        // Entries are separated by NUL bytes. For "A=1\0BC=2\0" the walk compares bytes 0 to 3,
        // then 4 to 8, and stops at 9, the size.
        for (std::size_t from = 0; from < environment.size();) {
            std::size_t end = environment.find('\0', from);
            if (end == std::string::npos) end = environment.size();
            // The whole entry has to be equal, so a longer value that merely begins with the same
            // path does not match.
            if (environment.compare(from, end - from, entry) == 0) {
                out.push_back(pid);
                break;
            }
            from = end + 1;
        }
    }
    return out;
}

bool process_gone(pid_t pid) {
    // A process that has ended but is not yet reaped by its parent counts as gone.
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const auto close = stat.rfind(')');
    // The command name stands in parentheses and may itself contain some, hence the search for the
    // last one. The state letter comes two characters later: in "7 (sh) Z 1" the bracket is at 5
    // and the Z at 7.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

Sandbox::Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "tw-e2e-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
    // string; afterwards it holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    // With symbolic links resolved, paths built from the root have one spelling, which matters
    // where tests compare them as text with the launcher's replies.
    m_root = fs::canonical(pattern);
    fs::create_directories(home());
    fs::create_directories(data());
}

Sandbox::~Sandbox() {
    // The error_code overload does not throw on a failed removal, as a destructor must not.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

PrivateDisplay::PrivateDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // The child inherits the pipe's write end under the same number, so Xvfb can be told it as
    // text.
    const std::string fd_text = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1600x1000x24",
                          "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    // The parent's write end is closed next. Otherwise the read below would never see end of file
    // if Xvfb exits without writing a number, and the test would hang.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling
        // some other process.
        m_pid = -1;
        ::close(fds[0]);
        return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // "97" and a newline give ":97". With nothing read the name stays empty and ok() is false, yet
    // the destructor still ends the server because m_pid is set.
    if (!number.empty()) m_name = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

Result<std::unique_ptr<Launcher>> Launcher::start(const Sandbox& sandbox, const LaunchSettings& settings) {
    std::unique_ptr<Launcher> launcher(new Launcher());
    if (!launcher->m_display.ok()) return fail("no private X server (is Xvfb installed?)");

    Json endpoints = Json::object();
    // Every known key is closed first and the test's own bases are laid over that, so a key a test
    // forgets is refused rather than reaching a real service.
    for (endpoints::Key key : endpoints::kAllKeys) endpoints[std::string(endpoints::key_name(key))] = kClosedBase;
    for (const auto& [key, base] : settings.endpoints) endpoints[key] = base;
    const fs::path endpoints_file = sandbox.root() / "endpoints.json";
    write_file(endpoints_file, endpoints.dump(2));

    std::map<std::string, std::string> env = {
        {"HOME", sandbox.home().string()},
        {"XDG_DATA_HOME", sandbox.data().string()},
        {"XDG_CONFIG_HOME", (sandbox.root() / "config").string()},
        {"XDG_CACHE_HOME", (sandbox.root() / "cache").string()},
        {"XDG_STATE_HOME", (sandbox.root() / "state").string()},
        {"DISPLAY", launcher->m_display.name()},
        {"GDK_BACKEND", "x11"},
        {"NO_AT_BRIDGE", "1"},
        {"PATH", "/usr/bin:/bin"},
        {"TARNWICK_TEST_ENDPOINTS", endpoints_file.string()},
    };
    // Applied last, so a test can replace the defaults above as well as add to them.
    for (const auto& [k, v] : settings.env) env[k] = v;

    const std::string launcher_path = settings.binary ? settings.binary->string() : std::string(TW_LAUNCHER);
    std::string binary = launcher_path;
    if (settings.exit_status_file) {
        // The script must read $? right after the launcher, before another command overwrites it.
        // It writes to a ".part" file and renames it, so a test polling for the status file never
        // finds it present but still empty.
        const fs::path status = *settings.exit_status_file;
        const fs::path script = sandbox.root() / "run-launcher.sh";
        write_file(script, "#!/bin/sh\n" + shell_quote(launcher_path) + " \"$@\"\necho $? > " +
                               shell_quote(status.string() + ".part") + "\nmv " +
                               shell_quote(status.string() + ".part") + " " + shell_quote(status.string()) + "\n");
        ::chmod(script.c_str(), 0755);
        binary = script.string();
    }

    if (settings.on_display) settings.on_display(launcher->m_display.name());
    TW_TRY(driver, test::WebDriver::start({.binary = binary, .args = {}, .env = env}));
    launcher->m_driver = std::move(driver);
    // Collected once the session is up, as the launcher has to be running to be found, and before
    // the page check, so the destructor knows the processes even when that check fails.
    launcher->m_launcher_pids = processes_with_environment_entry("TARNWICK_TEST_ENDPOINTS=" + endpoints_file.string());
    TW_CHECK(launcher->wait_for("return document.readyState === 'complete' && !!window.__TARNWICK__;"));
    return launcher;
}

// The session goes first, as that is what makes the launcher end. The display is a member and
// outlives this body, so the launcher keeps its X server while closing. If start gave up before
// there was a driver, the pid list is empty, all_of holds at once and nothing is waited for.
Launcher::~Launcher() {
    m_driver.reset();
    if (!eventually([&] { return std::all_of(m_launcher_pids.begin(), m_launcher_pids.end(), process_gone); },
                    std::chrono::seconds(30))) {
        // A failure recorded here marks the test as failed without leaving the destructor; the
        // processes still alive are then killed.
        ADD_FAILURE() << "the launcher did not end with its session";
        for (pid_t pid : m_launcher_pids)
            if (!process_gone(pid)) ::kill(pid, SIGKILL);
    }
}

Result<Json> Launcher::invoke(const std::string& command, const Json& args) { return m_driver->invoke(command, args); }

Result<Json> Launcher::page(const std::string& script, const Json& args) { return m_driver->execute(script, args); }

Status Launcher::wait_for(const std::string& script, std::chrono::milliseconds limit) {
    return m_driver->wait_for(script, limit);
}

// How W3C WebDriver names an element reference in JSON.
const std::string kElementKey = "element-6066-11e4-a52e-4f735466cecf";

Result<std::string> Launcher::find_xpath(const std::string& xpath) {
    TW_TRY(found, m_driver->command("POST", "/element", Json{{"using", "xpath"}, {"value", xpath}}));
    if (!found.is_object() || !found.contains(kElementKey)) return fail("no element for " + xpath + ": " + found.dump());
    return found[kElementKey].get<std::string>();
}

// The script measures the element once per frame. Three frames in a row with an unchanged box
// count as settled, and any change sets the count back to 0. It gives up after 240 frames or two
// seconds, whichever comes first; only the first call of done decides the promise.
Status Launcher::click_xpath(const std::string& xpath) {
    TW_TRY(id, find_xpath(xpath));
    // The driver clicks at the point where the element was when it looked: an element still
    // moving in (an entrance animation, a badge that loads above it) is missed and whatever
    // slid under that point gets the click. Wait until it has held still for a few frames.
    static const std::string kSettled =
        "const el = arguments[0];"
        "const where = () => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join(); };"
        "return new Promise(done => {"
        "  setTimeout(() => done(false), 2000);"  // frames may not run in a window not shown
        "  let last = where(), still = 0, frames = 0;"
        "  const step = () => {"
        "    const now = where();"
        "    still = now === last ? still + 1 : 0; last = now;"
        "    if (still >= 3 || ++frames > 240) done(still >= 3); else requestAnimationFrame(step);"
        "  };"
        "  requestAnimationFrame(step);"
        "});";
    // One that never settles is still clicked: the click's own error says more.
    (void)m_driver->execute(kSettled, Json::array({Json{{kElementKey, id}}}));
    TW_TRY(clicked, m_driver->command("POST", "/element/" + id + "/click"));
    (void)clicked;
    return ok_status();
}

Result<fs::path> Launcher::screenshot(const std::string& name) {
    TW_TRY(png, m_driver->screenshot_png());
    // Kept in the build tree, not the sandbox, so the picture survives the test. The same name
    // overwrites the earlier one.
    const fs::path dir = fs::path(TW_BINARY_DIR) / "e2e-screenshots";
    fs::create_directories(dir);
    const fs::path file = dir / (name + ".png");
    write_file(file, png);
    return file;
}

// by_text("button", "Play") gives //button[normalize-space(.)="Play"]. The text goes in unescaped,
// so it must not contain a double quote.
std::string by_text(const std::string& tag, const std::string& text) {
    return "//" + tag + "[normalize-space(.)=\"" + text + "\"]";
}

// Dumping both values as JSON makes them quoted and escaped script literals, so quotes or
// backslashes in them are fine. The match is a case-sensitive substring of textContent, which
// includes hidden text.
std::string has_text(const std::string& selector, const std::string& text) {
    return "return [...document.querySelectorAll(" + Json(selector).dump() + ")].some(e => e.textContent.includes(" +
           Json(text).dump() + "));";
}

std::string page_text(Launcher& launcher) {
    auto text = launcher.page("return document.body.innerText;");
    return text.ok() ? text->get<std::string>() : text.error();
}

std::optional<std::uint64_t> meminfo_kib(const std::string& field) {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        // The colon belongs to the match, so "Active" does not pick up "Active(anon):". From
        // "MemTotal:   16384 kB" the stream skips the blanks, reads 16384 and stops at the unit.
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream rest(line.substr(field.size() + 1));
        std::uint64_t value = 0;
        if (rest >> value) return value;
    }
    return std::nullopt;
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping, and each sleep is followed by another test before giving up.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads to end of file instead of asking for the size, because /proc files report a size of zero.
// A file that cannot be opened gives an empty string, which process_gone relies on.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tw::e2e
