// The real tarnwick_launcher (a test build) in a real WebKitGTK window, driven through
// WebKitWebDriver. Every test gets a fresh folder that is the launcher's home and data home
// (nothing of the real user's is read or written), an X server of its own (the frame tests
// move the real pointer, and ctest may run other window tests at the same time), and an
// endpoint file that points every back-end service at loopback (a closed port unless the
// test serves it), so no test can reach the internet.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "support/webdriver.h"

namespace tw::e2e {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A fresh folder: <root>/home is HOME, <root>/data is XDG_DATA_HOME.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const fs::path& root() const { return m_root; }
    fs::path home() const { return m_root / "home"; }
    fs::path data() const { return m_root / "data"; }
    fs::path launcher_data() const { return data() / "Tarnwick Launcher"; }
    fs::path instances() const { return launcher_data() / "instances"; }

private:
    fs::path m_root;
};

// An Xvfb server started for one test (display number chosen by the server), ended with it.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ok() const { return !m_name.empty(); }
    const std::string& name() const { return m_name; }  // ":N"

private:
    pid_t m_pid = -1;
    std::string m_name;
};

struct LaunchSettings {
    // Service bases by key name ("VERSION_MANIFEST", ...); every other key gets a closed
    // loopback port.
    std::map<std::string, std::string> endpoints{};
    // Extra environment for the launcher.
    std::map<std::string, std::string> env{};
    // Run the launcher through a small script that writes its exit status to this file
    // (the driver, not the test, is the launcher's parent).
    std::optional<fs::path> exit_status_file{};
    // Another executable than the test build's own (an installed package's).
    std::optional<fs::path> binary{};
    // Called with the private display's name (":N") just before the launcher starts, so a
    // test can watch the window from its very first frame.
    std::function<void(const std::string& display)> on_display{};
};

// One running launcher with its display and driver session; ends the session when destroyed.
class Launcher {
public:
    // Starts the launcher and waits until its page has loaded and the bridge is present.
    static Result<std::unique_ptr<Launcher>> start(const Sandbox& sandbox, const LaunchSettings& settings = {});
    // Ends the session and waits until the launcher's processes are gone, so nothing of it
    // outlives the test's folder.
    ~Launcher();

    test::WebDriver& driver() { return *m_driver; }
    const std::string& display() const { return m_display.name(); }

    // window.__TARNWICK__.invoke from the page: the reply, or the rejection as text.
    Result<Json> invoke(const std::string& command, const Json& args = Json::object());
    // Runs an (async) function body in the page.
    Result<Json> page(const std::string& script, const Json& args = Json::array());
    // Waits until the function body returns true.
    Status wait_for(const std::string& script, std::chrono::milliseconds limit = std::chrono::seconds(30));

    // The W3C reference of the first element matching an XPath expression.
    Result<std::string> find_xpath(const std::string& xpath);
    // A WebDriver click (the browser's own input) on the first element matching `xpath`.
    Status click_xpath(const std::string& xpath);

    // Takes a screenshot and stores it as <build>/e2e-screenshots/<name>.png; the file path.
    Result<fs::path> screenshot(const std::string& name);

private:
    Launcher() = default;
    PrivateDisplay m_display;
    std::unique_ptr<test::WebDriver> m_driver;
    std::vector<pid_t> m_launcher_pids;  // the launcher (and its wrapper script), children of the driver
};

// XPath for an element of a tag whose normalised text is exactly `text`.
std::string by_text(const std::string& tag, const std::string& text);

// A script for wait_for: some element matching the CSS selector has `text` in its text.
std::string has_text(const std::string& selector, const std::string& text);

// The page's visible text, or the error that kept it from being read (for failure messages).
std::string page_text(Launcher& launcher);

// /proc/meminfo's value of a field in KiB ("MemTotal", "MemAvailable").
std::optional<std::uint64_t> meminfo_kib(const std::string& field);

// Polls `done` until it holds; false after a generous limit only a hung test reaches.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60));

void write_file(const fs::path& path, std::string_view bytes);
std::string slurp(const fs::path& path);

// Writes an empty `file` when it goes, so a game that waits for that file is let go whatever
// the test's outcome (games outlive the launcher).
class ReleaseFile {
public:
    explicit ReleaseFile(fs::path file) : m_file(std::move(file)) {}
    ~ReleaseFile() { write_file(m_file, ""); }
    ReleaseFile(const ReleaseFile&) = delete;
    ReleaseFile& operator=(const ReleaseFile&) = delete;

private:
    fs::path m_file;
};

}  // namespace tw::e2e
