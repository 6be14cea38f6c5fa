#include "platform/linux/web_profile.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "app/languages.hpp"
#include "app/path_trust.hpp"
#include "platform/files.hpp"
#include "platform/linux/cookie_store.hpp"
#include "state/cookie_store.hpp"
#include "platform/linux/spelling.hpp"

namespace olvary::platform {

namespace {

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

std::vector<std::string> locale_language_names() {
    std::vector<std::string> names;
    for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
    return names;
}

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
    set_spelling_languages_at_the_latest(context);

    g_signal_connect_data(context, "initialize-notification-permissions",
                          G_CALLBACK(on_initialize_notification_permissions), new std::string(web_app.origin()),
                          [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));

    return context;
}

}  // namespace olvary::platform
