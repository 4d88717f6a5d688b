// Game launch: turns an instance into a running game. launch_instance checks the instance,
// installs its game version and loader into the shared cache, assembles the Java command
// line, starts the game in the instance folder and hands it to the session registry, which
// streams its output as launch:line and its start and end as launch:lifecycle.
//
// The three bridge commands of this module:
//   launch_instance(options)     -> LaunchReport            (this header)
//   running_sessions()           -> [RunningSessionInfo]    (sessions.h)
//   kill_instance(sessionId)     -> null                    (sessions.h)
#pragma once

#include "launch/arguments.h"
#include "launch/display.h"
#include "launch/inputs.h"
#include "launch/install_steps.h"
#include "launch/launch_options.h"
#include "launch/sessions.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"

namespace tw::launch {

// Launches the instance and answers once the game runs and is registered. Console lines
// (kind "system") and launch:install progress tell what happens meanwhile; the command's
// error text alone reports a failure: the path texts of safe_instance_path, "session {}
// already running", the missing-version text, "mc install: {}", "{loader} install: {}",
// "failed to spawn java: {}". `events` must outlive the game's output.
Result<LaunchReport> launch_instance(const LaunchOptions& options, EventSink& events,
                                     const InstallSteps& steps = default_install_steps());

}  // namespace tw::launch
