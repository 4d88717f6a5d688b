/*
 * Checks the task pool, the guarded and run_blocking wrappers and the one-shot channel of the
 * runtime library. The task tests hand work to spawn and get the answer back through a channel,
 * since spawn itself reports only whether the task was accepted. What a task throws must not end
 * the process: spawn swallows it, while guarded and run_blocking turn it into an error value. The
 * channel tests then cover one value sent once, either half being dropped, and a wait that times
 * out.
 */
#include "platform/runtime/runtime.h"

#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tw::Result;
using tw::runtime::oneshot;

// Generous bound so a broken pool fails the test instead of hanging it; never a speed check.
constexpr auto k_hang_guard = 60s;

TEST(Tasks, many_tasks_that_wait_on_each_other_all_run_at_once) {
    // Each task holds its worker until all of them have started, as a task holding a lock
    // for minutes would: a fixed-size pool would never get past the latch.
    constexpr int n = 24;
    std::latch all_started(n);
    // Receivers are stored in the order of the tasks, so done[i] belongs to task i in whatever
    // order the workers finish.
    std::vector<tw::runtime::Receiver<int>> done;
    for (int i = 0; i < n; ++i) {
        auto [tx, rx] = oneshot<int>();
        done.push_back(std::move(rx));
        // The sender is moved into a shared pointer so that the lambda can be copied, which a
        // lambda holding a move-only object could not be.
        auto sender = std::make_shared<tw::runtime::Sender<int>>(std::move(tx));
        ASSERT_TRUE(tw::runtime::spawn([&all_started, sender, i] {
                        // With 23 workers all of them would be blocked here and the 24th task
                        // would never start, so no value would be sent and the first receive would
                        // time out.
                        all_started.arrive_and_wait();
                        sender->send(i);
                    }).ok());
    }
    for (int i = 0; i < n; ++i) {
        auto value = done[i].recv_for(k_hang_guard);
        ASSERT_TRUE(value.has_value()) << "task " << i << " never finished";
        EXPECT_EQ(*value, i);
    }
}

TEST(Tasks, an_exception_thrown_by_a_task_leaves_the_pool_working) {
    // The result is ok although the task throws, because it tells of the start alone. The
    // exception comes later, on a worker, where letting it escape the thread would end the whole
    // process.
    ASSERT_TRUE(tw::runtime::spawn([] { throw std::runtime_error("boom"); }).ok());
    // An int is no std::exception, so a handler for that type alone would miss it.
    ASSERT_TRUE(tw::runtime::spawn([] { throw 42; }).ok());
    auto [tx, rx] = oneshot<std::thread::id>();
    auto sender = std::make_shared<tw::runtime::Sender<std::thread::id>>(std::move(tx));
    ASSERT_TRUE(tw::runtime::spawn([sender] { sender->send(std::this_thread::get_id()); }).ok());
    auto id = rx.recv_for(k_hang_guard);
    ASSERT_TRUE(id.has_value());
    EXPECT_NE(*id, std::this_thread::get_id()) << "a task runs on a worker, not the caller";
}

TEST(Tasks, guarded_turns_exceptions_into_the_error_text_and_passes_results_through) {
    struct Case {
        // Each lambda has a type of its own, and std::function lets them share one array.
        std::function<Result<int>()> body;
        bool ok;
        std::string text;
        const char* reason;
    } cases[] = {
        {[]() -> Result<int> { return 7; }, true, "", "a value passes through"},
        {[]() -> Result<int> { return tw::fail("download http x: refused"); }, false,
         "download http x: refused", "an error text passes through unchanged"},
        {[]() -> Result<int> { throw std::runtime_error("bad state"); }, false,
         "launch_instance: bad state", "a std::exception becomes its text"},
        {[]() -> Result<int> { throw 1; }, false, "launch_instance: unknown exception",
         "anything else thrown still becomes an error"},
    };
    for (auto& c : cases) {
        // The name is put in front of thrown errors only. "bad state" becomes "launch_instance:
        // bad state", while an error that was returned keeps its text, which already says what
        // failed.
        Result<int> r = tw::runtime::guarded("launch_instance", c.body);
        ASSERT_EQ(r.ok(), c.ok) << c.reason;
        if (c.ok)
            EXPECT_EQ(*r, 7) << c.reason;
        else
            EXPECT_EQ(r.error(), c.text) << c.reason;
    }
}

TEST(BlockingWork, results_values_and_failures_come_back_to_the_caller) {
    Result<int> value = tw::runtime::run_blocking([] { return 5; });
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 5);

    // Work that returns a Result gives that same Result and not one nested in another, so a single
    // ok check covers both kinds of failure.
    Result<std::string> passed = tw::runtime::run_blocking(
        []() -> Result<std::string> { return tw::fail("read index: No such file or directory"); });
    ASSERT_FALSE(passed.ok());
    EXPECT_EQ(passed.error(), "read index: No such file or directory")
        << "a Result from the work is not wrapped again";

    Result<int> thrown = tw::runtime::run_blocking([]() -> int { throw std::runtime_error("x"); });
    ASSERT_FALSE(thrown.ok());
    // Unlike guarded, run_blocking gives a fixed text, and the exception's own "x" does not appear
    // in it.
    EXPECT_EQ(thrown.error(), "background task failed");

    int touched = 0;
    // Work without a return value yields a plain Status. The local may be captured by reference
    // and read right after, because the call returns only when the work is done.
    tw::Status status = tw::runtime::run_blocking([&] { touched = 1; });
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(touched, 1);

    auto caller = std::this_thread::get_id();
    auto where = tw::runtime::run_blocking([] { return std::this_thread::get_id(); });
    ASSERT_TRUE(where.ok());
    EXPECT_NE(*where, caller) << "blocking work runs on the blocking pool";
}

TEST(Oneshot, delivers_one_value_across_threads) {
    auto [tx, rx] = oneshot<std::string>();
    // The lambda owns the sender, and mutable is needed because captured objects are otherwise
    // const inside it.
    std::thread t([tx = std::move(tx)]() mutable {
        EXPECT_TRUE(tx.send("first"));
        EXPECT_FALSE(tx.send("second")) << "a one-shot channel carries one value";
    });
    auto got = rx.recv_for(k_hang_guard);
    t.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "first");
    EXPECT_FALSE(rx.try_recv().has_value()) << "the value is taken once";
    // The value has been taken and the thread that owned the sender has ended, so nothing more can
    // arrive and the channel counts as closed.
    EXPECT_TRUE(rx.closed());
}

TEST(Oneshot, a_dropped_half_is_seen_by_the_other) {
    {
        auto [tx, rx] = oneshot<int>();
        { auto gone = std::move(tx); }
        // This receive has no time limit, so only the dropped sender can wake it. The empty result
        // means that no value will ever come.
        EXPECT_FALSE(rx.recv().has_value()) << "recv wakes with nothing when the sender is dropped";
        EXPECT_TRUE(rx.closed());
    }
    {
        auto [tx, rx] = oneshot<int>();
        EXPECT_FALSE(tx.receiver_closed());
        { auto gone = std::move(rx); }
        EXPECT_TRUE(tx.receiver_closed());
        EXPECT_FALSE(tx.send(1)) << "sending to a dropped receiver reports the loss";
    }
    {
        auto [tx, rx] = oneshot<int>();
        // The sender is still alive here, so an empty result alone does not tell a time-out from a
        // dropped sender, and closed has to be asked. The channel stays usable: the 3 sent
        // afterwards still arrives.
        EXPECT_FALSE(rx.recv_for(10ms).has_value()) << "a time-out gives nothing";
        EXPECT_FALSE(rx.closed()) << "and is not a closed channel";
        EXPECT_TRUE(tx.send(3));
        EXPECT_EQ(rx.try_recv(), 3);
    }
}

}  // namespace
