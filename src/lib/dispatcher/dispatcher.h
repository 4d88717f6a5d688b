// The command dispatcher: matches a bridge call's name against the 19 application commands,
// takes the arguments out of the call's JSON object, runs the body on the main thread or as
// a task, and sends exactly one reply. Names outside the table are left to the shell.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "lib/dispatcher/bodies.h"
#include "platform/events/event_sink.h"
#include "platform/shell/shell.h"

namespace tw::dispatcher {

enum class Runs { MainThread, Task };

struct CommandInfo {
    std::string_view name;
    Runs runs;
};

// The 19 commands, in the order of the command table.
std::span<const CommandInfo> commands();

// Where `name` runs, or nullopt when it is not one of the 19 (exact bytes, case-sensitive).
std::optional<Runs> find_command(std::string_view name);

// The argument errors (the shell's own texts): each names the command and the key.
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// The reply of a body that threw instead of answering.
std::string internal_failure_prefix(std::string_view command);

class Dispatcher {
public:
    // Emits events through `sink`, which must outlive every task the dispatcher starts.
    explicit Dispatcher(EventSink& sink, Bodies bodies = default_bodies());

    // Takes the call over and returns true when its name is one of the 19: main-thread
    // commands are answered before this returns, task commands from a worker later.
    // Returns false and leaves the call untouched for any other name.
    bool dispatch(shell::Invocation& call) const;
    bool operator()(shell::Invocation& call) const { return dispatch(call); }

private:
    EventSink* m_sink;
    std::shared_ptr<const Bodies> m_bodies;
};

}  // namespace tw::dispatcher
