#include "lib/dispatcher/wiring.h"

namespace tw::dispatcher {

void wire_install(Bodies& b) {
    b.install_modpack = [](const std::string&, const std::string&, EventSink&) {
        return not_available("install_modpack");
    };
    b.cancel_install = [](const std::string&, EventSink&) {
        return not_available("cancel_install");
    };
}

}  // namespace tw::dispatcher
