#include "platform/linux/downloads.hpp"

#include <map>
#include <string>

#include "platform/linux/download_files.hpp"
#include "platform/linux/notifications.hpp"
#include "platform/linux/opener.hpp"
#include "window/downloads.hpp"

namespace olvary::platform {

namespace {

struct Item {
    std::filesystem::path dir;
    std::string temporary;  // empty until a destination was chosen
    std::string wanted;
    bool failed = false;
};

struct Downloads {
    std::map<WebKitDownload*, Item> active;
    bool exiting = false;
};

Downloads& downloads() {
    static Downloads d;
    return d;
}

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

void notify_failure(const std::string& wanted) {
    send_notification({"Download failed", wanted.empty() ? std::string("A download couldn't be completed.")
                                                         : quoted(wanted) + " couldn't be downloaded."});
}

void notify_saved(const std::filesystem::path& dir, const std::string& name) {
    NotificationRequest request{"Download complete", quoted(name) + " is in " + dir.filename().string() + "."};
    gchar* uri = g_filename_to_uri(dir.c_str(), nullptr, nullptr);
    if (uri) {
        // The default handler of a directory is the file manager.
        request.on_action = [folder = std::string(uri)](const std::string& action, const std::string&) {
            if (action == "default") open_in_browser(folder);
        };
        request.default_label = "Show in folder";
        g_free(uri);
    }
    send_notification(request);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto it = downloads().active.find(download);
    if (it == downloads().active.end()) return FALSE;
    Item& item = it->second;
    item.wanted = window::sanitize_download_name(suggested ? suggested : "");
    item.dir = user_download_directory();
    auto temporary = create_download_temporary(item.dir);
    if (!temporary) {
        webkit_download_cancel(download);
        return TRUE;
    }
    item.temporary = *temporary;
    gchar* uri = g_filename_to_uri((item.dir / item.temporary).c_str(), nullptr, nullptr);
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // The hidden file is ours, made empty just now for this download.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
    auto it = downloads().active.find(download);
    if (it == downloads().active.end()) return;
    Item& item = it->second;
    item.failed = true;
    if (!item.temporary.empty()) remove_download_temporary(item.dir, item.temporary);
    if (!downloads().exiting) notify_failure(item.wanted);
}

// Comes after "failed" too; only a download that did not fail is placed.
void on_finished(WebKitDownload* download, gpointer) {
    auto it = downloads().active.find(download);
    if (it == downloads().active.end()) return;
    Item item = std::move(it->second);
    downloads().active.erase(it);
    g_object_unref(download);
    if (item.failed || item.temporary.empty()) return;
    auto placed = place_download(item.dir, item.temporary, item.wanted);
    if (!placed) {
        remove_download_temporary(item.dir, item.temporary);
        notify_failure(item.wanted);
        return;
    }
    notify_saved(item.dir, *placed);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    downloads().active.emplace(WEBKIT_DOWNLOAD(g_object_ref(download)), Item{});
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

// Runs after the navigation rule and the recovery's check of the first page,
// which see the response first and may have refused it already.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const window::ShownResponse shown{
        webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != FALSE,
        webkit_response_policy_decision_is_mime_type_supported(response_decision) != FALSE,
        response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0};
    if (!window::save_instead_of_showing(shown)) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
}

}  // namespace

void install_downloads(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    WebKitWebContext* context = webkit_web_view_get_context(view);
    static WebKitWebContext* connected = nullptr;
    if (connected == context) return;
    connected = context;
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

Facility downloads_facility() {
    return Facility{
        .name = "downloads",
        .init =
            [](App&) -> Status {
                remove_download_leftovers(user_download_directory());
                return {};
            },
        .on_event =
            [](App&, RunEvent event) {
                if (event != RunEvent::Exit) return;
                Downloads& d = downloads();
                d.exiting = true;
                for (auto& [download, item] : d.active) {
                    if (!item.temporary.empty()) remove_download_temporary(item.dir, item.temporary);
                    item.temporary.clear();
                    webkit_download_cancel(download);
                }
            },
    };
}

}  // namespace olvary::platform
