#include "state/login_start.hpp"

#include "app/config.hpp"
#include "platform/files.hpp"
#include "state/login_start_xdg.hpp"
#include "text/utf8.hpp"

namespace olvary {

struct LoginStart {
    LoginStartSettings settings;
    std::function<std::expected<std::filesystem::path, std::string>()> config_dir;
};

namespace {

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

Facility login_start_facility(LoginStartHooks hooks) {
    Facility facility;
    facility.name = "login-start";
    facility.init = [hooks = std::move(hooks)](App& app) -> Status {
        if (!app.config) return std::unexpected(std::string("start at login: no configuration"));
        auto exe = hooks.executable_path ? hooks.executable_path() : running_executable();
        if (!exe) return std::unexpected("start at login: " + exe.error());
        auto state = std::make_shared<LoginStart>();
        state->settings.entry_name = app.config->identity.product_name;
        state->settings.command = std::move(*exe);
        state->settings.extra_args = {"--hidden"};
        // The installed icon theme names the application icon after the identifier.
        state->settings.icon = app.config->identity.identifier;
        state->config_dir = hooks.config_dir ? hooks.config_dir
                                             : std::function([] { return login::xdg::user_config_dir(); });
        app.login_start = std::move(state);
        return {};
    };
    facility.on_event = [](App&, RunEvent) {};
    return facility;
}

namespace {

struct AutostartTarget {
    std::filesystem::path dir;
    const LoginStartSettings* settings;
};

// The installed settings and the user's configuration directory, resolved at
// each call.
std::expected<AutostartTarget, std::string> autostart_target(const App& app) {
    auto state = installed(app);
    if (!state) return std::unexpected(state.error());
    auto dir = (*state)->config_dir();
    if (!dir) return std::unexpected(dir.error());
    return AutostartTarget{*dir, &(*state)->settings};
}

}  // namespace

std::expected<bool, std::string> is_login_start_enabled(App& app) {
    auto target = autostart_target(app);
    if (!target) return std::unexpected(target.error());
    return login::xdg::is_enabled(target->dir, *target->settings);
}

std::expected<void, std::string> enable_login_start(App& app) {
    auto target = autostart_target(app);
    if (!target) return std::unexpected(target.error());
    return login::xdg::enable(target->dir, *target->settings);
}

std::expected<void, std::string> disable_login_start(App& app) {
    auto target = autostart_target(app);
    if (!target) return std::unexpected(target.error());
    return login::xdg::disable(target->dir, *target->settings);
}

}  // namespace olvary
