#include "platform/linux/page_permissions.hpp"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/assets.hpp"

namespace olvary::platform {

namespace {

constexpr std::string_view kOriginPlaceholder = "\"__OLVARY_APP_ORIGIN__\"";

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Location, camera, microphone, notifications from frames and whatever
    // else a page asks for: no prompt, refused.
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer) {
    // Only a granted origin reaches this, and none is granted; the web app's
    // notifications go through `notify`.
    return TRUE;
}

std::string notification_script(const url::Url& web_app) {
    auto text = embedded_asset("page-notifications.js");
    if (!text) return {};
    std::string source(*text);
    std::string origin = nlohmann::json(web_app.origin()).dump();
    if (auto at = source.find(kOriginPlaceholder); at != std::string::npos)
        source.replace(at, kOriginPlaceholder.size(), origin);
    else
        return {};
    return source;
}

}  // namespace

void install_page_permissions(WebKitWebView* view, const url::Url& web_app) {
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);

    std::string source = notification_script(web_app);
    if (source.empty()) return;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace olvary::platform
