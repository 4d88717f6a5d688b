// Tasks for the commands that do not run on the main thread, a helper for blocking work and
// one-shot channels. Every task is a plain thread taken from a pool that grows on demand:
// a task may hold a lock for minutes (a loader install) or wait hours for a game, and
// neither may keep another task waiting for a free worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/core/result.h"

namespace tw::runtime {

// Runs `work` on a worker of the task pool: an idle worker when there is one, else a new
// thread. Never waits for the work. An exception thrown by `work` is caught and dropped
// here, so nothing ever leaves a worker; work that must answer catches its own failures
// (see `guarded`). Fails only when no thread can be started, with the system's reason.
Status spawn(std::function<void()> work) noexcept;

// Same, on the separate pool that runs blocking file work.
Status spawn_blocking(std::function<void()> work) noexcept;

// Calls `body` (returning Result<T>) and turns any exception it throws into an error text
// "<what>: <exception text>". The one boundary through which task bodies report failures.
template <typename Body>
auto guarded(std::string_view what, Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        return fail(std::string(what) + ": " + e.what());
    } catch (...) {
        return fail(std::string(what) + ": unknown exception");
    }
}

// ---- one-shot channels ---------------------------------------------------------------

namespace detail {
template <typename T>
struct OneshotState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace detail

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> oneshot();

// The sending half: sends at most one value. Dropping it unsent closes the channel, which
// wakes the receiver with no value.
template <typename T>
class Sender {
public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        close();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~Sender() { close(); }

    // Hands the value over; false (value dropped) when the receiver is gone or a value was
    // already sent.
    bool send(T value) {
        if (!m_state)
            return false;
        std::lock_guard lock(m_state->mutex);
        if (m_state->receiver_gone || m_state->value || m_state->sender_gone)
            return false;
        m_state->value.emplace(std::move(value));
        m_state->sender_gone = true;
        m_state->ready.notify_all();
        return true;
    }

    // True once the receiver has been dropped: nobody listens any more.
    bool receiver_closed() const {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->receiver_gone;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> oneshot<T>();
    explicit Sender(std::shared_ptr<detail::OneshotState<T>> state) : m_state(std::move(state)) {}

    void close() noexcept {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->sender_gone = true;
        m_state->ready.notify_all();
    }

    std::shared_ptr<detail::OneshotState<T>> m_state;
};

// The receiving half: waits for the one value, or for the sender to go away without one.
template <typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~Receiver() { close(); }

    // Blocks until the value arrives (returned) or the sender is dropped unsent (nullopt).
    std::optional<T> recv() {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return m_state->value || m_state->sender_gone; });
        return take(lock);
    }

    // Waits at most `timeout`; nullopt both on time-out and on a closed channel (tell them
    // apart with `closed`).
    template <typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait_for(lock, timeout,
                                [&] { return m_state->value || m_state->sender_gone; });
        return take(lock);
    }

    // The value if it has arrived, without waiting.
    std::optional<T> try_recv() {
        std::unique_lock lock(m_state->mutex);
        return take(lock);
    }

    // True when the sender is gone and no value is waiting: nothing will ever arrive.
    bool closed() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->sender_gone && !m_state->value;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> oneshot<T>();
    explicit Receiver(std::shared_ptr<detail::OneshotState<T>> state) : m_state(std::move(state)) {}

    std::optional<T> take(std::unique_lock<std::mutex>&) {
        std::optional<T> out = std::move(m_state->value);
        m_state->value.reset();
        return out;
    }

    void close() noexcept {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_gone = true;
    }

    std::shared_ptr<detail::OneshotState<T>> m_state;
};

// A new one-shot channel.
template <typename T>
std::pair<Sender<T>, Receiver<T>> oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// ---- blocking work ---------------------------------------------------------------------

namespace detail {
template <typename T>
struct Flatten {
    using type = Result<T>;
};
template <typename T>
struct Flatten<Result<T>> {
    using type = Result<T>;
};
template <>
struct Flatten<void> {
    using type = Status;
};
}  // namespace detail

// The text of a blocking job that threw or could not be started.
inline constexpr std::string_view k_background_task_failed = "background task failed";

// Runs `work` on the blocking pool and waits for its result, so file work never runs on a
// thread that must stay responsive. A Result returned by `work` is passed through as it
// is; a plain value is wrapped; void becomes Status. An exception thrown by `work`, or a
// pool that cannot start a thread, gives "background task failed".
template <typename Work>
auto run_blocking(Work work) -> typename detail::Flatten<std::invoke_result_t<Work&>>::type {
    using R = std::invoke_result_t<Work&>;
    using Out = typename detail::Flatten<R>::type;
    auto [tx, rx] = oneshot<Out>();
    auto shared_tx = std::make_shared<Sender<Out>>(std::move(tx));
    auto job = [shared_tx, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                shared_tx->send(ok_status());
            } else {
                shared_tx->send(Out(work()));
            }
        } catch (...) {
            shared_tx->send(Out(fail(std::string(k_background_task_failed))));
        }
    };
    Status started = spawn_blocking(std::move(job));
    if (!started.ok())
        return fail(std::string(k_background_task_failed) + ": " + started.error());
    std::optional<Out> out = rx.recv();
    if (!out)
        return fail(std::string(k_background_task_failed));
    return std::move(*out);
}

// Number of worker threads alive in the task pool and the blocking pool together (idle or
// busy). For tests and benchmarks.
size_t worker_count();

}  // namespace tw::runtime
