// Drives the real tarnwick_launcher through WebKitWebDriver (W3C WebDriver over loopback
// HTTP): start the driver and a session on the executable, run script in its page, take
// screenshots. End-to-end tests of every issue stand on it:
//
//     auto driver = WebDriver::start({.binary = TW_BINARY_DIR "/tarnwick_launcher",
//                                     .env = {{"XDG_DATA_HOME", home}}});
//     ASSERT_TRUE(driver.ok()) << driver.error();
//     auto name = (*driver)->invoke("app:name", {});      // window.__TARNWICK__.invoke
//     auto png = (*driver)->screenshot_png();
//
// The executable must be a test build (TARNWICK_AUTOMATION=ON), which allows automation.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "platform/core/result.h"

namespace tw::test {

struct WebDriverOptions {
    std::string binary;                       // the browser: the launcher executable
    std::vector<std::string> args;            // its arguments (the launcher takes none)
    std::map<std::string, std::string> env;   // added to this process's environment
    std::string driver = "/usr/bin/WebKitWebDriver";
    std::chrono::seconds start_limit{60};     // for the driver and the session to come up
};

class WebDriver {
public:
    // Starts the driver on a free loopback port and opens a session (which starts the binary).
    static Result<std::unique_ptr<WebDriver>> start(const WebDriverOptions& options);
    // Ends the session (the launcher's window closes) and stops the driver.
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    // Any W3C command under the session, e.g. ("GET", "/url"); answers the reply's "value".
    Result<nlohmann::json> command(const std::string& method, const std::string& path,
                                   const nlohmann::json& body = nlohmann::json::object());
    // Runs a function body in the page (awaits a returned promise) and answers its value.
    Result<nlohmann::json> execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
    // Waits until `script` (a function body) returns true.
    Status wait_for(const std::string& script, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // window.__TARNWICK__.invoke(command, args) in the page: the reply, or the error text.
    Result<nlohmann::json> invoke(const std::string& command, const nlohmann::json& args);
    // The window's screenshot as PNG bytes.
    Result<std::string> screenshot_png();

    int port() const { return m_port; }
    // The driver process; the browser it started is its child.
    pid_t driver_pid() const { return m_driver_pid; }
    const std::string& session_id() const { return m_session; }

private:
    WebDriver() = default;
    Result<nlohmann::json> request(const std::string& method, const std::string& path, const nlohmann::json& body);

    pid_t m_driver_pid = -1;
    int m_port = 0;
    std::string m_session;
};

}  // namespace tw::test
