#include "install/install.h"
#include "lib/dispatcher/wiring.h"

namespace tw::dispatcher {

void wire_install(Bodies& b) {
    b.install_modpack = [](const std::string& slug, const std::string& job_id,
                           EventSink& events) -> Reply {
        auto report = install::install_modpack(install::default_install_context(), events, slug, job_id);
        if (!report.ok()) return fail(report.error());
        return install::to_json(*report);
    };
    b.cancel_install = [](const std::string& job_id, EventSink&) -> Reply {
        install::cancel_install(job_id);
        return nlohmann::ordered_json(nullptr);
    };
}

}  // namespace tw::dispatcher
