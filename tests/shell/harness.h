// Runs the real shell in this process, in a real window under Xvfb, with a test command
// handler and a small embedded interface, and drives the page from the test body.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/appcontext/app_context.h"
#include "platform/shell/shell.h"

namespace tw::shell::testing {

// One file of the test interface, stored Brotli-compressed as the build stores dist/.
struct TestFile {
    std::string path;
    std::string mime;
    std::string content;
};

// An asset table built from plain files (compressed here with libbrotli).
class TestAssets {
public:
    explicit TestAssets(std::vector<TestFile> files);
    const app::AssetTable& table() const { return *m_table; }

private:
    std::vector<TestFile> m_files;
    std::vector<std::string> m_compressed;
    std::vector<app::EmbeddedAsset> m_entries;
    std::unique_ptr<app::AssetTable> m_table;
};

// The default test interface: an entry page with a drag bar, its module script and an
// unreferenced SVG.
std::vector<TestFile> default_test_files();

// What a page call returned: the awaited value, or the rejection turned to text with its type.
struct PageResult {
    bool ok = false;
    nlohmann::json value;
    std::string error;
    std::string error_type;  // typeof of the rejected value ("string" for bridge errors)
};

// A fresh temporary folder that is the user's home and data home while the test runs.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path launcher_data() const { return m_path / "data" / "Tarnwick Launcher"; }

private:
    std::filesystem::path m_path;
};

// Runs the shell until `body` returns (the body runs on the main thread once the entry page
// has loaded; the window closes afterwards). Returns the shell's result.
Result<int> run_shell(const app::AppContext& context, RunOptions options, const std::function<void()>& body);

// Main-thread helpers for use inside the body.
// Runs an async function body in the page and waits for its promise.
PageResult page_call(const std::string& async_function_body);
// Turns the main loop until `done` holds; false when the guard time ran out.
bool spin_until(const std::function<bool()>& done, int guard_seconds = 60);
// Turns the main loop for a while (lets queued work run).
void spin_for(int milliseconds);

}  // namespace tw::shell::testing
