#include "lib/dispatcher/wiring.h"

namespace tw::dispatcher {

void wire_editor(Bodies& b) {
    b.read_instance_manifest = [](const std::string&, EventSink&) {
        return not_available("read_instance_manifest");
    };
    b.create_vanilla_instance = [](const nlohmann::json&, EventSink&) {
        return not_available("create_vanilla_instance");
    };
    b.add_mod_to_instance = [](const nlohmann::json&, EventSink&) {
        return not_available("add_mod_to_instance");
    };
    b.remove_mod_from_instance = [](const nlohmann::json&, EventSink&) {
        return not_available("remove_mod_from_instance");
    };
}

}  // namespace tw::dispatcher
