// The network services the editor's commands reach, gathered so tests can point them at
// loopback fixture servers.
#pragma once

#include <chrono>
#include <string>

namespace tw::editor {

struct Services {
    std::string modrinth_api{};  // mod platform API version 2, ends in "/v2"
    std::string fabric_meta{};   // Fabric metadata API version 2
    std::string quilt_meta{};    // Quilt metadata API version 3
    std::chrono::milliseconds timeout{60000};  // each whole request
};

// The bases of this build (endpoints), 60 s.
Services default_services();

}  // namespace tw::editor
