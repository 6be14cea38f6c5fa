#include "platform/linux/web_profile.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/assets.hpp"
#include "app/config.hpp"
#include "app/path_trust.hpp"
#include "platform/files.hpp"

namespace olvary::platform {

namespace {

constexpr std::string_view kOriginPlaceholder = "\"__OLVARY_APP_ORIGIN__\"";

void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
    // The web app's pages get the standard interface from our own script;
    // WebKit's is left to frames of that origin, which are refused at once.
    const auto* origin = static_cast<const std::string*>(data);
    WebKitSecurityOrigin* refused = webkit_security_origin_new_for_uri(origin->c_str());
    GList* disallowed = g_list_append(nullptr, refused);
    webkit_web_context_initialize_notification_permissions(context, nullptr, disallowed);
    g_list_free(disallowed);
    webkit_security_origin_unref(refused);
}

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

bool is_history_item(WebKitContextMenuItem* item) {
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            return true;
        default:
            return false;
    }
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    std::vector<WebKitContextMenuItem*> gone;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (is_history_item(item)) gone.push_back(item);
    }
    for (WebKitContextMenuItem* item : gone) webkit_context_menu_remove(menu, item);
    // No separator at either end or twice in a row once the items are gone.
    gone.clear();
    bool previous_separator = true;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        bool separator = is_separator(item);
        if (separator && previous_separator) gone.push_back(item);
        previous_separator = separator;
    }
    for (WebKitContextMenuItem* item : gone) webkit_context_menu_remove(menu, item);
    GList* items = webkit_context_menu_get_items(menu);
    GList* last = items ? g_list_last(items) : nullptr;
    if (last && is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data)))
        webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
    // An empty menu is not shown.
    return webkit_context_menu_get_n_items(menu) == 0;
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

// The profile holds the login cookie: its folder is made 0700 before WebKit
// makes it with the umask's mode, and one an older build left open is
// closed. WebKit's files inside keep the umask's modes; the folder guards them.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& dir) {
    if (auto made = make_directories(dir, 0700); !made) return made;
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected("cannot open " + dir.string() + ": " + std::strerror(errno));
    struct stat st {};
    std::expected<void, std::string> result;
    if (fstat(fd, &st) != 0) {
        result = std::unexpected("cannot read " + dir.string() + ": " + std::strerror(errno));
    } else {
        switch (private_folder_action(S_ISDIR(st.st_mode) ? EntryKind::Directory : EntryKind::Other, st.st_uid,
                                      st.st_mode & 07777, geteuid())) {
            case PrivateFolder::Keep:
                break;
            case PrivateFolder::Close:
                if (fchmod(fd, 0700) != 0)
                    result = std::unexpected("cannot make " + dir.string() + " private: " + std::strerror(errno));
                break;
            case PrivateFolder::Refuse:
                result = std::unexpected(dir.string() + " belongs to another user");
                break;
        }
    }
    close(fd);
    return result;
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& language_names) {
    std::vector<std::string> out;
    for (const std::string& name : language_names) {
        if (name.empty() || name == "C" || name == "POSIX") continue;
        if (name.find_first_of(".@") != std::string::npos) continue;
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    return out;
}

namespace {

bool spelling_languages_set = false;

// Once per run, whichever asks first.
gboolean set_spelling_languages(gpointer data) {
    if (spelling_languages_set) return G_SOURCE_REMOVE;
    spelling_languages_set = true;
    std::vector<std::string> names;
    for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
    std::vector<std::string> languages = spelling_languages(names);
    if (languages.empty()) return G_SOURCE_REMOVE;
    std::vector<const gchar*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(WEBKIT_WEB_CONTEXT(data), list.data());
    return G_SOURCE_REMOVE;
}

}  // namespace

WebKitWebContext* web_context(const App& app, const url::Url& web_app) {
    static WebKitWebContext* context = nullptr;
    if (context) return context;

    const std::string id = app.config ? app.config->identity.identifier : std::string(kIdentifier);
    auto data_home = user_dir(UserDir::Data);
    auto cache_home = user_dir(UserDir::Cache);
    WebKitWebsiteDataManager* data = nullptr;
    std::string not_kept = "no home directory";
    if (data_home && cache_home) {
        const std::filesystem::path data_dir = *data_home / id;
        const std::filesystem::path cache_dir = *cache_home / id;
        auto ready = make_private_folder(data_dir);
        if (ready) ready = make_private_folder(cache_dir);
        if (ready) {
            data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                   cache_dir.c_str(), nullptr);
            WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
            webkit_cookie_manager_set_persistent_storage(cookies, (data_dir / "cookies.sqlite").c_str(),
                                                         WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
            webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
        } else {
            not_kept = ready.error();
        }
    }
    if (!data) {
        // Nowhere private to keep a profile: the page still works, without
        // keeping its data past this run.
        std::fprintf(stderr, "olvary: %s: the web profile is not kept\n", not_kept.c_str());
        data = webkit_website_data_manager_new_ephemeral();
        webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(data),
                                                WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    }

    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    // The languages, and with them the dictionaries, come later: see
    // set_spelling_languages_when_idle.
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    g_timeout_add_seconds_full(G_PRIORITY_LOW, kSpellingLanguagesAtTheLatest, set_spelling_languages, context, nullptr);

    g_signal_connect_data(context, "initialize-notification-permissions",
                          G_CALLBACK(on_initialize_notification_permissions), new std::string(web_app.origin()),
                          [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));

    return context;
}

void set_spelling_languages_when_idle(WebKitWebContext* context) {
    // The context is made once and kept for the whole run: the source may
    // hold it without a reference.
    g_idle_add_full(G_PRIORITY_LOW, set_spelling_languages, context, nullptr);
}

void install_view_policies(WebKitWebView* view, const url::Url& web_app) {
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);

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
