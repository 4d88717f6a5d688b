// Microsoft account sign-in: the device-code flow at the identity platform, the Xbox Live,
// XSTS and game-services chain that turns a Microsoft token into a game profile, and the
// account cache mc-auth.json. Nothing outside this module reads the cache; a launch gets the
// player's name, id and token only as its own arguments.
//
// The five bridge commands, in the bridge's shape (replies as JSON, ready for the dispatcher):
//   mc_auth_begin()            -> DeviceCodeStart             (device_code.h)
//   mc_auth_poll(deviceCode)   -> PollOutcome                 (device_code.h)
//   mc_auth_refresh()          -> PollOutcome                 (device_code.h)
//   mc_auth_cached()           -> McProfile without tokens, or null   (cache.h)
//   mc_auth_clear()            -> null                        (cache.h)
// Each reads the build's settings afresh; tests pass their own.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "auth/cache.h"
#include "auth/chain.h"
#include "auth/device_code.h"
#include "auth/http.h"
#include "auth/profile.h"
#include "auth/settings.h"
#include "platform/core/result.h"

namespace tw::auth {

using Reply = Result<nlohmann::ordered_json>;

Reply mc_auth_begin_reply(const Settings& settings);
Reply mc_auth_poll_reply(const std::string& device_code, const Settings& settings);
Reply mc_auth_refresh_reply(const Settings& settings);
// Never fail: no usable cache answers null, and a failed delete is ignored.
Reply mc_auth_cached_reply(const Settings& settings);
Reply mc_auth_clear_reply(const Settings& settings);

}  // namespace tw::auth
