/*
 * Wires the install commands into the bodies. An install registers itself as a running job under
 * its id, and cancelling or awaiting reaches it by that id alone.
 */
#include "install/install.h"
#include "install/jobs.h"
#include "lib/dispatcher/wiring.h"

namespace tw::dispatcher {

void wire_install(Bodies& b) {
    b.install_modpack = [](const std::string& slug, const std::string& job_id,
                           EventSink& events) -> Reply {
        // Refused before anything else: the running job's cancel mark and events stay its own.
        auto running = install::RunningJob::start(job_id);
        if (!running.ok()) return fail(running.error());
        auto report = install::install_modpack(install::default_install_context(), events, slug, job_id);
        // Built once, because the same reply goes to the job through finish and to the caller.
        Reply reply = report.ok() ? Reply(install::to_json(*report)) : Reply(fail(report.error()));
        (*running)->finish(reply);
        return reply;
    };
    b.cancel_install = [](const std::string& job_id, EventSink&) -> Reply {
        install::cancel_install(job_id);
        // The reply is null for any id, so it does not tell whether such a job was running.
        return nlohmann::ordered_json(nullptr);
    };
    b.await_install = [](const std::string& job_id, EventSink&) -> Reply {
        return install::await_install_job(job_id);
    };
}

}  // namespace tw::dispatcher
