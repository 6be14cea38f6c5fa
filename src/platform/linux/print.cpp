/*
 * Gives printing to a file a default of a PDF in the documents folder, named after the page title.
 * set_defaults copies the operation's settings (or starts new ones), sets the output URI and
 * format, and installs the copy. print_page applies it before running its own dialog.
 * install_print_defaults applies it to prints a page starts itself.
 */
#include "platform/linux/print.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/files.hpp"
#include "window/print_target.hpp"

namespace olvary::platform {

namespace {

// window::print_folder chooses between the XDG documents folder (if any), home, and ~/Documents.
// An error from is_directory counts as the folder being absent.
std::filesystem::path documents_folder() {
    std::optional<std::filesystem::path> documents;
    // GLib reads XDG_DOCUMENTS_DIR from user-dirs.dirs.
    if (const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) documents = dir;
    const std::filesystem::path home = home_dir();
    std::error_code error;
    const bool home_documents = std::filesystem::is_directory(home / "Documents", error);
    return window::print_folder(documents, home, home_documents);
}

// Printing to a file defaults to "<documents>/<title>.pdf"; what the user
// chose in an earlier dialog of this run is kept otherwise.
void set_defaults(WebKitPrintOperation* operation, WebKitWebView* view) {
    GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation);
    // Works on a copy, so the settings the operation already holds are replaced in one call.
    GtkPrintSettings* own = settings ? gtk_print_settings_copy(settings) : gtk_print_settings_new();
    const gchar* title = webkit_web_view_get_title(view);
    const std::filesystem::path file = documents_folder() / window::print_file_name(title ? title : "");
    // If the path cannot become a URI, the copied settings go in unchanged.
    if (gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr)) {
        gtk_print_settings_set(own, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        gtk_print_settings_set(own, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        g_free(uri);
    }
    webkit_print_operation_set_print_settings(operation, own);
    g_object_unref(own);
}

// Returning FALSE lets the engine show its own dialog for the operation just adjusted.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
    set_defaults(operation, view);
    // The engine runs the dialog.
    return FALSE;
}

}  // namespace

void print_page(GtkWindow* window, WebKitWebView* view) {
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    set_defaults(operation, view);
    webkit_print_operation_run_dialog(operation, window);
    g_object_unref(operation);
}

void install_print_defaults(WebKitWebView* view) { g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr); }

}  // namespace olvary::platform
