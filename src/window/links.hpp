// The navigation rule and the new-window rule of the main window: addresses
// outside the web application, and every new window, go to the user's browser.
#pragma once

#include <functional>
#include <string>

#include "url/url.hpp"

namespace olvary::window {

// Hands a URL text to the system's default handler; failures are its own.
using OpenInBrowser = std::function<void(const std::string& url)>;

enum class NavigationDecision { Allow, Cancel };

// Same origin as the web-app address, or an about: or data: address, loads in
// the window; anything else opens in the browser and the page stays.
NavigationDecision decide_navigation(const url::Url& web_app, const std::string& target, const OpenInBrowser& open);

// Every request for a new window opens its address in the browser; no window
// is ever created, so the answer is always a refusal.
void refuse_new_window(const std::string& requested, const OpenInBrowser& open);

}  // namespace olvary::window
