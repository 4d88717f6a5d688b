// Shared pieces of the editor tests: a fresh folder that is also the launcher's data home,
// so the instances root is <folder>/Tarnwick Launcher/instances, and small file helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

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

class EditorSandbox {
public:
    EditorSandbox() {
        if (const char* old = std::getenv("XDG_DATA_HOME")) m_old_xdg = old;
        ::setenv("XDG_DATA_HOME", root().c_str(), 1);
    }
    ~EditorSandbox() {
        if (m_old_xdg)
            ::setenv("XDG_DATA_HOME", m_old_xdg->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    EditorSandbox(const EditorSandbox&) = delete;
    EditorSandbox& operator=(const EditorSandbox&) = delete;

    fs::path root() const { return fs::canonical(m_dir.path()); }
    fs::path instances() const { return root() / "Tarnwick Launcher" / "instances"; }

    // A new instance folder (created with the root).
    fs::path instance(const std::string& name) const {
        const fs::path dir = instances() / name;
        fs::create_directories(dir);
        return dir;
    }

private:
    TempDir m_dir;
    std::optional<std::string> m_old_xdg;
};

// The editor's index of an instance, parsed (null when missing or not JSON).
inline nlohmann::json editor_index(const fs::path& instance) {
    const fs::path file = instance / ".tarnwick" / "modrinth.index.json";
    if (!fs::exists(file)) return nullptr;
    return nlohmann::json::parse(slurp(file), nullptr, false);
}

}  // namespace tw::test
