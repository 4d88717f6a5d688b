// The asset scheme: the embedded interface served to the web view.
#include <string>

#include "platform/shell/policy.h"
#include "platform/shell/response.h"
#include "platform/shell/shell_internal.h"

namespace tw::shell::detail {

// Answers one request for an embedded file. A request whose method is neither GET nor HEAD gets a
// 405 before the table is asked. Otherwise the path is looked up, then the configured entry page,
// and a 404 goes out if both miss. The shared headers are set first, so all three outcomes carry
// them.
void serve_asset(Shell& shell, WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path && *raw_path ? raw_path : "/";
    const app::AssetTable& assets = *shell.context->assets;

    Reply reply;
    reply.headers = {
        {"Content-Security-Policy", content_security_policy()},
        {"Access-Control-Allow-Origin", std::string(kAppOrigin)},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
    };
    // A null method skips this test and is served like a GET. The comparison ignores ASCII case.
    if (method && g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0) {
        reply.status = 405;
        reply.content_type = "text/plain; charset=utf-8";
        reply.body = "method not allowed";
        reply.headers.emplace_back("Allow", "GET, HEAD");
        finish(request, std::move(reply));
        return;
    }

    // Paths the table does not hold get the entry page: the interface routes on its own.
    std::string served_path = path;
    auto bytes = assets.lookup(path);
    if (!bytes) {
        served_path = "/" + shell.window_config->page;
        bytes = assets.lookup(served_path);
    }
    if (!bytes) {
        reply.status = 404;
        reply.content_type = "text/plain; charset=utf-8";
        reply.body = "not found";
        finish(request, std::move(reply));
        return;
    }
    // The type follows the file served, not the path asked for: with the page "index.html", an
    // unknown "/settings" is typed as "/index.html". The table's own type is asked for only when
    // this gives the generic one.
    reply.content_type = content_type_for(served_path);
    if (reply.content_type == "application/octet-stream")
        if (auto mime = assets.mime(served_path); mime && !mime->empty()) reply.content_type = std::string(*mime);
    reply.body = std::move(*bytes);
    finish(request, std::move(reply));
}

}  // namespace tw::shell::detail
