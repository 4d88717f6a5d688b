// How the web process paints the page's layers. Without a GPU render node Mesa's GL is the
// software rasteriser, and the engine's GPU painting through it keeps its textures, compiled
// shader variants and resource cache in the web process's own memory: measured over a thousand
// view switches, the web process sat some 290 MiB higher from the first round of views on, and
// ended 270 MiB higher, than with the engine's CPU painting, which draws the same (and the
// growth per switch was the same either way).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tw::shell {

// The environment variable through which the engine paints on the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether `dri_dir` holds a GPU render node (renderD128 ...), which the web process's GL uses.
bool has_render_node(const std::filesystem::path& dri_dir);

// The value to give the engine's CPU-painting variable, if any: CPU painting without a render
// node; a value the user's environment already holds is theirs and stays.
std::optional<std::string> cpu_painting_value(bool render_node, const char* current);

// Applies the choice above to this process's environment, which the web process inherits.
// NB: changes the environment, so it runs before the process starts any thread.
void choose_web_painting();

}  // namespace tw::shell
