#include "launch/install_steps.h"

#include "mc_install/vanilla.h"

namespace tw::launch {

InstallSteps default_install_steps() {
    InstallSteps steps;
    steps.ensure_vanilla = [](EventSink& events, std::string_view session_id, std::string_view version) {
        return mc_install::ensure_vanilla(events, session_id, version);
    };
    // The loader layers join here as they land; until then a pack naming one fails with a
    // clear text at its layering step.
    return steps;
}

}  // namespace tw::launch
