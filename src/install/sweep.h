// Leftovers of install jobs whose process is gone: the archives a job keeps in the shared
// temporary folder, and temporary ".part" files beside a destination. Each name carries the
// writing process's id, so a sweep needs no age to tell a dead writer's file from a live one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tw::install {

// The writer's process id in a temporary file's name (".{name}.tw-{pid}-{n}-{hex}.part") or
// in an archive's name ("tarnwick-{pid}-{job id}.mrpack"); none for any other name.
std::optional<pid_t> temporary_writer_pid(std::string_view name);
std::optional<pid_t> archive_writer_pid(std::string_view name);

// True while a process of that id exists (this one included).
bool process_alive(pid_t pid);

// Removes, below `root` (links not followed), every temporary file whose writer is gone.
// Returns the number removed.
std::size_t sweep_dead_temporaries(const std::filesystem::path& root);

// Removes, directly in the temporary folder, this user's archives and their temporary files
// whose writer is gone. Returns the number removed.
std::size_t sweep_dead_archives(const std::filesystem::path& temp_dir);

}  // namespace tw::install
