/*
 * Installs the start-at-login facility and routes its three operations to the platform's
 * LoginEntry. The facility's init builds the settings once, from the configuration and the
 * executable path, and stores them with the entry in the App. is_login_start_enabled,
 * enable_login_start and disable_login_start each look that state up, and each fails with a text
 * until init has succeeded.
 */
#include "state/login_start.hpp"

#include "app/config.hpp"
#include "platform/files.hpp"
#include "text/utf8.hpp"

namespace olvary::state {

// The state kept in App::login_start: the fixed settings, plus the entry whose functions are
// always called with them.
struct LoginStart {
    LoginStartSettings settings;
    LoginEntry entry;
};

namespace {

// Every public operation goes through this lookup. Calling one before init has succeeded therefore
// returns this error text instead of touching an absent state.
std::expected<const LoginStart*, std::string> installed(const App& app) {
    if (!app.login_start) return std::unexpected(std::string("start at login is not installed"));
    return app.login_start.get();
}

}  // namespace

std::expected<std::string, std::string> running_executable() {
    auto path = platform::executable_path();
    if (!path) return std::unexpected(path.error());
    // Text inside the program is UTF-8; a path that is not becomes text with
    // replacement characters.
    return text::to_well_formed_utf8(path->string());
}

Facility login_start_facility(LoginEntry entry, LoginStartHooks hooks) {
    Facility facility;
    facility.name = "login-start";
    facility.init = [entry = std::move(entry), hooks = std::move(hooks)](App& app) -> Status {
        if (!app.config) return std::unexpected(std::string("start at login: no configuration"));
        // A hook replaces the executable lookup in tests; otherwise the system's answer is used.
        // Either failure stops init with a prefixed message, and the App is left without
        // login_start.
        auto exe = hooks.executable_path ? hooks.executable_path() : running_executable();
        if (!exe) return std::unexpected("start at login: " + exe.error());
        auto state = std::make_shared<LoginStart>();
        state->settings.entry_name = app.config->identity.product_name;
        state->settings.command = std::move(*exe);
        state->settings.extra_args = {"--hidden"};
        // The installed icon theme names the application icon after the identifier.
        state->settings.icon = app.config->identity.identifier;
        // The entry is copied out of the lambda's capture, so the captured entry itself stays
        // intact.
        state->entry = entry;
        app.login_start = std::move(state);
        return {};
    };
    facility.on_event = [](App&, RunEvent) {};
    return facility;
}

std::expected<bool, std::string> is_login_start_enabled(App& app) {
    auto state = installed(app);
    if (!state) return std::unexpected(state.error());
    return (*state)->entry.is_enabled((*state)->settings);
}

std::expected<void, std::string> enable_login_start(App& app) {
    auto state = installed(app);
    if (!state) return std::unexpected(state.error());
    return (*state)->entry.enable((*state)->settings);
}

std::expected<void, std::string> disable_login_start(App& app) {
    auto state = installed(app);
    if (!state) return std::unexpected(state.error());
    return (*state)->entry.disable((*state)->settings);
}

}  // namespace olvary::state
