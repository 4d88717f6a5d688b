// The "launch:install" event: what an installation is doing, keyed by the launch's session
// id. Informational only; a lost event never stops an installation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/events/event_sink.h"

namespace tw::mc_install {

inline constexpr std::string_view kInstallEvent = "launch:install";

struct McInstallProgress {
    std::string session_id;
    std::string phase;  // "manifest", "client", "libraries", "assets" or "modloader"
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string detail;

    bool operator==(const McInstallProgress&) const = default;
};

// {"sessionId","phase","current","total","detail"} in that order; texts that are not valid
// UTF-8 (names from downloaded documents) are written with U+FFFD in place of bad bytes.
nlohmann::ordered_json to_json(const McInstallProgress& progress);

// Builds the payload and emits it as "launch:install" to every window. Never fails.
void emit_progress(EventSink& sink, std::string_view session_id, std::string_view phase,
                   std::uint64_t current, std::uint64_t total, std::string_view detail) noexcept;

}  // namespace tw::mc_install
