// The application handle: what every facility and handler of the program
// receives. It owns the facility registrations, the event bus, the command
// table and the permission authority; windows are looked up by label.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Each facility's own state, defined by the facility; the record only holds
// it. The platform layer defines the four in platform:: for its platform.
namespace olvary::instance {
struct DeepLinkState;
}
namespace olvary::state {
struct WindowStateStore;
}
namespace olvary::state {
struct LoginStart;
}
namespace olvary::platform {
struct Host;
struct InstanceGuard;
struct Shortcut;
struct Tray;
}  // namespace olvary::platform

namespace olvary {

using Status = std::expected<void, std::string>;

struct App;
struct Config;
class PermissionAuthority;

enum class RunEvent { Ready, ExitRequested, Exit };

// One entry of the registration list. `init` runs before the event loop, in
// registration order; the first failure stops start-up. `on_event` sees every
// run event, in the same order.
struct Facility {
    std::string name;
    std::function<Status(App&)> init;
    std::function<void(App&, RunEvent)> on_event;
};

// Subscribe by name; announce a name with a JSON payload text. Handlers run
// synchronously on the announcing (event-loop) thread.
struct EventBus {
    std::multimap<std::string, std::function<void(const std::string& payload)>> handlers;
    void subscribe(const std::string& name, std::function<void(const std::string&)> handler) {
        handlers.emplace(name, std::move(handler));
    }
    void emit(const std::string& name, const std::string& payload) const {
        auto [first, last] = handlers.equal_range(name);
        for (auto it = first; it != last; ++it) it->second(payload);
    }
};

// A page's command call as the host command bridge hands it over.
struct CommandCall {
    std::string window_label;
    std::string page_url;
    nlohmann::json args;
};
using CommandResult = std::expected<nlohmann::json, std::string>;
using CommandHandler = std::function<CommandResult(App&, const CommandCall&)>;

// What a question put to a page by script came to: the boolean true, any
// other value or an error, or nothing within the time allowed.
enum class PageAnswer { IsTrue, NotTrue, NoAnswer };

// A live window, found by label at each use. Each request reports whether it
// was carried out; queries can fail (nullopt).
struct WindowHandle {
    std::string label;
    std::function<bool()> unminimize;
    std::function<bool()> show;
    // A startup-notification token, when there is one ("" else), lets the
    // window manager bring the window to the front for the launch that gave it.
    std::function<bool(const std::string& activation_token)> focus;
    std::function<std::optional<bool>()> is_visible;
    std::function<std::optional<bool>()> is_focused;
    std::function<bool(const std::string& url)> navigate;
    std::function<bool(const std::string& script)> evaluate_script;
    // Fires a DOM event (a CustomEvent with a text detail) at the top-level
    // document, and only while that document is on the web app's origin.
    std::function<bool(const std::string& event, const std::string& detail)> tell_web_app;
    // The top-level document's address while it is loaded and neither a load
    // nor a replacement of it is under way; nothing otherwise.
    std::function<std::optional<std::string>()> settled_page;
    // Runs `script` in the page's own world of the top-level document (never
    // a frame). `done` runs once, later, unless this returns false (nothing
    // was sent); NoAnswer when no answer came within `bound`.
    std::function<bool(const std::string& script, std::chrono::milliseconds bound,
                       std::function<void(PageAnswer)> done)>
        ask_page;
};

struct App {
    std::vector<std::string> args;  // program path first
    std::shared_ptr<const Config> config;
    std::shared_ptr<PermissionAuthority> acl;
    std::map<std::string, CommandHandler> commands;
    EventBus bus;
    std::vector<Facility> facilities;

    // Provided by the webview host.
    std::function<std::optional<WindowHandle>(std::string_view label)> find_window;
    // Ends the run at once, through the exit path.
    std::function<void(int status)> request_quit;
    // The user's quit: the page may ask to stay first; ends with status 0.
    std::function<void()> ask_to_quit;
    // The webview host's record (windows, hooks, run state); owned by the
    // platform's run loop for as long as it runs.
    platform::Host* host = nullptr;

    // Facility state, filled by the facilities' init.
    std::shared_ptr<state::WindowStateStore> window_state;
    std::shared_ptr<instance::DeepLinkState> deep_links;
    std::shared_ptr<state::LoginStart> login_start;
    std::shared_ptr<platform::InstanceGuard> instance_guard;
    std::shared_ptr<platform::Shortcut> shortcut;
    std::shared_ptr<platform::Tray> tray;
};

}  // namespace olvary
