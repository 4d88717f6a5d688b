// The HTTP client of the game's services (version manifest, version JSON, assets, Maven
// repositories, Fabric and Quilt metadata): a new client per operation, the launcher's user
// agent and one 60-second limit.
#pragma once

#include <chrono>

#include "platform/core/result.h"
#include "platform/http/client.h"

namespace tw::mojang {

inline constexpr std::chrono::seconds kHttpTimeout{60};

// A new client on every call; the error is libcurl's own text, without a prefix.
// NB: inside namespace tw::mojang this function hides namespace tw::http; spell the client
// type as tw::http::Client there.
Result<tw::http::Client> http();

// The same with another limit (tests inject a short one).
Result<tw::http::Client> http_with_timeout(std::chrono::milliseconds timeout);

}  // namespace tw::mojang
