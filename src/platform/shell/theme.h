// Follows the desktop's colour scheme (the desktop portal's "color-scheme" setting), so the
// window and the page's prefers-color-scheme match the desktop.
#pragma once

namespace tw::shell {

// Reads the setting once and follows its changes; does nothing when no portal answers.
void follow_desktop_theme();

}  // namespace tw::shell
