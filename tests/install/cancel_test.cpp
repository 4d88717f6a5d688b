// Cancellation: the shared set, cancels at every phase driven by the events themselves,
// and a cancel that must answer while downloads hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "install/install_fixture.h"
#include "install/progress.h"

namespace tw::install {
namespace {

using ::testing::ElementsAre;
using namespace test;

// Records like RecordingEventSink and cancels the job at the first event of one phase.
class CancellingSink final : public EventSink {
public:
    explicit CancellingSink(std::string phase) : m_phase(std::move(phase)) {}
    // Recording comes first, so the event that triggers the cancel is already in the list when the
    // job reacts to it. Each later event of the same phase cancels again, which is harmless
    // because marking an id twice keeps one entry.
    void emit(std::string_view name, const nlohmann::ordered_json& payload) noexcept override {
        m_events.emit(name, payload);
        if (payload.value("phase", "") == m_phase) cancel_install(payload.value("jobId", ""));
    }
    RecordingEventSink m_events;

private:
    std::string m_phase;
};

TEST(Cancelled, the_set_answers_per_id_until_cleared) {
    EXPECT_FALSE(is_cancelled("never"));
    mark_cancelled("a");
    mark_cancelled("a");
    EXPECT_TRUE(is_cancelled("a"));
    EXPECT_FALSE(is_cancelled("b"));
    clear_cancelled("a");
    EXPECT_FALSE(is_cancelled("a")) << "marking twice keeps one entry";
    clear_cancelled("not there");
}

// Compares whole dumped strings, since comparing parsed objects would miss a changed number text.
// A float widened to double would print 0.1f as 0.10000000149011612; the payload must keep the
// short form "0.1".
TEST(Cancelled, progress_payloads_keep_their_key_order_and_shortest_float_text) {
    EXPECT_EQ(progress_payload("j", phase::DownloadingFiles{.current = 2, .total = 3, .file_name = "m/a", .progress = 0.1f})
                  .dump(),
              R"({"jobId":"j","phase":"downloadingFiles","current":2,"total":3,"file_name":"m/a","progress":0.1})");
    EXPECT_EQ(progress_payload("j", phase::DownloadingMrpack{.progress = 2.0f / 3.0f}).dump(),
              R"({"jobId":"j","phase":"downloadingMrpack","progress":0.6666667})");
    EXPECT_EQ(progress_payload("j", phase::Cancelled{}).dump(), R"({"jobId":"j","phase":"cancelled"})");
}

// A cancel sent while no job has this id must not stop a later job that uses it: the run still has
// to reach "done".
TEST(Cancel, a_cancel_before_the_job_starts_is_forgotten) {
    ModPlatform platform;
    platform.serve(PackSpec{});
    cancel_install("early");
    RecordingEventSink events;
    auto report = install_modpack(platform.context, events, "cool-pack", "early");
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(phases_of(events).back(), "done");
}

// Each row cancels from inside an event, so the moment is fixed by the job's own progress and not
// by a sleep. All four rows must end as "cancelled"; they differ only in whether the instance
// folder exists by then. It does not exist while the archive is still being fetched.
TEST(Cancel, a_cancel_at_any_phase_ends_the_job_as_cancelled_and_keeps_what_was_written) {
    struct Case {
        const char* phase;
        bool instance_exists;
    };
    const Case cases[] = {
        {"resolving", false},
        {"downloadingMrpack", false},
        {"downloadingFiles", true},
        {"extractingOverrides", true},  // after the last check point: the job finishes
    };
    // Platform, sink and job id are new in each round, so neither an instance folder nor a
    // leftover cancel mark can carry over from the row before.
    for (const auto& c : cases) {
        ModPlatform platform;
        PackSpec spec{.files = {{.path = "mods/a.jar", .content = "A"}, {.path = "mods/b.jar", .content = "B"}},
                      .extra_entries = {{.name = "overrides/o.txt", .content = "o"}}};
        platform.serve(spec);
        CancellingSink events(c.phase);
        const std::string job = std::string("job.") + c.phase;
        auto report = install_modpack(platform.context, events, "cool-pack", job);
        ASSERT_FALSE(report.ok()) << c.phase;
        EXPECT_EQ(report.error(), "cancelled") << c.phase;
        const auto phases = phases_of(events.m_events);
        EXPECT_EQ(phases.back(), "cancelled") << c.phase;
        // Exactly one final event: a listener that closes its view on "cancelled" must not get a
        // second one, nor a "done" beside it.
        EXPECT_EQ(std::count(phases.begin(), phases.end(), "cancelled"), 1) << c.phase;
        EXPECT_EQ(std::count(phases.begin(), phases.end(), "done"), 0) << c.phase;
        EXPECT_EQ(fsys::exists(platform.instance_of(spec)), c.instance_exists) << c.phase;
        EXPECT_FALSE(fsys::exists(temp_archive_path(platform.context.temp_dir, job)))
            << c.phase << ": a cancelled job leaves no archive in the temporary folder";
        EXPECT_EQ(files_below(platform.context.temp_dir), std::set<std::string>{}) << c.phase;
        EXPECT_FALSE(is_cancelled(job)) << c.phase << ": the job clears its id at the end";
        // The cancel arrives with the event for mods/a.jar, the first of two files. That file is
        // completed, and the job stops before it asks for mods/b.jar.
        if (std::string(c.phase) == "downloadingFiles") {
            EXPECT_EQ(files_below(platform.instance_of(spec)),
                      (std::set<std::string>{".tarnwick/game.lock", ".tarnwick/owner.json", ".tarnwick/pack-paths.json", "mods/a.jar"}))
                << "the records and the file finished before the cancel stay; the next is never started";
        }
    }
}

// Runs two jobs on their own threads, because install_modpack blocks, and cancels both from the
// test's thread while the server withholds the rest of each file.
TEST(Cancel, cancel_answers_at_once_while_two_installs_hang_in_their_downloads) {
    ModPlatform platform;
    platform.serve(PackSpec{.files = {{.path = "mods/a.jar", .content = std::string(200000, 'a')}}});
    tw::test::Gate held;
    // Set after serve(), which would otherwise put its own plain reply on this route. The server
    // sends 1000 of the 200000 bytes and then waits for the gate.
    platform.server.route("GET", "/files/0",
                          Reply{.body = std::string(200000, 'a'), .stall_after = 1000, .stall_gate = held});
    // A second pack with the same archive: two jobs of one pack would share a folder, which
    // one job holds until its end.
    platform.serve_versions("other-pack", nlohmann::json::array({platform.version_json("v1", "pack.mrpack", true)}));
    platform.server.route("GET", "/v2/project/other-pack",
                          Reply::json(R"({"title":"Other Pack","slug":"other-pack","id":"P2"})"));
    RecordingEventSink events;
    auto first = std::async(std::launch::async, [&] {
        return install_modpack(platform.context, events, "cool-pack", "one");
    });
    auto second = std::async(std::launch::async, [&] {
        return install_modpack(platform.context, events, "other-pack", "two");
    });
    // Each job makes four requests in order: versions, project, archive, file. Eight requests
    // therefore mean that both jobs have reached their file.
    ASSERT_TRUE(platform.server.wait_for_requests(8));  // both are inside their file download

    cancel_install("one");
    cancel_install("two");
    EXPECT_FALSE(held.released()) << "the cancels returned while both downloads still hang";
    // A cancel only leaves a mark; the job ends later, when it next looks. A zero wait that times
    // out shows that the first job is still running.
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    // The gate has to open before the get() calls, which block until the jobs return.
    held.release();
    EXPECT_EQ(first.get().error(), "cancelled");
    EXPECT_EQ(second.get().error(), "cancelled");
}

// The unsafe path is found only once the archive has been read, so both earlier phases are
// reported. After that the failure travels in the returned error alone, and listeners get neither
// "done" nor "cancelled".
TEST(Cancel, a_failure_sends_no_final_event) {
    ModPlatform platform;
    platform.serve(PackSpec{.files = {{.path = "../x", .content = "A"}}});
    RecordingEventSink events;
    auto report = install_modpack(platform.context, events, "cool-pack", "fails");
    ASSERT_FALSE(report.ok());
    EXPECT_THAT(phases_of(events), ElementsAre("resolving", "downloadingMrpack"));
}

}  // namespace
}  // namespace tw::install
