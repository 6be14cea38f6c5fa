/*
 * Tracks each WebKit download of the installed contexts from "download-started" to "finished" in
 * one map keyed by the download, and the map holds a reference to each download until it finishes.
 * A page's own download is written into the user's download directory under a fresh hidden name
 * and, once finished, renamed beside the files already there. A download the user chose through
 * the file chooser is written straight to the chosen file. A 500 ms timer per download refreshes
 * one progress notification, and the final success or failure notice replaces it by id. Downloads
 * the navigation policy refuses are cancelled at once and never announced, and on exit every
 * running download loses its temporary file and is cancelled without a notice.
 */
#include "platform/linux/downloads.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/translate.hpp"
#include "platform/files.hpp"
#include "platform/linux/download_files.hpp"
#include "platform/linux/notifications.hpp"
#include "platform/linux/opener.hpp"
#include "platform/linux/navigation_policy.hpp"
#include "window/downloads.hpp"

namespace olvary::platform {

namespace {

// The state of one download from its start to its "finished" signal; on_finished moves it out of
// the map before acting on it.
struct Item {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // The id of the 500 ms progress timer, 0 when none runs; stop_progress removes it.
    guint progress_source = 0;
    // The last progress text sent, so a tick that produces the same text sends nothing.
    std::string shown_progress;
    // The notification that shows this download, once the service took it;
    // the final notice replaces it.
    std::shared_ptr<std::uint32_t> notice = std::make_shared<std::uint32_t>(0);
    // Where the user chose to save it; empty for a page's own download.
    std::filesystem::path chosen;
    // For a page's own download, the directory chosen in on_decide_destination; the hidden
    // temporary and the final name both live there.
    std::filesystem::path dir;
    std::string temporary;  // empty until a destination was chosen
    // The sanitized name the page suggested, which place_download tries first; for a chosen file,
    // on_failed fills it from the chosen name so the failure notice can quote it.
    std::string wanted;
    bool failed = false;
    bool refused = false;  // stopped before anything was written; says nothing
};

// Every download still running, each holding the reference taken in on_download_started that
// on_finished drops; exiting silences the failure notices of the downloads cancelled on exit.
struct Downloads {
    std::map<WebKitDownload*, Item> active;
    bool exiting = false;
};

// One instance for the process, made on first use.
Downloads& downloads() {
    static Downloads d;
    return d;
}

// Wraps the name in curly double quotes for the notices.
std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// Set while the file chooser's own download is started.
bool saving_chosen_file = false;

// Removes the progress timer if one runs and zeroes the id, so a second call does nothing.
void stop_progress(Item& item) {
    if (item.progress_source) g_source_remove(item.progress_source);
    item.progress_source = 0;
}

// Uses the progress notice's id, if the service reported one, as the notice to replace; a download
// with no known name gets the generic text.
void notify_failure(const Item& item) {
    NotificationRequest request{tr("Download failed"),
                                item.wanted.empty() ? std::string(tr("A download couldn't be completed."))
                                                    : fill(tr("{1} couldn't be downloaded."), {quoted(item.wanted)})};
    request.replaces_id = *item.notice;
    send_notification(request);
}

// The file's content type from its name and its first bytes.
std::string content_type_of(const std::filesystem::path& file) {
    GFile* f = g_file_new_for_path(file.c_str());
    // Stays empty when GIO cannot query the file, which the predicate in notify_saved reads as
    // unknown.
    std::string out;
    if (GFileInfo* info = g_file_query_info(f, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                            nullptr, nullptr)) {
        if (const char* type = g_file_info_get_content_type(info)) out = type;
        g_object_unref(info);
    }
    g_object_unref(f);
    return out;
}

// The notice names the directory by its last component only, so a file saved under the home's
// Downloads reads as being in "Downloads". If either path cannot become a URI, the notice carries
// no actions, only its text.
void notify_saved(const Item& item, const std::filesystem::path& dir, const std::string& name) {
    NotificationRequest request{tr("Download complete"),
                                fill(tr("{1} is in {2}."), {quoted(name), dir.filename().string()})};
    request.replaces_id = *item.notice;
    gchar* folder_uri = g_filename_to_uri(dir.c_str(), nullptr, nullptr);
    gchar* file_uri = g_filename_to_uri((dir / name).c_str(), nullptr, nullptr);
    if (folder_uri && file_uri) {
        const std::string type = content_type_of(dir / name);
        // may_open_download asks, through the predicate, whether the detected type is a kind of a
        // given parent type; the Open button and its action exist only when the answer is yes.
        const bool openable = window::may_open_download(name, [&type](std::string_view parent) {
            // Unknown content is judged by its name alone.
            return !type.empty() && g_content_type_is_a(type.c_str(), std::string(parent).c_str());
        });
        // The default handler of a directory is the file manager; of the
        // file, the application the user picked for its type.
        request.on_action = [folder = std::string(folder_uri), file = std::string(file_uri), openable](
                                const std::string& action, const std::string&) {
            if (action == "default") open_in_browser(folder);
            if (action == "open" && openable) open_in_browser(file);
        };
        request.default_label = tr("Show in folder");
        if (openable) request.buttons.emplace_back("open", tr("Open"));
    }
    g_free(folder_uri);
    g_free(file_uri);
    send_notification(request);
}

// The timer's data is the bare download pointer with no reference of its own, so it is used only
// after the map lookup finds it; once the download has left the map, the timer ends itself.
gboolean on_progress_tick(gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    auto it = downloads().active.find(download);
    if (it == downloads().active.end()) return G_SOURCE_REMOVE;
    Item& item = it->second;
    window::DownloadProgress progress;
    // Time since on_download_started made the item, in milliseconds.
    progress.running = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            item.started);
    progress.received = webkit_download_get_received_data_length(download);
    if (WebKitURIResponse* response = webkit_download_get_response(download))
        progress.total = webkit_uri_response_get_content_length(response);
    auto text = window::progress_text(progress);
    // With no text from progress_text, or with the same text as last time, nothing is sent, so the
    // notification is not re-sent every half second.
    if (!text || *text == item.shown_progress) return G_SOURCE_CONTINUE;
    item.shown_progress = *text;
    // A chosen file is named by its file name; a page's download by its suggested name, which
    // stays empty until decide-destination has run.
    const std::string name = !item.chosen.empty() ? item.chosen.filename().string() : item.wanted;
    NotificationRequest request{name.empty() ? std::string(tr("Downloading a file"))
                                             : fill(tr("Downloading {1}"), {quoted(name)}),
                                *text};
    request.replaces_id = *item.notice;
    // The id arrives later through on_sent; the shared pointer lets it reach the item's notice
    // even after on_finished has moved the item out of the map.
    request.on_sent = [notice = item.notice](std::uint32_t id) { *notice = id; };
    send_notification(request);
    return G_SOURCE_CONTINUE;
}

// Writes the download to `file`, replacing it: the caller has made sure the
// file may be replaced.
void save_to(WebKitDownload* download, const std::filesystem::path& file) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // A path GLib cannot turn into a URI cancels the download instead of leaving it without a
    // destination.
    if (!uri) {
        webkit_download_cancel(download);
        return;
    }
    // Overwriting must be allowed because the hidden temporary already exists as an empty file,
    // and a chosen file the user agreed to replace may exist too.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
}

// Returning TRUE tells WebKit the destination is handled here; FALSE, for a download not in the
// map, leaves the choice to other handlers.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto it = downloads().active.find(download);
    if (it == downloads().active.end()) return FALSE;
    Item& item = it->second;
    // A refused download is being cancelled, so it gets no destination.
    if (item.refused) return TRUE;
    // The chooser asked before replacing a file.
    if (!item.chosen.empty()) {
        save_to(download, item.chosen);
        return TRUE;
    }
    // A missing suggestion is sanitized from the empty string.
    item.wanted = window::sanitize_download_name(suggested ? suggested : "");
    item.dir = user_download_directory();
    auto temporary = create_download_temporary(item.dir);
    // If the directory or the hidden file cannot be made, the download is cancelled with temporary
    // still empty, so on_failed has no file to remove.
    if (!temporary) {
        webkit_download_cancel(download);
        return TRUE;
    }
    item.temporary = *temporary;
    // The hidden file is ours, made empty just now for this download.
    save_to(download, item.dir / item.temporary);
    return TRUE;
}

// The item stays in the map here: "finished" follows, and on_finished removes it, sees failed and
// places nothing.
void on_failed(WebKitDownload* download, GError*, gpointer) {
    auto it = downloads().active.find(download);
    if (it == downloads().active.end()) return;
    Item& item = it->second;
    item.failed = true;
    // So the failure notice can quote the chosen file's name.
    if (!item.chosen.empty()) item.wanted = item.chosen.filename().string();
    if (!item.temporary.empty()) remove_download_temporary(item.dir, item.temporary);
    stop_progress(item);
    // No notice on exit, when every download is cancelled on purpose, nor for a refused one.
    if (!downloads().exiting && !item.refused) notify_failure(item);
}

// Comes after "failed" too; only a download that did not fail is placed.
void on_finished(WebKitDownload* download, gpointer) {
    auto it = downloads().active.find(download);
    if (it == downloads().active.end()) return;
    // The item is moved out and erased before any work, so nothing later finds it, and the
    // reference taken at start is dropped here.
    Item item = std::move(it->second);
    downloads().active.erase(it);
    stop_progress(item);
    g_object_unref(download);
    if (item.failed) return;
    if (!item.chosen.empty()) {
        notify_saved(item, item.chosen.parent_path(), item.chosen.filename().string());
        return;
    }
    // A page's download that never got a temporary has nothing to place.
    if (item.temporary.empty()) return;
    // place_download never replaces a file: with "a.pdf" taken it tries "a.pdf (1)", then "a.pdf
    // (2)", and the name it got is the one announced.
    auto placed = place_download(item.dir, item.temporary, item.wanted);
    if (!placed) {
        // If no name could be taken, the hidden file is removed so nothing is left behind.
        remove_download_temporary(item.dir, item.temporary);
        notify_failure(item);
        return;
    }
    notify_saved(item, item.dir, *placed);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // Can run twice for one download, once from the signal and once from on_save_response; the
    // second call finds it in the map and returns.
    if (downloads().active.count(download)) return;
    Item item;
    // One the user asked for through the file chooser is theirs, whoever
    // the page is.
    if (!saving_chosen_file) {
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        // refuse_download returns a value when the view's policy turns this URI down; the item is
        // still added so that the download's signals find it.
        item.refused = refuse_download(webkit_download_get_web_view(download), uri ? uri : "").has_value();
    }
    // The map takes its own reference on the download, and on_finished drops it.
    auto [it, added] = downloads().active.emplace(WEBKIT_DOWNLOAD(g_object_ref(download)), std::move(item));
    // The timer gets the bare pointer; on_progress_tick checks the map before using it.
    if (!it->second.refused) it->second.progress_source = g_timeout_add(500, on_progress_tick, download);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
    // Cancelled only after the handlers are connected, so "failed" and "finished" reach on_failed
    // and on_finished and the item is removed.
    if (downloads().active[download].refused) webkit_download_cancel(download);
}

// Lives from ask_where_to_save until on_save_response deletes it, holding the chooser's reference.
struct SaveRequest {
    GtkFileChooserNative* chooser;
    WebKitWebView* view;  // weak: cleared if the view goes first
    std::string uri;
};

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<SaveRequest*>(data);
    if (response == GTK_RESPONSE_ACCEPT && request->view) {
        gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (path) {
            // Set around the start so that on_download_started does not apply the page's refusal
            // rule to a file the user chose.
            saving_chosen_file = true;
            WebKitDownload* download = webkit_web_view_download_uri(request->view, request->uri.c_str());
            // "download-started" has registered it; the destination is not
            // asked for before the main loop runs again.
            auto it = downloads().active.find(download);
            // If "download-started" did not register it, it is registered here so its handlers are
            // connected and the item exists.
            if (it == downloads().active.end()) {
                on_download_started(webkit_web_view_get_context(request->view), download, nullptr);
                it = downloads().active.find(download);
            }
            saving_chosen_file = false;
            // Setting chosen before the main loop runs again makes on_decide_destination write to
            // this file and not to a temporary.
            it->second.chosen = path;
            // Drops the reference webkit_web_view_download_uri returned; the map keeps its own.
            g_object_unref(download);
            g_free(path);
        }
    }
    // The weak pointer is detached while the view still lives, because the request it points into
    // is about to be freed.
    if (request->view) g_object_remove_weak_pointer(G_OBJECT(request->view), reinterpret_cast<gpointer*>(&request->view));
    g_object_unref(request->chooser);
    delete request;
}

}  // namespace

bool download_decides_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // Only response decisions can become downloads; navigation and new-window decisions are left
    // to other handlers.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const window::ShownResponse shown{
        webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != FALSE,
        webkit_response_policy_decision_is_mime_type_supported(response_decision) != FALSE,
        response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0};
    // window::save_instead_of_showing judges from the main-frame flag, whether WebKit can show the
    // type, and the status code, which is 0 when there is no response.
    if (!window::save_instead_of_showing(shown)) return false;
    webkit_policy_decision_download(decision);
    return true;
}

void ask_where_to_save(WebKitWebView* view, const std::string& uri, const std::string& suggested_name) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        tr("Save Image"), GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
        tr("_Save"), tr("_Cancel"));
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    // GTK asks before replacing an existing file, which is why save_to may overwrite a chosen
    // file.
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    const std::filesystem::path dir = user_download_directory();
    // The chooser opens there even if it cannot be made; it then says so.
    (void)make_directories(dir, 0755);
    gtk_file_chooser_set_current_folder(fc, dir.c_str());
    gtk_file_chooser_set_current_name(fc, suggested_name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* request = new SaveRequest{chooser, view, uri};
    // The weak pointer sets request->view to null if the view is destroyed while the dialog is
    // open, and the response then only cleans up.
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&request->view));
    g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void install_downloads(WebKitWebView* view) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    // Remembers only the last context connected: a repeat call with that same context connects
    // nothing, while a different context gets its own connection.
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
                // Removes the hidden files a killed run left before on_finished could rename or
                // remove them.
                remove_download_leftovers(user_download_directory());
                return {};
            },
        .on_event =
            [](App&, RunEvent event) {
                if (event != RunEvent::Exit) return;
                Downloads& d = downloads();
                // Set first, so failures caused by the cancels below send no notice.
                d.exiting = true;
                for (auto& [download, item] : d.active) {
                    stop_progress(item);
                    if (!item.temporary.empty()) remove_download_temporary(item.dir, item.temporary);
                    // Cleared so that a later "failed" for this download does not try to remove
                    // the file again.
                    item.temporary.clear();
                    webkit_download_cancel(download);
                }
            },
    };
}

}  // namespace olvary::platform
