#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "lib/dispatcher/dispatcher.h"
#include "platform/appcontext/app_context.h"
#include "platform/http/client.h"
#include "platform/shell/shell.h"

namespace tw {
namespace {

// The generated context is parsed on a thread with a stack of its own, set explicitly so it
// does not depend on the main thread's limit.
constexpr size_t k_context_stack_bytes = 8 * 1024 * 1024;  // 8,388,608
constexpr int k_startup_failure_status = 101;

struct ContextJob {
    const app::AssetTable* assets;
    std::optional<app::AppContext> context;
    std::string failure;
};

void* create_context(void* arg) noexcept {
    auto* job = static_cast<ContextJob*>(arg);
    pthread_setname_np(pthread_self(), "tw-context");  // at most 15 characters
    try {
        job->context.emplace(app::inner(*job->assets));
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown exception";
    }
    return nullptr;
}

// Ends the process at once: background tasks are not awaited, and no static destructor runs
// while a worker may still be using what it would destroy.
[[noreturn]] void exit_now(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

[[noreturn]] void fail_startup(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    exit_now(k_startup_failure_status);
}

// Runs `inner` on the context thread and waits for it; nothing else runs meanwhile.
app::AppContext create_context_on_own_thread(const app::AssetTable& assets) {
    ContextJob job{&assets, std::nullopt, {}};
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0)
        rc = pthread_attr_setstacksize(&attr, k_context_stack_bytes);
    pthread_t thread;
    if (rc == 0)
        rc = pthread_create(&thread, &attr, create_context, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        fail_startup(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (!job.context)
        fail_startup("the generated application context failed during its creation: " +
                     one_line(job.failure));
    return std::move(*job.context);
}

}  // namespace

void run() {
    // Sets the environment the web engine's helpers inherit: before any thread exists.
    shell::prepare_helper_environment();
    // libcurl's global set-up is not thread-safe: do it before any task thread exists.
    http::global_init();

    // The dispatcher is the application's command handler; it lives as long as the process
    // (run never returns), as does the event sink it emits through.
    dispatcher::Dispatcher dispatcher(shell::event_sink());
    shell::RunOptions options;
    options.handler = dispatcher;

    app::AppContext context = create_context_on_own_thread(app::embedded_assets());

    Result<int> status = shell::run_application(context, std::move(options));
    if (!status.ok())
        fail_startup("error while running Tarnwick launcher: " + status.error());
    exit_now(*status);
}

}  // namespace tw
