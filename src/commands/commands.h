// The host-service commands of the dispatcher: system_info, instance_dir,
// ensure_instance_dir (commands/host.h) and detect_java (commands/java.h).
#pragma once

#include "commands/host.h"
#include "commands/java.h"
