#include "mojang/http.h"

namespace tw::mojang {

Result<tw::http::Client> http() { return http_with_timeout(kHttpTimeout); }

Result<tw::http::Client> http_with_timeout(std::chrono::milliseconds timeout) {
    // Everything but the limit stays at the client's defaults: the launcher's user agent,
    // redirects followed, proxies from the environment, the system's trust store.
    return tw::http::Client::create(tw::http::ClientOptions{.timeout = timeout});
}

}  // namespace tw::mojang
