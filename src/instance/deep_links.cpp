/*
 * Carries deep links from a launch's command line to the main window. Intake checks the single
 * argument against the configured schemes, stores it as the current-link list under the state's
 * lock and emits it on the bus. The announcement handler opens each link by mapping it to a
 * same-origin web-app address and showing the main window. The shared DeepLinkState holds the
 * schemes, that list, the launch token passed from intake to the shows, and the routing state.
 * wire_deep_links runs after init has stored the state.
 */
#include "instance/deep_links.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/address.hpp"
#include "window/main_window.hpp"

namespace olvary::instance {

namespace {

// Null until the facility's init stores the state; every caller here checks for that.
std::shared_ptr<DeepLinkState> state_of(App& app) {
    return app.deep_links;
}

// "/abc/" gives "abc", and a text of only slashes gives "".
std::string trim_slashes(std::string_view text) {
    const auto first = text.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of('/');
    return std::string(text.substr(first, last - first + 1));
}

// "//" becomes "/", scanning left to right without overlap: "///" gives "//".
std::string collapse_double_slashes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // At the last character compare sees one character, which never equals "//", so it is
        // copied.
        if (text.compare(i, 2, "//") == 0) {
            out.push_back('/');
            i += 2;
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

void navigate_window(App& app, const std::string& label, const std::string& target) {
    // The window is looked up again by label, so a late answer for a window that find_window no
    // longer returns does nothing.
    if (auto window = app.find_window(label); window && window->navigate) window->navigate(target);
}

// The window navigates unless the shown page's hook takes the address; the
// question's answer comes back on the event loop, and a stale one is dropped
// by the routing state.
void offer_to_page(App& app, const WindowHandle& window, const std::string& target, const url::Url& web_app) {
    auto state = state_of(app);
    std::optional<unsigned> ask;
    if (state) {
        const bool can_ask = window.settled_page && window.ask_page;
        // Only a window with both hooks is asked; otherwise arrive gets no settled page.
        ask = state->routing.arrive(target, can_ask ? window.settled_page() : std::nullopt, web_app);
    }
    // With no state, or no question number from arrive, the window navigates at once.
    if (!ask) {
        if (window.navigate) window.navigate(target);
        return;
    }
    const std::string label = window.label;
    const bool sent = window.ask_page(navigate_hook_script(target, web_app.origin()), LinkRouting::kHookBound,
                                      [&app, state, label, number = *ask](PageAnswer answer) {
                                          if (auto to = state->routing.answer(number, answer))
                                              navigate_window(app, label, *to);
                                      });
    // A question that could not be sent is answered NotTrue at once, so routing can still send the
    // window to the address.
    if (!sent)
        if (auto to = state->routing.answer(*ask, PageAnswer::NotTrue)) navigate_window(app, label, *to);
}

}  // namespace

std::vector<std::string> configured_schemes(const App& app) {
    std::vector<std::string> schemes;
    // Reads settings.desktop.schemes; a missing or malformed part adds nothing, and entries that
    // are not strings are skipped.
    if (app.config) {
        if (auto settings = app.config->settings_of("deep-link")) {
            const auto desktop = settings->find("desktop");
            if (desktop != settings->end() && desktop->is_object()) {
                const auto list = desktop->find("schemes");
                if (list != desktop->end() && list->is_array()) {
                    for (const auto& scheme : *list) {
                        if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
                    }
                }
            }
        }
    }
    // A record that yields no string, or no record at all, falls back to the built-in scheme.
    if (schemes.empty()) schemes.emplace_back(kDeepLinkScheme);
    return schemes;
}

std::string take_deep_link_from_arguments(App& app, const std::vector<std::string>& args,
                                          const std::string& activation_token) {
    auto state = state_of(app);
    // In every early return the caller's token comes back untouched.
    if (!state || args.size() != 2) return activation_token;
    auto link = url::parse(args[1]);
    if (!link) return activation_token;
    if (std::find(state->schemes.begin(), state->schemes.end(), link->scheme) == state->schemes.end())
        return activation_token;
    const std::string payload = nlohmann::json::array({link->href()}).dump();
    {
        // Replaces any earlier list; the lock guards current, which current_deep_links reads.
        std::lock_guard guard(state->lock);
        state->current = std::vector<url::Url>{*link};
    }
    // Handlers run here, synchronously; the list's lock is not held. The
    // token is for the show they cause; what they leave is handed back.
    state->launch_token = activation_token;
    app.bus.emit(kDeepLinkEvent, payload);
    // The exchange leaves launch_token empty again and returns what the handlers left: the token
    // if no show took it, "" if one did.
    return std::exchange(state->launch_token, {});
}

std::optional<std::vector<url::Url>> current_deep_links(App& app) {
    auto state = state_of(app);
    if (!state) return std::nullopt;
    std::lock_guard guard(state->lock);
    // The list is copied while locked, so the caller keeps a snapshot.
    return state->current;
}

std::optional<std::string> map_deep_link(const url::Url& link, const url::Url& web_app) {
    // Only the built-in scheme maps, even when other schemes are configured for intake.
    if (link.scheme != kDeepLinkScheme) return std::nullopt;
    const std::string host = link.host_text();
    const std::string path = trim_slashes(link.pathname());

    std::expected<url::Url, std::string> target;
    if (host == "item") {
        target = url::join(web_app, "/app");
        if (target) target->query = url::form_urlencoded_serialize({{"item", path}});
    } else if (host.empty()) {
        target = url::join(web_app, "/app");
    } else {
        std::string text = "/" + host + "/" + path;
        while (!text.empty() && text.back() == '/') text.pop_back();
        target = url::join(web_app, collapse_double_slashes(text));
        if (target) target->query = link.query;
    }
    if (!target) return std::nullopt;
    // An address built from link text must stay on the web app's origin; anything else is refused.
    if (!url::same_origin(*target, web_app)) return std::nullopt;
    return target->href();
}

bool open_deep_link(App& app, const url::Url& link, const std::string& activation_token, LinkOpening opening) {
    // Checked at start-up; the environment does not change after that.
    const auto web_app = resolve_web_app_address();
    if (!web_app) return false;
    const auto target = map_deep_link(link, *web_app);
    if (!target) return false;
    // The window is shown before navigating, so the startup token goes with that show.
    const auto window = window::show_main_window(app, activation_token);
    if (!window) return false;
    if (opening == LinkOpening::OfferToPage)
        offer_to_page(app, *window, *target, *web_app);
    else if (window->navigate)
        window->navigate(*target);
    return true;
}

void handle_deep_link_announcement(App& app, const std::string& payload) {
    std::vector<url::Url> links;
    // A non-string item, an address that does not parse or a JSON error drops the whole payload
    // before any link opens.
    try {
        const auto json = nlohmann::json::parse(payload);
        if (!json.is_array()) return;
        for (const auto& item : json) {
            if (!item.is_string()) return;
            auto link = url::parse(item.get<std::string>());
            if (!link) return;
            links.push_back(std::move(*link));
        }
    } catch (const nlohmann::json::exception&) {
        return;
    }
    // The announcing launch's token goes with the first show only.
    auto state = state_of(app);
    std::string token = state ? std::exchange(state->launch_token, {}) : std::string();
    for (const auto& link : links)
        if (open_deep_link(app, link, token, LinkOpening::OfferToPage)) token.clear();
    // The token goes back only when no link opened, so take_deep_link_from_arguments can hand it
    // to its caller.
    if (state) state->launch_token = std::move(token);
}

Facility deep_link_facility() {
    return Facility{
        .name = "deep-link",
        .init = [](App& app) -> Status {
            auto state = std::make_shared<DeepLinkState>();
            state->schemes = configured_schemes(app);
            app.deep_links = state;
            // No token is passed, so the returned token is empty and is discarded.
            take_deep_link_from_arguments(app, app.args);
            return {};
        },
        .on_event = [](App&, RunEvent) {},
    };
}

void wire_deep_links(App& app, const RegisterUrlScheme& register_url_scheme) {
    app.bus.subscribe(kDeepLinkEvent, [&app](const std::string& payload) {
        handle_deep_link_announcement(app, payload);
    });
    // Links taken during init open with plain navigation, not offered to the page.
    if (auto links = current_deep_links(app)) {
        for (const auto& link : *links) open_deep_link(app, link);
    }
    auto state = state_of(app);
    if (!state || !register_url_scheme) return;
    for (const auto& scheme : state->schemes) {
        // The first failed registration ends the loop; later schemes are not tried.
        if (!register_url_scheme(scheme)) break;
    }
}

}  // namespace olvary::instance
