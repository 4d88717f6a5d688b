// The public OAuth client identifier under which the launcher signs in at the Microsoft
// identity platform: the build setting TARNWICK_MS_CLIENT_ID, kept here once so that sign-in
// (which sends it) and the launch (which hands it to the game) never disagree.
#pragma once

#include <string_view>

namespace tw::endpoints {

// The identifier as configured: 16 lower-case hexadecimal digits, a GUID, or empty when the
// build has none (sign-in then refuses to start).
std::string_view ms_client_id();

}  // namespace tw::endpoints
