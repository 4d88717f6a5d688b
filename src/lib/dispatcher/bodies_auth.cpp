#include "lib/dispatcher/wiring.h"

namespace tw::dispatcher {

void wire_auth(Bodies& b) {
    b.mc_auth_begin = [](EventSink&) { return not_available("mc_auth_begin"); };
    b.mc_auth_poll = [](const std::string&, EventSink&) { return not_available("mc_auth_poll"); };
    b.mc_auth_refresh = [](EventSink&) { return not_available("mc_auth_refresh"); };
    b.mc_auth_cached = [](EventSink&) { return not_available("mc_auth_cached"); };
    b.mc_auth_clear = [](EventSink&) { return not_available("mc_auth_clear"); };
}

}  // namespace tw::dispatcher
