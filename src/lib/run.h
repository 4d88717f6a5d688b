// Start-up: creates the application context on a thread of its own, then builds the window
// "main" with the command dispatcher and runs the event loop until the last window closes.
#pragma once

namespace tw {

// Never returns: the process exits with the event loop's status, or with 101 after writing
// the reason to standard error when the context thread cannot be created, the context
// creation fails, or the application cannot be built or run.
[[noreturn]] void run();

}  // namespace tw
