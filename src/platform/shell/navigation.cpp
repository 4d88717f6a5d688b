// Where the web view may go: the main frame never leaves the application's pages, and no
// second web view is ever created.
#include <string>

#include "platform/dirs/dirs.h"
#include "platform/shell/policy.h"
#include "platform/shell/shell_internal.h"

namespace tw::shell::detail {

namespace {

void open_new_window_target(Shell& shell, const std::string& uri) {
    switch (new_window_verdict(uri, dirs::launcher_data_dir())) {
        case NewWindowVerdict::HandToOpener:
            (void)open_with_desktop(shell, uri);
            break;
        case NewWindowVerdict::OpenFolder:
            // The folder that was checked, never a second resolution of the address.
            if (auto folder = resolved_folder_under(file_url_path(uri), dirs::launcher_data_dir()))
                (void)open_with_desktop(shell, file_uri(*folder));
            break;
        case NewWindowVerdict::Refuse:
            break;
    }
}

std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

}  // namespace

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;

    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    std::string uri = request_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        open_new_window_target(shell, uri);
        return TRUE;
    }
    switch (navigation_verdict(uri)) {
        case NavigationVerdict::Load:
            webkit_policy_decision_use(decision);
            break;
        case NavigationVerdict::HandToOpener:
            webkit_policy_decision_ignore(decision);
            (void)open_with_desktop(shell, uri);
            break;
        case NavigationVerdict::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // Only reached when a new-window request got past the policy: apply the same rule and
    // still create nothing.
    open_new_window_target(*static_cast<Shell*>(data), request_uri(action));
    return nullptr;
}

}  // namespace tw::shell::detail
