#include "platform/runtime/runtime.h"

#include <atomic>
#include <deque>
#include <system_error>
#include <thread>

namespace tw::runtime {
namespace {

// A worker that has waited this long without work ends, so a burst of tasks does not leave
// its threads behind for the rest of the session.
constexpr auto k_idle_lifetime = std::chrono::seconds(30);

std::atomic<size_t> g_workers{0};

class Pool {
public:
    Status submit(std::function<void()> work) noexcept {
        std::unique_lock lock(m_mutex);
        try {
            m_queue.push_back(std::move(work));
        } catch (const std::exception& e) {
            return fail(std::string("unable to queue a task: ") + e.what());
        }
        // Every queued job needs its own idle worker; otherwise start one more thread.
        if (m_idle >= m_queue.size()) {
            m_wake.notify_one();
            return ok_status();
        }
        try {
            std::thread([this] { worker(); }).detach();
            ++g_workers;
            return ok_status();
        } catch (const std::exception& e) {
            m_queue.pop_back();
            return fail(std::string("unable to start a task thread: ") + e.what());
        }
    }

private:
    void worker() noexcept {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_queue.empty()) {
                ++m_idle;
                bool woke = m_wake.wait_for(lock, k_idle_lifetime, [&] { return !m_queue.empty(); });
                --m_idle;
                if (!woke)
                    break;
            }
            std::function<void()> job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // NB: nothing may leave a worker thread; jobs that must answer catch their own.
            }
            job = nullptr;  // release captures (a resolver, a channel) before waiting again
            lock.lock();
        }
        --g_workers;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    size_t m_idle = 0;
};

// Never destroyed: detached workers may still wait on it while the process exits.
Pool& task_pool() {
    static Pool* pool = new Pool;
    return *pool;
}

Pool& blocking_pool() {
    static Pool* pool = new Pool;
    return *pool;
}

}  // namespace

Status spawn(std::function<void()> work) noexcept { return task_pool().submit(std::move(work)); }

Status spawn_blocking(std::function<void()> work) noexcept {
    return blocking_pool().submit(std::move(work));
}

size_t worker_count() { return g_workers.load(); }

}  // namespace tw::runtime
