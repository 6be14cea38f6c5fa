// The main window as the setup step asks for it: the WebView2 host's window.
#include "platform/main_window.hpp"

#include <utility>

#include "platform/windows/webview_host.hpp"

namespace olvary::platform {

Status create_main_window(App& app, const url::Url& web_app, bool hidden) {
    return create_webview_window(app, web_app, hidden);
}

void after_first_load(App& app, std::function<void()> action) {
    if (!app.host || !app.host->main_window) return;
    if (app.host->first_load_done) {
        action();
        return;
    }
    app.host->first_load_actions.push_back(std::move(action));
}

}  // namespace olvary::platform
