// Each back-end module's commands are wired into the bodies in a file of their own, so a
// module lands without touching another's wiring.
#pragma once

#include "lib/dispatcher/bodies.h"

namespace tw::dispatcher {

// The five Microsoft sign-in commands (bodies_auth.cpp).
void wire_auth(Bodies& b);
// install_modpack, cancel_install and await_install (bodies_install.cpp).
void wire_install(Bodies& b);
// The four instance editor commands (bodies_editor.cpp).
void wire_editor(Bodies& b);

inline Reply not_available(std::string_view command) { return fail(not_available_text(command)); }

}  // namespace tw::dispatcher
