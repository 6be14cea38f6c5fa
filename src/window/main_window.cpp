/*
 * Small parts of the main window's behaviour that work through App's callbacks: the start-hidden
 * argument test, a grant letting the main window's pages use allow-notify, bringing the window
 * forward, the close rule and the workspace move. Each App or WindowHandle callback is tested
 * before it is called, so a missing one means that step is skipped.
 */
#include "window/main_window.hpp"

#include <algorithm>

#include "app/acl.hpp"

namespace olvary::window {

bool start_hidden(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

Status grant_page_permissions(App& app, const url::Url& pages_pattern) {
    // A missing permission authority is returned as an error Status rather than skipped.
    if (!app.acl) return std::unexpected(std::string("no permission authority"));
    Grant grant;
    grant.identifier = kPagesPermissionSet;
    grant.windows = {kMainWindowLabel};
    grant.local = true;
    // The grant covers local content too, and remote pages matching the pattern's href text.
    grant.remote_patterns = {pages_pattern.href()};
    grant.permissions = {"allow-notify"};
    return app.acl->add_grant(std::move(grant));
}

std::optional<WindowHandle> show_main_window(App& app, const std::string& activation_token) {
    if (!app.find_window) return std::nullopt;
    std::optional<WindowHandle> window = app.find_window(kMainWindowLabel);
    if (!window) return std::nullopt;
    if (window->unminimize) window->unminimize();
    if (window->show) window->show();
    if (window->focus) window->focus(activation_token);
    return window;
}

CloseAction close_action(bool tray_icon_shown) {
    return tray_icon_shown ? CloseAction::Hide : CloseAction::Minimise;
}

std::optional<unsigned long> workspace_to_move_to(std::optional<unsigned long> window_workspace,
                                                  std::optional<unsigned long> current_workspace) {
    if (!window_workspace || !current_workspace) return std::nullopt;
    // A window on all workspaces needs no move, nor does a current workspace carrying that number.
    if (*window_workspace == kAllWorkspaces || *current_workspace == kAllWorkspaces) return std::nullopt;
    if (*window_workspace == *current_workspace) return std::nullopt;
    return current_workspace;
}

}  // namespace olvary::window
