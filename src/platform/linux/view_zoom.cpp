/*
 * Keeps one zoom level per web view and stores it in the settings file. install_view_zoom attaches
 * a ViewZoom record to the view, reads the settings from the default state directory and applies
 * their zoom. change_view_zoom steps from the stored level and set_zoom applies the new one, then
 * writes it back. With no state directory the zoom still changes but is never saved.
 */
#include "platform/linux/view_zoom.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "state/view_settings.hpp"
#include "state/window_state.hpp"
#include "window/zoom.hpp"

namespace olvary::platform {

namespace {

constexpr const char* kZoomKey = "olvary-view-zoom";

struct ViewZoom {
    WebKitWebView* view = nullptr;
    std::optional<std::filesystem::path> settings_file;
    state::ViewSettings settings;
    bool settings_unreadable = false;
};

ViewZoom* zoom_of(WebKitWebView* view) {
    return static_cast<ViewZoom*>(g_object_get_data(G_OBJECT(view), kZoomKey));
}

// The view is always set. The file is written only when the level differs from the stored one.
void set_zoom(ViewZoom& k, double level) {
    webkit_web_view_set_zoom_level(k.view, level);
    if (level == k.settings.zoom) return;
    k.settings.zoom = level;
    if (!k.settings_file) return;
    // Read again first: other settings may have been written since the start.
    if (auto current = state::load_settings(*k.settings_file); !current.unreadable) {
        current.settings.zoom = level;
        k.settings = std::move(current.settings);
    }
    auto saved = state::save_settings(*k.settings_file, k.settings, k.settings_unreadable);
    // The unreadable mark is cleared only by a successful save. A failed save is reported on
    // stderr, and the view keeps the new level.
    if (saved)
        k.settings_unreadable = false;
    else
        std::fprintf(stderr, "olvary: couldn't save the zoom level: %s\n", saved.error().c_str());
}

void load_zoom(ViewZoom& k) {
    // The state directory is found from environment variables, read through getenv.
    auto dir = state::default_state_directory([](const char* name) { return std::getenv(name); });
    if (dir) {
        k.settings_file = *dir / state::kSettingsFileName;
        auto loaded = state::load_settings(*k.settings_file);
        if (!loaded.problem.empty())
            std::fprintf(stderr, "olvary: settings file %s: %s; using the default zoom\n",
                         k.settings_file->c_str(), loaded.problem.c_str());
        k.settings = std::move(loaded.settings);
        k.settings_unreadable = loaded.unreadable;
    }
    webkit_web_view_set_zoom_level(k.view, k.settings.zoom);
}

}  // namespace

void install_view_zoom(WebKitWebView* view) {
    auto* k = new ViewZoom;
    k->view = view;
    load_zoom(*k);
    g_object_set_data_full(G_OBJECT(view), kZoomKey, k, [](gpointer p) { delete static_cast<ViewZoom*>(p); });
}

void change_view_zoom(WebKitWebView* view, ZoomChange change) {
    ViewZoom* k = zoom_of(view);
    // This does nothing for a view without install_view_zoom.
    if (!k) return;
    switch (change) {
        case ZoomChange::In: set_zoom(*k, window::zoom_in(k->settings.zoom)); break;
        case ZoomChange::Out: set_zoom(*k, window::zoom_out(k->settings.zoom)); break;
        case ZoomChange::Reset: set_zoom(*k, window::kDefaultZoom); break;
    }
}

}  // namespace olvary::platform
