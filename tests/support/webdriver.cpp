/*
 * Starts a WebKitWebDriver process and speaks the WebDriver protocol to it over loopback HTTP, one
 * short-lived client per request. Starting picks a port, spawns the driver, polls it until it
 * answers and then opens the session that the other calls need. The remaining calls all go through
 * one request function, which turns transport errors, bad JSON and non-200 replies into failed
 * results. The process id, port and session id are the only state kept between calls, and the
 * destructor uses them to undo what was started.
 */
#include "support/webdriver.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tw::test {

namespace {

using Json = nlohmann::json;

// Binds to port 0, so the kernel picks an unused port, and reads the choice back with getsockname.
// The socket is closed before returning, so the port is only a candidate: another process can take
// it before the driver binds it, which is why the caller retries.
Result<int> free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return fail(std::string("bind: ") + std::strerror(errno));
    }
    int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Whether the socket listening on 127.0.0.1:port belongs to process `pid`. Two drivers started
// at once can be handed the same free port; the one that loses the bind exits, and its test
// must not go on talking to the other test's driver.
bool listens_on(pid_t pid, int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    if (!table) return true;  // no way to tell: trust the answer to /status as before
    std::string line;
    std::string inode;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, node;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
        // State 0A is LISTEN. Accepted connections share the local address and port but have other
        // states and inodes, so they must not match.
        if (address == local && state == "0A") inode = node;
    }
    if (inode.empty()) return false;
    const std::string wanted = "socket:[" + inode + "]";
    std::error_code error;
    // If the process is gone or its descriptors cannot be listed, the error code overload yields
    // an empty range and the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code link_error;
        if (std::filesystem::read_symlink(entry.path(), link_error).string() == wanted) return true;
    }
    return false;
}

// posix_spawn takes a complete environment, so the current one is copied and the extras laid over
// it. The map keeps one entry per name: HOME=/a with an extra HOME=/b yields only HOME=/b.
// Splitting at the first '=' keeps later ones in the value.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : extra) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

// Each character adds six bits, and `bits` is the number of bits left over below the next whole
// byte, negative while that byte is incomplete. For "TWFu" it goes -2, 4 (emit M, back to -4), 2
// (emit a, back to -6), 0 (emit n, back to -8). Old high bits may overflow out of `value`, since
// only the low twelve are ever read.
std::string base64_decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = -8;
    for (char c : text) {
        auto at = alphabet.find(c);
        if (at == std::string::npos) continue;  // padding and line breaks
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

}  // namespace

Result<std::unique_ptr<WebDriver>> WebDriver::start(const WebDriverOptions& options) {
    std::unique_ptr<WebDriver> driver(new WebDriver());
    auto env_text = merged_environment(options.env);
    // These pointers refer into env_text, which must stay alive and unchanged until the last
    // spawn.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // One deadline covers all attempts, not each one.
    auto deadline = std::chrono::steady_clock::now() + options.start_limit;
    for (bool up = false; !up;) {
        TW_TRY(port, free_loopback_port());
        driver->m_port = port;
        std::vector<std::string> argv_text = {options.driver, "--host=127.0.0.1", "--port=" + std::to_string(port)};
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn returns the error number itself instead of setting errno.
        if (int rc = posix_spawn(&pid, options.driver.c_str(), nullptr, nullptr, argv.data(), envp.data()); rc != 0)
            return fail("start " + options.driver + ": " + std::strerror(rc));
        // Stored before polling, so that a failed return below lets the destructor stop and reap
        // the process.
        driver->m_driver_pid = pid;
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {  // lost the port to another driver: try another
                // The process is already reaped, and its id may be reused, so the destructor must
                // not signal it.
                driver->m_driver_pid = -1;
                break;
            }
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(1);
            if (auto res = client.Get("/status"); res && res->status == 200 && listens_on(pid, port)) {
                up = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) return fail("WebKitWebDriver did not come up");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A driver that exits at once each time never reaches the deadline check in the inner
        // loop, so this one ends the retries.
        if (!up && std::chrono::steady_clock::now() > deadline) return fail("WebKitWebDriver did not come up");
    }

    Json browser{{"binary", options.binary}, {"args", options.args}};
    Json capabilities{{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", browser}}}}}};
    // Uses request, not command, because there is no session id to put in the path yet.
    TW_TRY(created, driver->request("POST", "/session", capabilities));
    if (!created.contains("sessionId") || !created["sessionId"].is_string())
        return fail("new session answered without an id: " + created.dump());
    driver->m_session = created["sessionId"].get<std::string>();
    return driver;
}

// The session is deleted first, while the driver is still there to answer, and a failure is
// dropped because a destructor cannot report it. An empty id or a pid of -1 marks a step that
// start never reached. The final waitpid blocks until the driver has exited.
WebDriver::~WebDriver() {
    if (!m_session.empty()) (void)request("DELETE", "/session/" + m_session, Json::object());
    if (m_driver_pid > 0) {
        ::kill(m_driver_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_driver_pid, &status, 0);
    }
}

Result<Json> WebDriver::request(const std::string& method, const std::string& path, const Json& body) {
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(120);
    client.set_write_timeout(30);
    httplib::Result res = method == "GET"      ? client.Get(path)
                          : method == "DELETE" ? client.Delete(path)
                                               : client.Post(path, body.dump(), "application/json");
    if (!res) return fail(method + " " + path + ": " + httplib::to_string(res.error()));
    // With exceptions turned off, a parse failure comes back as a discarded value.
    auto reply = Json::parse(res->body, nullptr, false);
    if (reply.is_discarded()) return fail(method + " " + path + ": reply is not JSON: " + res->body);
    Json value = reply.contains("value") ? reply["value"] : Json(nullptr);
    if (res->status != 200) {
        std::string message = value.is_object() ? value.value("error", "") + ": " + value.value("message", "") : res->body;
        return fail(method + " " + path + ": " + message);
    }
    return value;
}

Result<Json> WebDriver::command(const std::string& method, const std::string& path, const Json& body) {
    return request(method, "/session/" + m_session + path, body);
}

Result<Json> WebDriver::execute(const std::string& script, const Json& args) {
    return command("POST", "/execute/sync", Json{{"script", script}, {"args", args}});
}

// A failing script does not end the wait; it is retried like any other answer, and the last answer
// or error goes into the failure text. Only JSON true counts, not 1 or "true". The script runs at
// least once, and the limit is checked only between runs, so one slow run can overshoot it.
Status WebDriver::wait_for(const std::string& script, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string last;
    for (;;) {
        auto value = execute(script);
        if (value.ok() && value.value() == true) return ok_status();
        last = value.ok() ? value.value().dump() : value.error();
        if (std::chrono::steady_clock::now() > deadline) return fail("waited in vain for: " + script + " (" + last + ")");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Both outcomes of the promise are wrapped in an object, so a rejection arrives as the page's own
// error text and not as a WebDriver script error. A success without a value becomes null.
Result<Json> WebDriver::invoke(const std::string& command_name, const Json& args) {
    TW_TRY(envelope, execute("return window.__TARNWICK__.invoke(arguments[0], arguments[1])"
                             ".then(v => ({ok: true, value: v}), e => ({ok: false, error: String(e)}));",
                             Json::array({command_name, args})));
    if (!envelope.is_object()) return fail("invoke answered " + envelope.dump());
    if (envelope.value("ok", false)) return envelope.contains("value") ? envelope["value"] : Json(nullptr);
    return fail(envelope.value("error", std::string("unknown error")));
}

Result<std::string> WebDriver::screenshot_png() {
    TW_TRY(value, command("GET", "/screenshot"));
    if (!value.is_string()) return fail("screenshot answered " + value.dump().substr(0, 200));
    return base64_decode(value.get<std::string>());
}

}  // namespace tw::test
