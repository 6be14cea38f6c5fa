// The main window as the platform makes it: a native window holding the web
// view of the web application.
#pragma once

#include <functional>

#include "app/app.hpp"
#include "url/url.hpp"

namespace olvary::platform {

// Builds the main window ("main") showing web_app joined with "/app"; it is
// shown at once unless `hidden`.
Status create_main_window(App& app, const url::Url& web_app, bool hidden);

// Runs `action` once, when the main window's first load has finished.
// Nothing when the main window does not exist.
void after_first_load(App& app, std::function<void()> action);

}  // namespace olvary::platform
