// The table of running install jobs: a page that lost a job's reply waits for its end again.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "install/jobs.h"

namespace tw::install {
namespace {

using nlohmann::ordered_json;

TEST(InstallJobs, a_waiter_gets_the_reply_of_the_running_job_when_it_ends) {
    struct Case {
        const char* name;
        JobReply reply;
    };
    // A cancelled job travels the same path as any other failure: its reply is an error whose text
    // is "cancelled".
    const Case cases[] = {
        {"report", ordered_json{{"jobId", "w.report"}, {"instancePath", "/i/pack"}}},
        {"error", fail("Failed to download mrpack: connection reset")},
        {"cancelled", fail("cancelled")},
    };
    for (const Case& c : cases) {
        // Ended jobs stay in the table between cases, so each case takes its own id, such as
        // "w.report".
        const std::string id = std::string("w.") + c.name;
        auto started = RunningJob::start(id);
        ASSERT_TRUE(started.ok()) << started.error();
        // Ownership is moved out so that the test itself decides when the job is destroyed, with
        // the reset below.
        std::unique_ptr<RunningJob> job = std::move(*started);
        // The async policy matters: a deferred task would not run until get(), and the zero wait
        // below would report deferred instead of timeout.
        auto waiter = std::async(std::launch::async, [&] { return await_install_job(id); });
        // Still running: the waiter has nothing to answer yet.
        EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << c.name;
        job->finish(c.reply);
        JobReply got = waiter.get();
        // This has to stop the test on a mismatch, because the branches below read the value or
        // the error that the expected reply also holds.
        ASSERT_EQ(got.ok(), c.reply.ok()) << c.name;
        if (got.ok())
            EXPECT_EQ(*got, *c.reply) << c.name;
        else
            EXPECT_EQ(got.error(), c.reply.error()) << c.name;
        // Ended: a later waiter (a second reload) gets the same answer at once.
        JobReply again = await_install_job(id);
        EXPECT_EQ(again.ok(), c.reply.ok()) << c.name;
        // Destroying a job that never finished records an error of its own, as the next test
        // shows. Here a reply was already given, so destruction must leave it in place.
        job.reset();  // finishing twice keeps the first reply
        JobReply kept = await_install_job(id);
        EXPECT_EQ(kept.ok(), c.reply.ok()) << c.name;
    }
}

TEST(InstallJobs, an_unknown_or_forgotten_job_answers_null_and_an_abandoned_one_an_error) {
    // An unknown id is a successful reply holding null, not an error, so callers have to tell it
    // apart from a failure.
    JobReply unknown = await_install_job("never.started");
    ASSERT_TRUE(unknown.ok());
    EXPECT_TRUE(unknown->is_null());

    {
        // The job is destroyed at the end of this block without finish() being called, and that is
        // what ends it with an error.
        auto abandoned = RunningJob::start("abandoned.1");
        ASSERT_TRUE(abandoned.ok());
    }
    JobReply abandoned = await_install_job("abandoned.1");
    ASSERT_FALSE(abandoned.ok()) << "a job that ended without a reply must not look lost or done";
    EXPECT_EQ(abandoned.error(), "The install job ended without an answer");

    {
        // Its reply is an object, so a null answer later can only mean that the entry was dropped.
        auto first = RunningJob::start("oldest.1");
        ASSERT_TRUE(first.ok());
        (*first)->finish(ordered_json{{"jobId", "oldest.1"}});
    }
    // Together with oldest.1 this makes kRememberedJobs + 1 ended jobs, one more than the table
    // keeps, so the oldest has to go. Each job finishes before the next starts, which fixes their
    // order.
    for (std::size_t i = 0; i < kRememberedJobs; ++i) {
        auto later = RunningJob::start("later." + std::to_string(i));
        ASSERT_TRUE(later.ok());
        (*later)->finish(ordered_json(nullptr));
    }
    JobReply forgotten = await_install_job("oldest.1");
    ASSERT_TRUE(forgotten.ok());
    EXPECT_TRUE(forgotten->is_null()) << "only the newest ended jobs are remembered";
}

TEST(InstallJobs, a_reused_id_answers_for_its_newest_job) {
    {
        // This job finishes and is destroyed before the id is used again. Its failure stays
        // remembered, so the table holds an old answer that the new job must hide.
        auto old_job = RunningJob::start("again.1");
        ASSERT_TRUE(old_job.ok());
        (*old_job)->finish(fail("old failure"));
    }
    auto started = RunningJob::start("again.1");
    ASSERT_TRUE(started.ok()) << "an id whose job ended may start again: " << started.error();
    // The reference points into the job that started owns, so started must stay in scope until the
    // reply has been read.
    RunningJob& job = **started;
    auto waiter = std::async(std::launch::async, [] { return await_install_job("again.1"); });
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the running job, not the ended one with the same id, is the one waited for";
    job.finish(ordered_json{{"jobId", "again.1"}});
    JobReply got = waiter.get();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ((*got)["jobId"], "again.1");
}

TEST(InstallJobs, an_id_that_still_runs_is_refused_and_the_running_job_keeps_its_answer) {
    // The job stays unfinished while the other starts are tried, which keeps its id taken.
    auto first = RunningJob::start("twice.1");
    ASSERT_TRUE(first.ok()) << first.error();

    // From several threads at once: the check and the registration are one step.
    std::vector<std::future<bool>> tries;
    // Eight threads try the same id together, and each returns whether it got a job, so one true
    // is enough to fail the test.
    for (int i = 0; i < 8; ++i)
        tries.push_back(std::async(std::launch::async, [] {
            auto again = RunningJob::start("twice.1");
            if (!again.ok()) {
                EXPECT_EQ(again.error(), "The install job twice.1 is already running");
            }
            return again.ok();
        }));
    for (auto& t : tries) EXPECT_FALSE(t.get()) << "a second job under a running id";

    // twice.1 is still running here, so the refusal goes by id and does not limit how many jobs
    // run at once.
    auto other = RunningJob::start("twice.2");
    EXPECT_TRUE(other.ok()) << "another id is not held up: " << other.error();

    // A refused start registered nothing: the waiter gets the first job's report, not a refusal.
    auto waiter = std::async(std::launch::async, [] { return await_install_job("twice.1"); });
    (*first)->finish(ordered_json{{"jobId", "twice.1"}, {"keptAside", 1}});
    // The waiter may begin before or after finish(): it either waits for the reply or finds it
    // remembered, so the result does not depend on timing.
    JobReply got = waiter.get();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ((*got)["keptAside"], 1);
}

}  // namespace
}  // namespace tw::install
