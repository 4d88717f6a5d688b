// The table of running install jobs: a page that lost a job's reply waits for its end again.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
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
    const Case cases[] = {
        {"report", ordered_json{{"jobId", "w.report"}, {"instancePath", "/i/pack"}}},
        {"error", fail("Failed to download mrpack: connection reset")},
        {"cancelled", fail("cancelled")},
    };
    for (const Case& c : cases) {
        const std::string id = std::string("w.") + c.name;
        std::optional<RunningJob> job;
        job.emplace(id);
        auto waiter = std::async(std::launch::async, [&] { return await_install_job(id); });
        // Still running: the waiter has nothing to answer yet.
        EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << c.name;
        job->finish(c.reply);
        JobReply got = waiter.get();
        ASSERT_EQ(got.ok(), c.reply.ok()) << c.name;
        if (got.ok())
            EXPECT_EQ(*got, *c.reply) << c.name;
        else
            EXPECT_EQ(got.error(), c.reply.error()) << c.name;
        // Ended: a later waiter (a second reload) gets the same answer at once.
        JobReply again = await_install_job(id);
        EXPECT_EQ(again.ok(), c.reply.ok()) << c.name;
        job.reset();  // finishing twice keeps the first reply
        JobReply kept = await_install_job(id);
        EXPECT_EQ(kept.ok(), c.reply.ok()) << c.name;
    }
}

TEST(InstallJobs, an_unknown_or_forgotten_job_answers_null_and_an_abandoned_one_an_error) {
    JobReply unknown = await_install_job("never.started");
    ASSERT_TRUE(unknown.ok());
    EXPECT_TRUE(unknown->is_null());

    {
        RunningJob abandoned("abandoned.1");
    }
    JobReply abandoned = await_install_job("abandoned.1");
    ASSERT_FALSE(abandoned.ok()) << "a job that ended without a reply must not look lost or done";
    EXPECT_EQ(abandoned.error(), "The install job ended without an answer");

    {
        RunningJob first("oldest.1");
        first.finish(ordered_json{{"jobId", "oldest.1"}});
    }
    for (std::size_t i = 0; i < kRememberedJobs; ++i) {
        RunningJob later("later." + std::to_string(i));
        later.finish(ordered_json(nullptr));
    }
    JobReply forgotten = await_install_job("oldest.1");
    ASSERT_TRUE(forgotten.ok());
    EXPECT_TRUE(forgotten->is_null()) << "only the newest ended jobs are remembered";
}

TEST(InstallJobs, a_reused_id_answers_for_its_newest_job) {
    {
        RunningJob old_job("again.1");
        old_job.finish(fail("old failure"));
    }
    RunningJob job("again.1");
    auto waiter = std::async(std::launch::async, [] { return await_install_job("again.1"); });
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the running job, not the ended one with the same id, is the one waited for";
    job.finish(ordered_json{{"jobId", "again.1"}});
    JobReply got = waiter.get();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ((*got)["jobId"], "again.1");
}

}  // namespace
}  // namespace tw::install
