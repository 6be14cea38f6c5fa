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
#include "app/languages.hpp"
#include "app/path_trust.hpp"
#include "platform/files.hpp"
#include "platform/linux/cookie_store.hpp"
#include "state/cookie_store.hpp"
#include "platform/linux/downloads.hpp"
#include "platform/linux/opener.hpp"
#include "window/links.hpp"
#include "window/page_menu.hpp"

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

window::EngineItem engine_item(WebKitContextMenuItem* item) {
    using E = window::EngineItem;
    if (webkit_context_menu_item_is_separator(item)) return E::Separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            return E::OpenLinkInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
            return E::OpenImageInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
            return E::SaveImageAs;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
            return E::OpenFrameInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
            return E::OpenMediaInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            return E::Spelling;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            return E::GoBack;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            return E::GoForward;
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            return E::Stop;
        default:
            return E::Other;
    }
}

void on_open_in_browser(GSimpleAction*, GVariant* target, gpointer) {
    // The new-window rule: there are no other windows, the browser gets it.
    window::refuse_new_window(g_variant_get_string(target, nullptr), open_in_browser);
}

void on_save_image(GSimpleAction*, GVariant* target, gpointer view) {
    ask_where_to_save(WEBKIT_WEB_VIEW(view), g_variant_get_string(target, nullptr),
                      window::suggested_image_name(g_variant_get_string(target, nullptr)));
}

void on_undo(GSimpleAction*, GVariant*, gpointer view) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), WEBKIT_EDITING_COMMAND_UNDO);
}

void on_redo(GSimpleAction*, GVariant*, gpointer view) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), WEBKIT_EDITING_COMMAND_REDO);
}

WebKitContextMenuItem* action_item(const char* name, const GVariantType* parameter, GCallback activate,
                                   WebKitWebView* view, const std::string& label, GVariant* target) {
    GSimpleAction* action = g_simple_action_new(name, parameter);
    g_signal_connect(action, "activate", activate, view);
    WebKitContextMenuItem* item =
        webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), target);
    g_object_unref(action);
    return item;
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
    std::vector<WebKitContextMenuItem*> engine;
    std::vector<window::EngineItem> kinds;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        engine.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
        kinds.push_back(engine_item(item));
    }
    window::MenuTarget target;
    if (webkit_hit_test_result_context_is_link(hit))
        if (const char* uri = webkit_hit_test_result_get_link_uri(hit)) target.link = uri;
    if (webkit_hit_test_result_context_is_image(hit))
        if (const char* uri = webkit_hit_test_result_get_image_uri(hit)) target.image = uri;
    target.editable = webkit_hit_test_result_context_is_editable(hit);

    webkit_context_menu_remove_all(menu);
    using K = window::MenuEntry::Kind;
    for (const window::MenuEntry& e : window::plan_page_menu(kinds, target)) {
        WebKitContextMenuItem* item = nullptr;
        switch (e.kind) {
            case K::Engine:
                item = engine[e.engine_index];
                g_object_ref(item);
                break;
            case K::Separator:
                item = webkit_context_menu_item_new_separator();
                break;
            case K::OpenInBrowser:
                item = action_item("open-in-browser", G_VARIANT_TYPE_STRING, G_CALLBACK(on_open_in_browser), view,
                                   e.label, g_variant_new_string(e.url.c_str()));
                break;
            case K::SaveImage:
                item = action_item("save-image", G_VARIANT_TYPE_STRING, G_CALLBACK(on_save_image), view, e.label,
                                   g_variant_new_string(e.url.c_str()));
                break;
            case K::Undo:
                item = action_item("undo", nullptr, G_CALLBACK(on_undo), view, e.label, nullptr);
                break;
            case K::Redo:
                item = action_item("redo", nullptr, G_CALLBACK(on_redo), view, e.label, nullptr);
                break;
        }
        webkit_context_menu_append(menu, item);
        if (e.kind == K::Engine) g_object_unref(item);
    }
    for (WebKitContextMenuItem* item : engine) g_object_unref(item);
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

namespace {

bool spelling_languages_set = false;

// LANGUAGE, LC_ALL, LC_MESSAGES and LANG, as GLib reads them.
std::vector<std::string> locale_language_names() {
    std::vector<std::string> names;
    for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
    return names;
}

// Once per run, whichever asks first.
gboolean set_spelling_languages(gpointer data) {
    if (spelling_languages_set) return G_SOURCE_REMOVE;
    spelling_languages_set = true;
    const std::vector<std::string> languages = spelling_languages(locale_language_names());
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
            const std::filesystem::path cookie_file = data_dir / state::kCookieStoreName;
            (void)set_aside_unreadable_database(cookie_file);
            webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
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

    // navigator.language, Intl and Accept-Language; WebKit would say "C"
    // for the C locale.
    const std::vector<std::string> page = page_languages(locale_language_names());
    std::vector<const gchar*> tags;
    for (const auto& t : page) tags.push_back(t.c_str());
    tags.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, tags.data());

    // The spelling languages, and with them the dictionaries, come later: see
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
