// olvary:// addresses: taking them from command lines, the current-link list,
// the "deep-link://new-url" announcement, and opening them as pages of the web
// application in the main window.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/config.hpp"
#include "instance/link_routing.hpp"
#include "url/url.hpp"

namespace olvary::instance {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// The deep-link facility's state, kept in App::deep_links.
struct DeepLinkState {
    std::vector<std::string> schemes;              // the configured schemes
    std::mutex lock;
    std::optional<std::vector<url::Url>> current;  // absent until the first intake
    // The startup token of the launch whose link is being announced, for the
    // show that the announcement causes; empty at any other time.
    std::string launch_token;
    // Forwarded links offered to the page's routing hook.
    LinkRouting routing;
};

// The configured schemes of the configuration record's deep-link settings
// (the olvary scheme when the record has none).
std::vector<std::string> configured_schemes(const App& app);

// Command-line intake: exactly the program path and one argument that parses
// as an absolute URL of a configured scheme. Replaces the current-link list and
// announces the address; anything else does nothing. Needs the facility's
// state (does nothing without it). `activation_token` is the launch's startup
// token: the window shown for the link carries it. Returns the token when no
// show took it ("" when one did).
std::string take_deep_link_from_arguments(App& app, const std::vector<std::string>& args,
                                          const std::string& activation_token = {});

// A copy of the current-link list, or nothing before the first intake.
std::optional<std::vector<url::Url>> current_deep_links(App& app);

// The page of the web application that `link` opens, as an address text, or
// nothing when the link is not ours or would leave the web app's origin.
std::optional<std::string> map_deep_link(const url::Url& link, const url::Url& web_app);

// How a deep link reaches the window: at start-up the window is always sent
// to the page; a forwarded link is first offered to the shown page's routing
// hook (see LinkRouting), and the window navigates when the hook does not take it.
enum class LinkOpening { Navigate, OfferToPage };

// Maps `link` against the web-app address, shows the main window (with the
// startup token, when one is given) and navigates it there. Every failure is
// silent; true when the main window was shown.
bool open_deep_link(App& app, const url::Url& link, const std::string& activation_token = {},
                    LinkOpening opening = LinkOpening::Navigate);

// The announcement payload handler: a JSON array of address texts, each
// opened in order (offered to the page first); a payload that is not such
// an array is ignored whole.
void handle_deep_link_announcement(App& app, const std::string& payload);

// The facility: its init creates the state and takes a deep link from the
// process's own command line.
Facility deep_link_facility();

// Start-up wiring for the setup step, once the main window exists: subscribe
// to announcements, open the links taken at start-up, then register the URL
// schemes with the system (stops at the first failure, which is ignored).
using RegisterUrlScheme = std::function<Status(const std::string& scheme)>;
void wire_deep_links(App& app, const RegisterUrlScheme& register_url_scheme);

}  // namespace olvary::instance
