// The installation steps a launch runs before it starts the game, behind one seam: the
// vanilla installation and the four loader layers. The launch calls them through this
// record, so a test (or a build without a loader) can supply its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "mc_install/resolved.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"

namespace tw::launch {

struct InstallSteps {
    // (events, session id, game version) -> the installed version
    std::function<Result<mc_install::Resolved>(EventSink&, std::string_view, std::string_view)> ensure_vanilla;
    // (events, session id, game version, loader version (possibly empty), installed version)
    using ProfileLayer = std::function<Result<mc_install::Resolved>(EventSink&, std::string_view, std::string_view,
                                                                    std::string_view, mc_install::Resolved)>;
    ProfileLayer ensure_fabric;
    ProfileLayer ensure_quilt;
    // (events, session id, game version, Forge version, Java executable, installed version)
    std::function<Result<mc_install::Resolved>(EventSink&, std::string_view, std::string_view, std::string_view,
                                               std::string_view, mc_install::Resolved)>
        ensure_forge;
    // (events, session id, NeoForge version, Java executable, installed version)
    std::function<Result<mc_install::Resolved>(EventSink&, std::string_view, std::string_view, std::string_view,
                                               mc_install::Resolved)>
        ensure_neoforge;
};

// The real steps, each with the launcher's own cache and services. A step left empty in a
// record the caller builds makes the launch fail at that step with "{loader} support is not
// available in this build".
InstallSteps default_install_steps();

}  // namespace tw::launch
