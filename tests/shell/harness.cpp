/*
 * Runs the real shell inside a test: it supplies compressed page assets and a throwaway home,
 * starts the application, and calls the test body once the page has loaded. The body runs on the
 * main loop's own thread, so whatever waits in it has to turn that loop itself through spin_until.
 * page_call builds on this: it starts a script in the page, spins until the answer arrives, and
 * unpacks it from JSON. The home must be set up before the shell starts, since it works through
 * environment variables.
 */
#include "harness.h"

#include <chrono>
#include <cstdlib>
#include <random>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "platform/shell/host.h"

namespace tw::shell::testing {

namespace fs = std::filesystem;

namespace {

std::string brotli(const std::string& text) {
    // The bound is 0 when the library cannot give one for this length; the buffer then gets the
    // text's size plus 1024 bytes.
    size_t size = BrotliEncoderMaxCompressedSize(text.size());
    if (size == 0) size = text.size() + 1024;
    std::string out(size, '\0');
    // size goes in as the buffer's capacity and comes back as the number of bytes written, which
    // the resize below relies on.
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                               reinterpret_cast<const uint8_t*>(text.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

}  // namespace

TestAssets::TestAssets(std::vector<TestFile> files) : m_files(std::move(files)) {
    // All compressed texts are in place before the first entry refers to one, and the table comes
    // last because it takes a pointer to the finished entries and their count.
    m_compressed.reserve(m_files.size());
    for (const auto& file : m_files) m_compressed.push_back(brotli(file.content));
    for (size_t i = 0; i < m_files.size(); ++i)
        m_entries.push_back({m_files[i].path, m_files[i].mime, m_compressed[i]});
    m_table = std::make_unique<app::AssetTable>(m_entries.data(), m_entries.size(), "'sha256-test'");
}

// Other tests depend on details here: index.html comes first and has a title tag, the bar is 40px
// high so that a press at y = 20 hits it, the close button lies inside it, and the module sets
// moduleRan.
std::vector<TestFile> default_test_files() {
    return {
        {"/index.html", "text/html",
         "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Tarnwick Launcher</title>"
         "<script type=\"module\" crossorigin src=\"/assets/index-test.js\"></script></head>"
         "<body><div id=\"bar\" class=\"app-drag\" style=\"height:40px\">bar "
         "<button id=\"close\" class=\"app-no-drag\">x</button></div><div id=\"root\"></div></body></html>"},
        {"/assets/index-test.js", "text/javascript",
         "window.moduleRan = true; window.bridgeAtStart = typeof window.__TARNWICK__;"},
        {"/logo-full.svg", "image/svg+xml",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><rect width=\"10\" height=\"10\"/></svg>"},
    };
}

TempHome::TempHome() {
    std::random_device rd;
    m_path = fs::temp_directory_path() / ("tw-shell-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(m_path / "data");
    // The final 1 overwrites a value that is already set, so the user's real home is not used.
    setenv("HOME", m_path.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_path / "data").c_str(), 1);
}

TempHome::~TempHome() {
    std::error_code ec;
    // The error_code form reports failure without throwing, which a destructor must not do.
    fs::remove_all(m_path, ec);
}

Result<int> run_shell(const app::AppContext& context, RunOptions options, const std::function<void()>& body) {
    // Replaces any on_loaded hook the caller set. A failed ASSERT returns from body only, so quit
    // still runs and the application ends.
    options.on_loaded = [body] {
        body();
        quit();
    };
    return run_application(context, std::move(options));
}

// Returns false once the guard time has passed. done may be asked twice in one turn, so it has to
// bear repeated calls.
bool spin_until(const std::function<bool()>& done, int guard_seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE keeps the iteration from blocking when no event is pending, so the deadline is
        // still checked.
        g_main_context_iteration(nullptr, FALSE);
        if (!done()) g_usleep(1000);
    }
    return true;
}

void spin_for(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The guard is longer than the wait itself: 500 ms gives 500 / 1000 + 2 = 2 seconds.
    spin_until([&] { return std::chrono::steady_clock::now() >= until; }, milliseconds / 1000 + 2);
}

PageResult page_call(const std::string& body) {
    // The body becomes an async function, so it can await and return. undefined turns into null,
    // as JSON would otherwise drop the key. Anything thrown comes back as text with its typeof, so
    // a plain string can be told from an Error object.
    std::string wrapped =
        "try { const value = await (async () => {\n" + body +
        "\n})(); return JSON.stringify({ ok: true, value: value === undefined ? null : value }); }"
        " catch (e) { return JSON.stringify({ ok: false, error: typeof e === 'string' ? e : String(e && e.message || e),"
        " type: typeof e }); }";
    struct State {
        bool done = false;
        std::string text;
        std::string failure;
    } state;
    WebKitWebView* view = host::main_view();
    if (!view) return PageResult{false, nullptr, "no web view", ""};
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // The wrapper catches what the body throws, so an error here comes from the evaluation
            // itself, such as a syntax error in the body.
            if (error) {
                state->failure = error->message;
                g_error_free(error);
            } else if (value) {
                gchar* text = jsc_value_to_string(value);
                state->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            state->done = true;
        },
        &state);
    if (!spin_until([&] { return state.done; })) return PageResult{false, nullptr, "page call timed out", ""};
    if (!state.failure.empty()) return PageResult{false, nullptr, state.failure, "evaluation"};
    // With exceptions off, bad text gives a discarded value, which is reported as a failed result.
    auto parsed = nlohmann::json::parse(state.text, nullptr, false);
    if (parsed.is_discarded()) return PageResult{false, nullptr, "unparsable page result: " + state.text, ""};
    PageResult out;
    out.ok = parsed.value("ok", false);
    if (out.ok)
        out.value = parsed["value"];
    else {
        out.error = parsed.value("error", "");
        out.error_type = parsed.value("type", "");
    }
    return out;
}

}  // namespace tw::shell::testing
