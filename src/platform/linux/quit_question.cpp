// The main view's part in a quit the user asks for: the page is asked to
// close (its beforeunload handler runs) and may ask the user to stay.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/translate.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/runtime.hpp"
#include "window/main_window.hpp"

namespace olvary::platform {

namespace {

// Zero means no timer is pending. Resetting it after removal stops a second call from removing a
// source that is already gone.
void stop_timer(Host& host) {
    if (host.page_answer_timer) g_source_remove(host.page_answer_timer);
    host.page_answer_timer = 0;
}

// Runs when the page has not answered in time. The stored id is cleared first because returning
// G_SOURCE_REMOVE ends this source anyway. A responsive web process counts as a slow answer; a
// missing view or a hung process counts as no answer.
gboolean on_no_answer(gpointer data) {
    auto& host = *static_cast<Host*>(data);
    host.page_answer_timer = 0;
    WebKitWebView* view = find_webview(*host.app, window::kMainWindowLabel);
    const bool responds = view && webkit_web_view_get_is_web_process_responsive(view);
    advance_quit(host, responds ? window::QuitInput::SlowAnswer : window::QuitInput::NoAnswer);
    return G_SOURCE_REMOVE;
}

// Restarting replaces any pending timer, so no more than one is ever waiting.
void start_timer(Host& host) {
    stop_timer(host);
    host.page_answer_timer = g_timeout_add_seconds(window::kPageAnswerSeconds, on_no_answer, &host);
}

// The engine's "close" means the page agreed to close. It is ignored once the run has released its
// host.
void on_view_close(WebKitWebView*, gpointer data) {
    auto* app = static_cast<App*>(data);
    if (app->host) advance_quit(*app->host, window::QuitInput::PageClosed);
}

// Holds the app and a reference to the engine's dialog until the user answers.
struct Question {
    App* app;
    WebKitScriptDialog* dialog;
};

void on_question_answered(GtkDialog* widget, gint response, gpointer data) {
    auto* q = static_cast<Question*>(data);
    // Only the Leave or Quit button accepts. Escape or closing the window counts as staying.
    const bool leave = response == GTK_RESPONSE_ACCEPT;
    webkit_script_dialog_confirm_set_confirmed(q->dialog, leave);
    webkit_script_dialog_close(q->dialog);
    // Releases the reference taken in on_script_dialog, after the engine has its answer.
    webkit_script_dialog_unref(q->dialog);
    gtk_widget_destroy(GTK_WIDGET(widget));
    if (q->app->host)
        advance_quit(*q->app->host, leave ? window::QuitInput::UserLeft : window::QuitInput::UserStayed);
    delete q;
}

// The engine's leave/stay question, as a dialog of our own: its answer
// tells a quit whether to go on.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    // Any other script dialog (alert, confirm, prompt) is left to the engine by returning FALSE.
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    auto* app = static_cast<App*>(data);
    if (!app->host) return FALSE;
    // Read before advance_quit changes the phase; it decides whether the question speaks of
    // quitting or of leaving the page.
    const bool quitting = app->host->quit_flow.phase() == window::QuitPhase::AskingPage;
    // Brings the window forward when a quit asked for this.
    advance_quit(*app->host, window::QuitInput::PageDialogShown);

    GtkWindow* parent = find_gtk_window(*app, window::kMainWindowLabel);
    const char* heading = quitting ? tr("Quit olvary?") : tr("Leave this page?");
    GtkWidget* widget = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", heading);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                             tr("Changes you made may not be saved."));
    gtk_window_set_title(GTK_WINDOW(widget), heading);
    gtk_dialog_add_button(GTK_DIALOG(widget), tr("_Stay"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(widget), quitting ? tr("_Quit") : tr("_Leave"), GTK_RESPONSE_ACCEPT);
    // Enter keeps the work.
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    // Freed in on_question_answered; the dialog reference keeps the engine waiting until then.
    auto* question = new Question{app, webkit_script_dialog_ref(dialog)};
    g_signal_connect(widget, "response", G_CALLBACK(on_question_answered), question);
    gtk_window_present(GTK_WINDOW(widget));
    // TRUE tells the engine this dialog is handled here.
    return TRUE;
}

}  // namespace

// Feeds one input to the quit flow and carries out the step it returns.
void advance_quit(Host& host, window::QuitInput input) {
    switch (host.quit_flow.on(input)) {
        case window::QuitStep::Nothing:
            return;
        case window::QuitStep::AskPage: {
            WebKitWebView* view = find_webview(*host.app, window::kMainWindowLabel);
            // With no main view there is no page to ask, so the flow is told the session ends and
            // the program quits with status 0.
            if (!view) {
                host.quit_flow.on(window::QuitInput::SessionEnds);
                quit_now(host, 0);
                return;
            }
            // The timer starts before try_close, so a page that never answers still moves the quit
            // along.
            start_timer(host);
            webkit_web_view_try_close(view);
            return;
        }
        case window::QuitStep::ShowQuestion:
            stop_timer(host);
            (void)window::show_main_window(*host.app);
            return;
        case window::QuitStep::AwaitClose:
            start_timer(host);
            return;
        case window::QuitStep::KeepRunning:
            stop_timer(host);
            return;
        case window::QuitStep::QuitNow:
            stop_timer(host);
            quit_now(host, 0);
            return;
    }
}

void install_quit_question(App& app, GtkWindow*, WebKitWebView* view) {
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), &app);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &app);
}

}  // namespace olvary::platform
