// The bridge: command calls from the page arrive as POST requests to the bridge scheme (or,
// in a page that cannot reach that scheme at all, as script messages) and leave as their
// replies. An empty POST, which names no command, is how the page finds out that the scheme
// answers.
#include <atomic>
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "platform/json/generic.h"
#include "platform/json/reader.h"
#include "platform/shell/policy.h"
#include "platform/shell/response.h"
#include "platform/shell/shell_internal.h"

namespace tw::shell::detail {

namespace {

constexpr gsize kMaxBodyBytes = 16u << 20;

// The one way back to the page for a call: a scheme request or a script message reply.
struct Pending {
    WebKitURISchemeRequest* request = nullptr;
    WebKitScriptMessageReply* message_reply = nullptr;
    JSCContext* js_context = nullptr;
    std::atomic<bool> done{false};

    ~Pending() { release(); }

    // Main thread. The last owner of a call can be a worker that drops its resolver after the
    // reply went out; WebKit's and JavaScriptCore's objects must not be let go there.
    void release() {
        if (request) g_object_unref(request);
        if (message_reply) webkit_script_message_reply_unref(message_reply);
        if (js_context) g_object_unref(js_context);
        request = nullptr;
        message_reply = nullptr;
        js_context = nullptr;
    }
};

std::vector<std::pair<std::string, std::string>> cors_headers() {
    return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
            {"Vary", "Origin"},
            {"Cache-Control", "no-store"}};
}

// Main thread.
void answer(Pending& pending, const Result<nlohmann::ordered_json>& result, unsigned failure_status) {
    if (pending.request) {
        Reply reply;
        reply.status = result.ok() ? 200 : failure_status;
        reply.content_type = "application/json";
        reply.body = result.ok() ? to_json_text(result.value()) : to_json_text(result.error());
        reply.headers = cors_headers();
        finish(pending.request, std::move(reply));
        pending.release();
        return;
    }
    if (pending.message_reply) {
        nlohmann::ordered_json envelope;
        envelope["ok"] = result.ok();
        if (result.ok())
            envelope["value"] = result.value();
        else
            envelope["error"] = result.error();
        std::string text = to_json_text(envelope);
        JSCValue* value = jsc_value_new_string(pending.js_context, text.c_str());
        webkit_script_message_reply_return_value(pending.message_reply, value);
        g_object_unref(value);
        pending.release();
    }
}

// Any thread: the reply is finished on the main thread, once.
void complete(const std::shared_ptr<Pending>& pending, Result<nlohmann::ordered_json> result,
              unsigned failure_status = 400) {
    if (pending->done.exchange(true)) return;
    struct Job {
        std::shared_ptr<Pending> pending;
        Result<nlohmann::ordered_json> result;
        unsigned failure_status;
    };
    // The thread that owns the default context is the one running the loop: answer at once.
    // Any other thread queues the reply. (g_main_context_invoke would run it on the calling
    // worker whenever the loop is between runs, e.g. while the closed window is drained.)
    if (g_main_context_is_owner(g_main_context_default())) {
        answer(*pending, result, failure_status);
        return;
    }
    auto* job = new Job{pending, std::move(result), failure_status};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            answer(*job->pending, job->result, job->failure_status);
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
}

// Answers a call whose handler let go of it without replying, so the page never waits forever.
struct ReplyGuard {
    ReplyGuard(std::shared_ptr<Pending> p, std::string c) : pending(std::move(p)), command(std::move(c)) {}
    ReplyGuard(const ReplyGuard&) = delete;
    ReplyGuard& operator=(const ReplyGuard&) = delete;
    std::shared_ptr<Pending> pending;
    std::string command;
    ~ReplyGuard() {
        if (!pending->done.load()) complete(pending, fail("command " + command + " ended without a reply"));
    }
};

void dispatch(Shell& shell, const std::string& command, const std::string& body,
              const std::shared_ptr<Pending>& pending) {
    // NB: the strict reader bounds the nesting; a generic value or its conversions would
    // recurse once per level and a few kilobytes of brackets would overflow a thread's stack.
    nlohmann::json payload = nlohmann::json::object();
    if (!body.empty()) {
        auto parsed = json::parse_generic(body);
        if (!parsed.ok()) {
            std::string why = parsed.error();
            if (why.starts_with("recursion limit exceeded"))
                why = "nested deeper than " + std::to_string(json::kMaxDepth) + " levels (" + why + ")";
            complete(pending, fail("invalid arguments for " + command + ": " + why));
            return;
        }
        payload = std::move(parsed).value();
    }
    const std::string& label = shell.window_config->label;

    if (auto colon = command.find(':'); colon != std::string::npos) {
        std::string_view area(command.data(), colon);
        std::string_view name(command.data() + colon + 1, command.size() - colon - 1);
        // Only the application's own page reaches this point (checked by the callers).
        if (!shell.context->permissions.allowed(area, name, label, /*local_content=*/true)) {
            complete(pending, fail(command + " not allowed"), 403);
            return;
        }
        try {
            complete(pending, run_builtin(shell, area, name, payload));
        } catch (const std::exception& e) {
            complete(pending, fail(command + ": " + e.what()));
        }
        return;
    }

    auto guard = std::make_shared<ReplyGuard>(pending, command);
    Invocation invocation{
        .command = command,
        .payload = std::move(payload),
        .bytes_payload = false,
        .window_label = label,
        .resolve = [guard](Result<nlohmann::ordered_json> result) { complete(guard->pending, std::move(result)); },
    };
    bool taken = false;
    try {
        taken = shell.options.handler && shell.options.handler(invocation);
    } catch (const std::exception& e) {
        complete(pending, fail(command + ": " + e.what()));
        return;
    } catch (...) {
        complete(pending, fail(command + ": unknown failure"));
        return;
    }
    if (!taken) complete(pending, fail("command " + command + " not found"), 404);
}

std::string header(SoupMessageHeaders* headers, const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

// The only body the page's bridge sends is a string, which fetch labels "text/plain;charset=UTF-8".
bool is_string_body(const std::string& content_type) {
    std::string compact;
    for (char c : content_type)
        if (c != ' ' && c != '\t') compact += static_cast<char>(g_ascii_tolower(c));
    return compact == "text/plain;charset=utf-8";
}

bool read_body(WebKitURISchemeRequest* request, std::string& out, std::string& error) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return true;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        GError* err = nullptr;
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &err);
        if (n < 0) {
            error = err ? err->message : "read failed";
            if (err) g_error_free(err);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (out.size() + static_cast<gsize>(n) > kMaxBodyBytes) {
            error = "request body too large";
            ok = false;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    g_object_unref(stream);
    return ok;
}

bool carries_message_key(const Shell& shell, JSCValue* message) {
    if (shell.message_key.empty() || !jsc_value_is_object(message)) return false;
    JSCValue* key_value = jsc_value_object_get_property(message, "key");
    bool same = false;
    if (jsc_value_is_string(key_value)) {
        gchar* key = jsc_value_to_string(key_value);
        same = key != nullptr && shell.message_key == key;
        g_free(key);
    }
    g_object_unref(key_value);
    return same;
}

}  // namespace

// NB: WebKitGTK 2.50 crashes the process when the body of a request that carries a Blob, or
// a FormData with files, is read here. The page's bridge only ever sends strings, so any
// other kind of body is refused by its content type before anything is read. Keep this until
// the oldest supported WebKitGTK reads such bodies safely.
namespace webkit_body_crash {
bool must_refuse(const std::string& content_type) { return !is_string_body(content_type); }
}  // namespace webkit_body_crash

void serve_bridge(Shell& shell, WebKitURISchemeRequest* request) {
    auto pending = std::make_shared<Pending>();
    pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));

    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    std::string method = method_text ? method_text : "";
    std::string origin = header(headers, "Origin");

    // Bridge calls are answered only for the application's own page in the window "main".
    bool own_page = webkit_uri_scheme_request_get_web_view(request) == shell.view &&
                    view_shows_app_page(shell) && origin == kAppOrigin;
    if (!own_page) {
        complete(pending, fail("bridge refused: the caller is not the application's own page"), 403);
        return;
    }
    if (method == "OPTIONS") {
        Reply reply;
        reply.status = 204;
        reply.content_type = "text/plain";
        reply.headers = cors_headers();
        reply.headers.emplace_back("Access-Control-Allow-Methods", "POST");
        reply.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
        pending->done = true;
        finish(request, std::move(reply));
        return;
    }
    if (method != "POST") {
        complete(pending, fail("bridge calls are POST requests"), 405);
        return;
    }
    if (webkit_body_crash::must_refuse(header(headers, "Content-Type"))) {
        complete(pending, fail("bridge refused: the request body must be a string"), 415);
        return;
    }
    std::string body, error;
    if (!read_body(request, body, error)) {
        complete(pending, fail("bridge request: " + error), 400);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string encoded = path && *path == '/' ? path + 1 : (path ? path : "");
    gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
    if (!decoded || encoded.empty()) {
        g_free(decoded);
        complete(pending, fail("bridge request names no command"), 400);
        return;
    }
    std::string command = decoded;
    g_free(decoded);
    dispatch(shell, command, body, pending);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    auto pending = std::make_shared<Pending>();
    pending->message_reply = webkit_script_message_reply_ref(reply);
    pending->js_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));

    // A script message says nothing of the frame that sent it. The key is known only to the
    // page script, which runs in the top frame of the application's own page alone.
    if (!view_shows_app_page(shell) || !carries_message_key(shell, message)) {
        complete(pending, fail("bridge refused: the caller is not the application's own page"));
        return TRUE;
    }
    JSCValue* command_value = jsc_value_object_get_property(message, "command");
    JSCValue* body_value = jsc_value_object_get_property(message, "body");
    bool well_formed = jsc_value_is_string(command_value) && jsc_value_is_string(body_value);
    std::string command, body;
    if (well_formed) {
        gchar* c = jsc_value_to_string(command_value);
        gchar* b = jsc_value_to_string(body_value);
        command = c ? c : "";
        body = b ? b : "";
        g_free(c);
        g_free(b);
    }
    g_object_unref(command_value);
    g_object_unref(body_value);
    if (!well_formed || command.empty()) {
        complete(pending, fail("bridge refused: the message body must be a string"));
        return TRUE;
    }
    // The same bound as a request's body on the main path.
    if (body.size() > kMaxBodyBytes) {
        complete(pending, fail("bridge request: request body too large"));
        return TRUE;
    }
    dispatch(shell, command, body, pending);
    return TRUE;
}

}  // namespace tw::shell::detail
