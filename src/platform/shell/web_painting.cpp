/*
 * Turns on the web engine's CPU painting when no GPU render node is found, by scanning the device
 * folder and passing the answer through a side-effect-free decision.
 */
#include "platform/shell/web_painting.h"

#include <cstdlib>
#include <system_error>

#include "platform/process/process.h"

namespace tw::shell {

bool has_render_node(const std::filesystem::path& dri_dir) {
    std::error_code ec;
    // A missing or unreadable folder sets ec and ends the loop, so it counts as no render node.
    for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

// Only null counts as unset: an empty string in current also blocks the "1".
std::optional<std::string> cpu_painting_value(bool render_node, const char* current) {
    if (render_node || current) return std::nullopt;
    return "1";
}

void choose_web_painting() {
    if (auto value = cpu_painting_value(has_render_node("/dev/dri"), std::getenv(kCpuPaintingVariable)))
        // Games and the desktop's handlers start without it: it is the web engine's alone.
        (void)process::set_for_helpers_only(kCpuPaintingVariable, *value);
}

}  // namespace tw::shell
