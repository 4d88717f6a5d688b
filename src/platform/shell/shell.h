// The desktop web-view shell: one GTK window with a WebKitGTK view showing the embedded
// interface, the bridge that carries command calls and their replies, and event delivery.
// Back-end modules never include this header; they see only tw::EventSink.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/appcontext/app_context.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"

namespace tw::shell {

// One bridge call of an application command, handed to the command handler. The handler
// owns it; `resolve` must be called exactly once, from any thread (the shell finishes the
// reply on the main thread).
struct Invocation {
    std::string command;
    // The call's JSON object; `bytes_payload` is set instead when the page sent raw bytes.
    nlohmann::json payload;
    bool bytes_payload = false;
    std::string window_label;
    std::function<void(Result<nlohmann::ordered_json>)> resolve;
};

// Returns true when it took the call over (it will resolve it); false when the name is not
// its own, in which case the shell answers with its command-not-found error.
using CommandHandler = std::function<bool(Invocation&)>;

struct RunOptions {
    CommandHandler handler;
    // How URLs and folders reach the desktop; empty means the desktop's default handler.
    // Tests put a recorder here so that nothing is launched.
    std::function<Status(const std::string& uri)> open_uri;
    // Called once on the main thread when the entry page has first finished loading.
    std::function<void()> on_loaded;
};

// Builds the window "main" from the context and runs the GTK main loop until the last window
// closes. Returns the loop's exit status, or an error text when the application cannot be
// built (no display, ...).
Result<int> run_application(const app::AppContext& context, RunOptions options);

// The process-wide event sink of the running shell: callable from any thread, never blocks,
// delivers to the page in order. Events emitted before the window exists are dropped.
EventSink& event_sink();

// Sets up the environment the web engine's helper processes start with (they inherit the
// launcher's): the C allocator's thresholds, and CPU painting without a GPU. Games and other
// programs the launcher starts do not get it. Call first thing, before any other thread runs.
void prepare_helper_environment();

// Ends the main loop of the running shell (main thread; does nothing when none runs).
void quit();

}  // namespace tw::shell
