/*
 * Builds the read-only configuration record. make_manifests generates an allow-/deny- permission
 * pair for each command of each built-in facility, plus the program's own nameless manifest with
 * notify. Config::asset serves only index.html, decompressed when it is stored compressed.
 * build_config_on_thread runs build_config on a thread with an 8 MiB stack, waits for it, and
 * turns a thrown exception or a failed thread start into error text.
 */
#include "app/config.hpp"

#include "app/assets.hpp"
#include "app/brotli.hpp"
#include "platform/thread.hpp"

namespace olvary {

namespace {

std::vector<Manifest> make_manifests() {
    // Built-in services of the host and the facilities that offer page
    // commands; none of their permissions is granted to any page.
    auto facility = [](std::string name, std::vector<std::string> commands) {
        Manifest m{std::move(name), {}};
        for (auto& c : commands) {
            m.permissions.push_back({"allow-" + c, {c}, {}});
            m.permissions.push_back({"deny-" + c, {}, {c}});
        }
        return m;
    };
    return {
        facility("core:window", {"show", "hide", "close", "set-title", "minimize", "maximize", "set-focus"}),
        facility("core:webview", {"create-webview", "print", "set-zoom"}),
        facility("core:event", {"listen", "unlisten", "emit"}),
        facility("core:app", {"version", "name", "identifier"}),
        facility("autostart", {"enable", "disable", "is-enabled"}),
        facility("deep-link", {"get-current", "register", "unregister", "is-registered"}),
        facility("global-shortcut", {"register", "unregister", "is-registered"}),
        facility("notification", {"notify", "request-permission", "is-permission-granted"}),
        facility("opener", {"open-url", "open-path", "reveal-item-in-dir"}),
        facility("window-state", {"save-window-state", "restore-state", "filename"}),
        Manifest{"", {{"allow-notify", {"notify"}, {}}, {"deny-notify", {}, {"notify"}}}},
    };
}

}  // namespace

std::optional<nlohmann::json> Config::settings_of(std::string_view facility) const {
    // facility_settings is a JSON object keyed by facility name. An unknown name gives nullopt, a
    // known one a copy of its value.
    auto it = facility_settings.find(facility);
    if (it == facility_settings.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> Config::asset(std::string_view path) const {
    // Paths must start with '/': "/index.html" is compared as "index.html".
    if (path.empty() || path.front() != '/') return std::nullopt;
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
        const EmbeddedFile& f = kEmbeddedFiles[i];
        // The local origin serves only the placeholder page.
        if (f.name != path.substr(1) || f.name != "index.html") continue;
        std::string_view bytes(reinterpret_cast<const char*>(f.data), f.size);
        // brotli_decode gives nullopt for an incomplete stream, so a damaged stored page reads
        // like a missing one.
        if (f.brotli) return brotli_decode(bytes);
        return std::string(bytes);
    }
    return std::nullopt;
}

std::expected<std::shared_ptr<const Config>, std::string> build_config(const IconLoader& load_icon) {
    auto config = std::make_shared<Config>();
    // The version is given twice here, as text and as three numbers, and nothing ties the two
    // together.
    config->identity = {std::string(kProductName), "0.2.2", 0, 2, 2, std::string(kIdentifier), "quarnel studio",
                        "olvary for the desktop (proof of concept)"};
    config->facility_settings = nlohmann::json::object();
    // Stores {"desktop": {"schemes": ["olvary"]}} under "deep-link".
    config->facility_settings["deep-link"] = {{"desktop", {{"schemes", {std::string(kDeepLinkScheme)}}}}};
    config->manifests = make_manifests();
    // An empty loader, or one that finds nothing, leaves the icon unset.
    if (load_icon) config->default_window_icon = load_icon();
    return std::shared_ptr<const Config>(std::move(config));
}

std::expected<std::shared_ptr<const Config>, std::string> build_config_on_thread(const IconLoader& load_icon) {
    std::expected<std::shared_ptr<const Config>, std::string> result = std::unexpected(std::string());
    // The lambda captures result and load_icon by reference. This relies on the call waiting for
    // the thread, so both stay alive while it runs.
    auto ran = platform::run_on_thread("olvary-config", 8u * 1024u * 1024u, [&] {
        try {
            result = build_config(load_icon);
        } catch (const std::exception& e) {
            // Exceptions are caught on the new thread itself and passed back as text, so none
            // leaves the thread body.
            result = std::unexpected(
                std::string("building the generated configuration failed during its creation: ") + e.what());
        }
    });
    // Only a failed thread start reaches this message. A failure inside build_config comes back
    // through result.
    if (!ran) return std::unexpected("unable to create thread with 8MiB stack: " + ran.error());
    return result;
}

}  // namespace olvary
