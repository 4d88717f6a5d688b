/*
 * Binds each installation step of the record to the function that does the work. The launch runs
 * ensure_vanilla first and passes its result to at most one loader step, which gives back the
 * version to start.
 */
#include "launch/install_steps.h"

#include "fabric/layer.h"
#include "forge/layer.h"
#include "mc_install/vanilla.h"
#include "neoforge/neoforge.h"
#include "quilt/quilt.h"

namespace tw::launch {

InstallSteps default_install_steps() {
    InstallSteps steps;
    // The lambdas capture nothing, so the record can be copied and its steps called repeatedly
    // without shared state between launches.
    steps.ensure_vanilla = [](EventSink& events, std::string_view session_id, std::string_view version) {
        return mc_install::ensure_vanilla(events, session_id, version);
    };
    steps.ensure_fabric = [](EventSink& events, std::string_view session_id, std::string_view game_version,
                             std::string_view loader_version, mc_install::Resolved resolved) {
        // The installed version is handed over by move: the layer owns it from here and the caller
        // continues with the returned one.
        return fabric::ensure_fabric(events, session_id, game_version, loader_version, std::move(resolved));
    };
    steps.ensure_quilt = [](EventSink& events, std::string_view session_id, std::string_view game_version,
                            std::string_view loader_version, mc_install::Resolved resolved) {
        return quilt::ensure_quilt(events, session_id, game_version, loader_version, std::move(resolved));
    };
    steps.ensure_forge = [](EventSink& events, std::string_view session_id, std::string_view game_version,
                            std::string_view forge_version, std::string_view java, mc_install::Resolved resolved) {
        return forge::ensure_forge(events, session_id, game_version, forge_version, java, std::move(resolved));
    };
    // Unlike the Forge step, this one takes no game version, only the NeoForge version.
    steps.ensure_neoforge = [](EventSink& events, std::string_view session_id, std::string_view neoforge_version,
                               std::string_view java, mc_install::Resolved resolved) {
        return neoforge::ensure_neoforge(events, session_id, neoforge_version, java, std::move(resolved));
    };
    return steps;
}

}  // namespace tw::launch
