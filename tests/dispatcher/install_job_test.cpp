// The install command as the application wires it: a job id that still runs is refused before
// any work, so a call that reaches the back end twice never runs the install twice.
#include <future>

#include <gtest/gtest.h>

#include "install/jobs.h"
#include "install/progress.h"
#include "lib/dispatcher/bodies.h"

namespace {

using nlohmann::ordered_json;

TEST(InstallCommand, a_second_install_under_a_running_job_id_is_refused_and_leaves_the_first_alone) {
    tw::dispatcher::Bodies bodies = tw::dispatcher::default_bodies();
    auto first = tw::install::RunningJob::start("pack.1700000000000");
    ASSERT_TRUE(first.ok()) << first.error();
    // The running job was asked to stop; the second call must not forget that.
    tw::install::mark_cancelled("pack.1700000000000");

    tw::RecordingEventSink sink;
    tw::dispatcher::Reply second = bodies.install_modpack("pack", "pack.1700000000000", sink);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "The install job pack.1700000000000 is already running");
    EXPECT_TRUE(sink.events().empty()) << "no progress, no \"done\" or \"cancelled\" under the running job's id";
    EXPECT_TRUE(tw::install::is_cancelled("pack.1700000000000")) << "the running job's cancel is kept";

    // A page that picks the job up waits for the first run's own report.
    auto waiter = std::async(std::launch::async, [&] { return bodies.await_install("pack.1700000000000", sink); });
    (*first)->finish(ordered_json{{"jobId", "pack.1700000000000"}, {"keptAside", 1}, {"backupPath", "/b"}});
    tw::dispatcher::Reply awaited = waiter.get();
    ASSERT_TRUE(awaited.ok()) << awaited.error();
    EXPECT_EQ((*awaited)["keptAside"], 1);
    EXPECT_EQ((*awaited)["backupPath"], "/b");
    tw::install::clear_cancelled("pack.1700000000000");
}

}  // namespace
