/*
 * Gives the main window its browser key commands. install_view_keys sets up zoom on the view,
 * attaches a ViewKeys record to the window (freed along with the window) and connects on_key to
 * key presses. on_key turns the keyval into a ViewKey and the modifier state into window bit
 * flags, asks command_for_key for a command and carries it out, using the zoom, find bar, print,
 * quit and close hooks.
 */
#include "platform/linux/view_keys.hpp"

#include "platform/linux/find_bar.hpp"
#include "platform/linux/host.hpp"
#include "platform/linux/print.hpp"
#include "platform/linux/view_zoom.hpp"
#include "window/key_commands.hpp"

namespace olvary::platform {

namespace {

constexpr const char* kKeysKey = "olvary-view-keys";

// All pointers are borrowed from the window that owns this record. find_bar and close may be
// empty.
struct ViewKeys {
    App* app = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* find_bar = nullptr;
    std::function<void()> close;
};

window::ViewKey view_key(guint keyval) {
    using window::ViewKey;
    // Lowering the case makes Shift+R reach ViewKey::R: GDK_KEY_R becomes GDK_KEY_r before the
    // switch.
    switch (gdk_keyval_to_lower(keyval)) {
        case GDK_KEY_plus: return ViewKey::Plus;
        case GDK_KEY_equal: return ViewKey::Equal;
        case GDK_KEY_KP_Add: return ViewKey::KeypadAdd;
        case GDK_KEY_minus: return ViewKey::Minus;
        case GDK_KEY_underscore: return ViewKey::Underscore;
        case GDK_KEY_KP_Subtract: return ViewKey::KeypadSubtract;
        case GDK_KEY_0: return ViewKey::Zero;
        case GDK_KEY_KP_0: return ViewKey::Keypad0;
        case GDK_KEY_KP_Insert: return ViewKey::KeypadInsert;
        case GDK_KEY_r: return ViewKey::R;
        case GDK_KEY_f: return ViewKey::F;
        case GDK_KEY_w: return ViewKey::W;
        case GDK_KEY_q: return ViewKey::Q;
        case GDK_KEY_p: return ViewKey::P;
        case GDK_KEY_i: return ViewKey::I;
        case GDK_KEY_F5: return ViewKey::F5;
        case GDK_KEY_F11: return ViewKey::F11;
        case GDK_KEY_F12: return ViewKey::F12;
        case GDK_KEY_Left: return ViewKey::Left;
        case GDK_KEY_Right: return ViewKey::Right;
        case GDK_KEY_Back: return ViewKey::Back;
        case GDK_KEY_Forward: return ViewKey::Forward;
        default: return ViewKey::Other;
    }
}

unsigned key_modifiers(guint state) {
    // The default accelerator mask drops lock modifiers such as Caps Lock and Num Lock, so Ctrl+R
    // still reloads while they are on.
    const guint mods = state & gtk_accelerator_get_default_mod_mask();
    unsigned out = 0;
    if (mods & GDK_SHIFT_MASK) out |= window::kKeyShift;
    if (mods & GDK_CONTROL_MASK) out |= window::kKeyControl;
    if (mods & GDK_MOD1_MASK) out |= window::kKeyAlt;
    // Super, Hyper and Meta all map to the one Super bit.
    if (mods & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK)) out |= window::kKeySuper;
    return out;
}

void toggle_full_screen(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // A window not yet realized has no GdkWindow. It is treated as not full screen, so the toggle
    // enters full screen.
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(window);
    else
        gtk_window_fullscreen(window);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* k = static_cast<ViewKeys*>(data);
    using window::ViewCommand;
    switch (window::command_for_key(view_key(event->keyval), key_modifiers(event->state))) {
        case ViewCommand::None:
            // Returning FALSE lets GTK and the page handle keys that are not commands.
            return FALSE;
        case ViewCommand::ZoomIn:
            change_view_zoom(k->view, ZoomChange::In);
            break;
        case ViewCommand::ZoomOut:
            change_view_zoom(k->view, ZoomChange::Out);
            break;
        case ViewCommand::ZoomReset:
            change_view_zoom(k->view, ZoomChange::Reset);
            break;
        case ViewCommand::Reload:
            page_in_use(k->view, true);  // a page that no longer answers could not reload itself
            webkit_web_view_reload(k->view);
            break;
        case ViewCommand::ReloadPastCache:
            page_in_use(k->view, true);
            webkit_web_view_reload_bypass_cache(k->view);
            break;
        case ViewCommand::Back:
            webkit_web_view_go_back(k->view);
            break;
        case ViewCommand::Forward:
            webkit_web_view_go_forward(k->view);
            break;
        case ViewCommand::Find:
            // This does nothing when the window was given no find bar.
            if (k->find_bar) open_find_bar(k->find_bar);
            break;
        case ViewCommand::Close:
            if (k->close) k->close();
            break;
        case ViewCommand::Quit:
            // The asking hook is preferred, and request_quit(0) is the fallback. With neither set,
            // the key is still consumed.
            if (k->app->ask_to_quit)
                k->app->ask_to_quit();
            else if (k->app->request_quit)
                k->app->request_quit(0);
            break;
        case ViewCommand::Print:
            print_page(k->window, k->view);
            break;
        case ViewCommand::FullScreen:
            toggle_full_screen(k->window);
            break;
    }
    // Every command, even one whose hook was missing, stops the key here, so the page never sees
    // it.
    return TRUE;
}

}  // namespace

// Zoom is installed first, so its record exists before any key can ask for a zoom change.
void install_view_keys(App& app, GtkWindow* window, WebKitWebView* view, GtkWidget* find_bar,
                       std::function<void()> close) {
    auto* k = new ViewKeys;
    k->app = &app;
    k->window = window;
    k->view = view;
    k->find_bar = find_bar;
    k->close = std::move(close);
    install_view_zoom(view);
    // The window owns k: the destroy notify deletes it when the data is dropped with the window.
    g_object_set_data_full(G_OBJECT(window), kKeysKey, k, [](gpointer p) { delete static_cast<ViewKeys*>(p); });
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), k);
}

}  // namespace olvary::platform
