/*
 * Returns the client identifier compiled in, or empty text without one.
 */
#include "platform/endpoints/client_id.h"

namespace tw::endpoints {

std::string_view ms_client_id() {
#ifdef TARNWICK_MS_CLIENT_ID
    return TARNWICK_MS_CLIENT_ID;
#else
    return "";
#endif
}

}  // namespace tw::endpoints
