// Shared pieces of the launch tests: a fresh folder per test with the launcher's data root
// inside it, recorded events filtered by kind, a stand-in installed version, and a bounded
// wait that keeps a broken test from hanging (it asserts no speed).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launch/launch.h"
#include "platform/events/event_sink.h"

namespace tw::test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_script(const fs::path& path, std::string_view body) {
    write_file(path, body);
    ::chmod(path.c_str(), 0755);
}

// Polls until `done` holds; false after a generous limit that only a hung test reaches.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A temporary folder that is also the launcher's data home (XDG_DATA_HOME), so the
// instances root is <folder>/Tarnwick Launcher/instances.
class LaunchSandbox {
public:
    LaunchSandbox() {
        std::string pattern = (fs::temp_directory_path() / "tw-launch-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_root = fs::canonical(pattern);
        if (const char* old = std::getenv("XDG_DATA_HOME")) m_old_xdg = old;
        ::setenv("XDG_DATA_HOME", m_root.c_str(), 1);
        fs::create_directories(instances());
    }
    ~LaunchSandbox() {
        if (m_old_xdg)
            ::setenv("XDG_DATA_HOME", m_old_xdg->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    LaunchSandbox(const LaunchSandbox&) = delete;
    LaunchSandbox& operator=(const LaunchSandbox&) = delete;

    const fs::path& root() const { return m_root; }
    fs::path instances() const { return m_root / "Tarnwick Launcher" / "instances"; }

    // An instance folder with the given pack metadata text (none when empty).
    fs::path instance(const std::string& name, std::string_view pack_meta) const {
        fs::path dir = instances() / name;
        fs::create_directories(dir);
        if (!pack_meta.empty()) write_file(dir / "tarnwick-pack.json", pack_meta);
        return dir;
    }

private:
    fs::path m_root;
    std::optional<std::string> m_old_xdg;
};

// A sink that outlives the test: a game's output readers may still deliver a line after
// the test body has returned, so the sink is never destroyed. It stays listed, so that the
// leak checker sees it still reachable rather than lost.
inline RecordingEventSink& lasting_sink() {
    static std::mutex mutex;
    static auto* kept = new std::vector<RecordingEventSink*>();
    std::lock_guard lock(mutex);
    kept->push_back(new RecordingEventSink());
    return *kept->back();
}

// Recorded events of one kind (launch:line, launch:lifecycle, launch:install).
inline std::vector<nlohmann::ordered_json> payloads(const RecordingEventSink& sink, std::string_view name) {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& event : sink.events())
        if (event.name == name) out.push_back(event.payload);
    return out;
}

// The `line` texts of launch:line events of one kind, in order.
inline std::vector<std::string> lines_of(const RecordingEventSink& sink, std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& payload : payloads(sink, launch::kLineEvent))
        if (payload["kind"] == kind) out.push_back(payload["line"].get<std::string>());
    return out;
}

// Waits for the session's final lifecycle event and returns it (null when none came).
inline nlohmann::ordered_json final_lifecycle(const RecordingEventSink& sink, std::string_view session_id) {
    nlohmann::ordered_json found;
    eventually([&] {
        for (const auto& payload : payloads(sink, launch::kLifecycleEvent))
            if (payload["sessionId"] == session_id && payload["status"] != "started") {
                found = payload;
                return true;
            }
        return false;
    });
    return found;
}

// An installed version as ensure_vanilla would give it, under `cache`: a modern version
// whose JVM arguments carry the library path and class path, two libraries and the client.
inline mc_install::Resolved stand_in_resolved(const fs::path& cache) {
    mc_install::Resolved r;
    r.version.id = "1.20.1";
    r.version.main_class = "net.minecraft.client.main.Main";
    r.version.type = "release";
    r.version.assets = "5";
    r.client_jar = cache / "versions" / "1.20.1" / "1.20.1.jar";
    r.classpath = {cache / "libraries" / "a" / "a.jar", cache / "libraries" / "b" / "b.jar", r.client_jar};
    r.natives_dir = cache / "versions" / "1.20.1" / "natives";
    r.assets_dir = cache / "assets";
    r.asset_index_id = "5";
    return r;
}

}  // namespace tw::test
