// Helpers shared by the loader layer tests: the progress events a sink recorded, and the
// Resolved that a vanilla installation would hand to a layer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "mc_install/resolved.h"
#include "platform/events/event_sink.h"

namespace tw::test {

struct Ev {
    std::string phase;
    std::uint64_t current;
    std::uint64_t total;
    std::string detail;
    bool operator==(const Ev&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Ev& e) {
    return out << "(" << e.phase << ", " << e.current << ", " << e.total << ", " << e.detail << ")";
}

// The "launch:install" events of `session`, checking their shape on the way.
inline std::vector<Ev> progress_of(const RecordingEventSink& sink, const std::string& session) {
    std::vector<Ev> out;
    for (const auto& event : sink.events()) {
        if (event.name != "launch:install")
            continue;
        EXPECT_EQ(event.payload["sessionId"], session);
        out.push_back({event.payload["phase"], event.payload["current"], event.payload["total"],
                       event.payload["detail"]});
    }
    return out;
}

// The payloads of the "launch:line" events, compact.
inline std::vector<std::string> console_of(const RecordingEventSink& sink) {
    std::vector<std::string> out;
    for (const auto& event : sink.events()) {
        if (event.name == "launch:line")
            out.push_back(event.payload.dump());
    }
    return out;
}

// What ensure_vanilla would have returned for version 1.0 in `cache`.
inline mc_install::Resolved vanilla_resolved(const std::filesystem::path& cache) {
    mc_install::Resolved r;
    r.version.id = "1.0";
    r.version.main_class = "net.minecraft.client.Main";
    r.client_jar = cache / "versions/1.0/1.0.jar";
    r.classpath = {cache / "libraries/com/example/plain/1.0/plain-1.0.jar", r.client_jar};
    r.native_jars = {cache / "libraries/natives.jar"};
    r.natives_dir = cache / "versions/1.0/natives";
    r.assets_dir = cache / "assets";
    r.asset_index_id = "legacy";
    r.extra_jvm_args = {"-Dvanilla=1"};
    r.extra_game_args = {"--vanilla"};
    return r;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tw::test
