// The webview host on Linux: GTK windows with a WebKitGTK view, looked up by
// label, and the record of the run (the run itself: runtime.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "url/url.hpp"
#include "window/quit_flow.hpp"
#include "window/page_watch.hpp"

namespace olvary::platform {

// Runs right after a window is created and configured, before it is shown.
using WindowCreatedHook = std::function<void(App&, const std::string& label, GtkWindow*)>;

// Every load the program itself asks of a view goes through load_in_view, so
// that its watchers learn of it before the engine does.
using LoadRequestedHook = std::function<void(WebKitWebView*, const std::string& uri)>;

// The user asks something of a view's page (a reload, a navigation, a
// script): its watchers may first replace a page that no longer answers.
// `load_follows`: a load is asked for right after.
using PageUseHook = std::function<void(WebKitWebView*, bool load_follows)>;

struct HostWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // Navigations asked for before the first page has committed wait for it,
    // so that the start page is really requested before a deep link replaces it.
    bool first_page_committed = false;
    std::string pending_navigation;
    std::vector<LoadRequestedHook> load_hooks;
    std::vector<PageUseHook> use_hooks;
    // Scripts asked for before a page is there to run them.
    window::ScriptsAfterLoad scripts;
};

// The host's record of one run: its windows, hooks and run state. Owned by
// run(), reached through App::host.
struct Host {
    App* app = nullptr;
    std::map<std::string, HostWindow, std::less<>> windows;
    std::vector<WindowCreatedHook> created_hooks;

    const std::function<Status(App&)>* setup = nullptr;
    bool quitting = false;
    int status = 0;
    // The display connection is gone: nothing can be asked of a window.
    bool display_lost = false;
    // A quit the user asks for waits for the page's answer.
    window::QuitFlow quit_flow;
    guint page_answer_timer = 0;
    // Why the setup step failed; the run ends with it.
    std::optional<std::string> failure;
};

void add_window_created_hook(App& app, WindowCreatedHook hook);

// For the loads of this view (one registered with register_window).
void add_load_requested_hook(WebKitWebView* view, LoadRequestedHook hook);
void load_in_view(WebKitWebView* view, const std::string& uri);
void add_page_use_hook(WebKitWebView* view, PageUseHook hook);
// A load of the view failed: the first page has settled either way. Called
// by the view's one load-failed handler (view_signals).
void note_load_failed(WebKitWebView* view);
// Runs the page-use hooks; load_in_view and the window's scripts do it themselves.
void page_in_use(WebKitWebView* view, bool load_follows);

GtkWindow* find_gtk_window(const App& app, std::string_view label);
WebKitWebView* find_webview(const App& app, std::string_view label);

// Fills app.find_window.
void install_host(App& app);

// Enters a new window and its view in the table under `label`, then runs the
// window-created hooks.
void register_window(App& app, const std::string& label, GtkWindow* window, WebKitWebView* view);

// Feeds the quit flow and carries out its step.
void advance_quit(Host& host, window::QuitInput input);

// The main view's part in a quit: its close request and its leave/stay
// question.
void install_quit_question(App& app, GtkWindow* window, WebKitWebView* view);

}  // namespace olvary::platform
