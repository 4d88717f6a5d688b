#include "auth/auth.h"
#include "lib/dispatcher/wiring.h"

namespace tw::dispatcher {

// Each call reads the build's settings afresh: the data folder follows the environment.
void wire_auth(Bodies& b) {
    b.mc_auth_begin = [](EventSink&) { return auth::mc_auth_begin_reply(auth::default_settings()); };
    b.mc_auth_poll = [](const std::string& device_code, EventSink&) {
        return auth::mc_auth_poll_reply(device_code, auth::default_settings());
    };
    b.mc_auth_refresh = [](EventSink&) { return auth::mc_auth_refresh_reply(auth::default_settings()); };
    b.mc_auth_cached = [](EventSink&) { return auth::mc_auth_cached_reply(auth::default_settings()); };
    b.mc_auth_clear = [](EventSink&) { return auth::mc_auth_clear_reply(auth::default_settings()); };
}

}  // namespace tw::dispatcher
