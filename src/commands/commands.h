// The host-service commands of the dispatcher: system_info, instance_dir,
// ensure_instance_dir (commands/host.h) and detect_java (commands/java.h); and what the launch,
// the installer and the editor share about instance folders: the path check
// (commands/instance_path.h) and the one-game-per-folder lock (commands/folder_lock.h).
#pragma once

#include "commands/host.h"
#include "commands/java.h"
