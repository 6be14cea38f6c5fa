#include "platform/linux/view_keys.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/translate.hpp"
#include "platform/linux/print.hpp"
#include "platform/linux/host.hpp"
#include "state/view_settings.hpp"
#include "state/window_state.hpp"
#include "window/key_commands.hpp"
#include "window/zoom.hpp"

namespace olvary::platform {

namespace {

constexpr const char* kFindBarKey = "olvary-find-bar";
constexpr const char* kKeysKey = "olvary-view-keys";

struct FindBar {
    WebKitWebView* view = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* status = nullptr;
    // The text the find controller was last asked for; Enter on other text
    // starts a new search instead of moving on.
    std::string searched;
};

struct ViewKeys {
    App* app = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    FindBar* find = nullptr;
    std::function<void()> close;
    std::optional<std::filesystem::path> settings_file;
    state::ViewSettings settings;
    bool settings_unreadable = false;
};

WebKitFindController* finder(FindBar& f) { return webkit_web_view_get_find_controller(f.view); }

void search(FindBar& f, bool backwards) {
    std::string text = gtk_entry_get_text(GTK_ENTRY(f.entry));
    if (text.empty()) {
        webkit_find_controller_search_finish(finder(f));
        f.searched.clear();
        gtk_label_set_text(GTK_LABEL(f.status), "");
        return;
    }
    if (text != f.searched) {
        f.searched = text;
        guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
        if (backwards) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
        webkit_find_controller_search(finder(f), text.c_str(), options, G_MAXUINT);
        return;
    }
    if (backwards)
        webkit_find_controller_search_previous(finder(f));
    else
        webkit_find_controller_search_next(finder(f));
}

void close_find_bar(FindBar& f) {
    if (!gtk_widget_get_visible(f.bar)) return;
    webkit_find_controller_search_finish(finder(f));
    f.searched.clear();
    gtk_widget_hide(f.bar);
    gtk_widget_grab_focus(GTK_WIDGET(f.view));
}

void on_search_changed(GtkSearchEntry*, gpointer data) { search(*static_cast<FindBar*>(data), false); }

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* f = static_cast<FindBar*>(data);
    guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    switch (event->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            if (mods != 0 && mods != GDK_SHIFT_MASK) return FALSE;
            search(*f, mods == GDK_SHIFT_MASK);
            return TRUE;
        case GDK_KEY_Escape:
            close_find_bar(*f);
            return TRUE;
        default:
            return FALSE;
    }
}

void on_found(WebKitFindController*, guint count, gpointer data) {
    auto* f = static_cast<FindBar*>(data);
    std::string text = fill(trn("{1} match", "{1} matches", count), {std::to_string(count)});
    gtk_label_set_text(GTK_LABEL(f->status), text.c_str());
}

void on_not_found(WebKitFindController*, gpointer data) {
    gtk_label_set_text(GTK_LABEL(static_cast<FindBar*>(data)->status), tr("No matches"));
}

GtkWidget* icon_button(const char* icon, const char* tip, GCallback callback, gpointer data) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
    gtk_widget_set_tooltip_text(button, tip);
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    g_signal_connect_swapped(button, "clicked", callback, data);
    return button;
}

// The find bar's entry and buttons, made on its first use.
void fill_find_bar(FindBar* f) {
    f->entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(f->entry), tr("Find in page"));
    gtk_entry_set_width_chars(GTK_ENTRY(f->entry), 28);
    f->status = gtk_label_new("");
    GtkWidget* previous = icon_button("go-up-symbolic", tr("Previous match (Shift+Enter)"),
                                      G_CALLBACK(+[](FindBar* b) { search(*b, true); }), f);
    GtkWidget* next = icon_button("go-down-symbolic", tr("Next match (Enter)"),
                                  G_CALLBACK(+[](FindBar* b) { search(*b, false); }), f);
    GtkWidget* close = icon_button("window-close-symbolic", tr("Close (Escape)"),
                                   G_CALLBACK(+[](FindBar* b) { close_find_bar(*b); }), f);
    gtk_box_pack_start(GTK_BOX(f->bar), f->entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(f->bar), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(f->bar), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(f->bar), f->status, FALSE, FALSE, 6);
    gtk_box_pack_end(GTK_BOX(f->bar), close, FALSE, FALSE, 0);
    for (GtkWidget* w : {f->entry, previous, next, f->status, close}) gtk_widget_show_all(w);

    g_signal_connect(f->entry, "search-changed", G_CALLBACK(on_search_changed), f);
    g_signal_connect(f->entry, "key-press-event", G_CALLBACK(on_entry_key), f);
    g_signal_connect_swapped(f->entry, "next-match", G_CALLBACK(+[](FindBar* b) { search(*b, false); }), f);
    g_signal_connect_swapped(f->entry, "previous-match", G_CALLBACK(+[](FindBar* b) { search(*b, true); }), f);
    WebKitFindController* fc = finder(*f);
    g_signal_connect(fc, "found-text", G_CALLBACK(on_found), f);
    g_signal_connect(fc, "failed-to-find-text", G_CALLBACK(on_not_found), f);
}

void open_find_bar(FindBar& f) {
    if (!f.entry) fill_find_bar(&f);
    gtk_widget_show(f.bar);
    gtk_widget_grab_focus(f.entry);
    gtk_editable_select_region(GTK_EDITABLE(f.entry), 0, -1);
    // Reopened on the same text: highlight its matches again.
    f.searched.clear();
    if (*gtk_entry_get_text(GTK_ENTRY(f.entry))) search(f, false);
}

// --- zoom ---------------------------------------------------------------------

void set_zoom(ViewKeys& k, double level) {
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
    if (saved)
        k.settings_unreadable = false;
    else
        std::fprintf(stderr, "olvary: couldn't save the zoom level: %s\n", saved.error().c_str());
}

void load_zoom(ViewKeys& k) {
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

// --- keys -----------------------------------------------------------------------

window::ViewKey view_key(guint keyval) {
    using window::ViewKey;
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
    const guint mods = state & gtk_accelerator_get_default_mod_mask();
    unsigned out = 0;
    if (mods & GDK_SHIFT_MASK) out |= window::kKeyShift;
    if (mods & GDK_CONTROL_MASK) out |= window::kKeyControl;
    if (mods & GDK_MOD1_MASK) out |= window::kKeyAlt;
    if (mods & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK)) out |= window::kKeySuper;
    return out;
}

void toggle_full_screen(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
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
            return FALSE;
        case ViewCommand::ZoomIn:
            set_zoom(*k, window::zoom_in(k->settings.zoom));
            break;
        case ViewCommand::ZoomOut:
            set_zoom(*k, window::zoom_out(k->settings.zoom));
            break;
        case ViewCommand::ZoomReset:
            set_zoom(*k, window::kDefaultZoom);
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
            if (k->find) open_find_bar(*k->find);
            break;
        case ViewCommand::Close:
            if (k->close) k->close();
            break;
        case ViewCommand::Quit:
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
    return TRUE;
}

}  // namespace

GtkWidget* create_find_bar(WebKitWebView* view) {
    auto* f = new FindBar;
    f->view = view;
    // An empty row until the first Ctrl+F: its entry and icons cost time at
    // start-up that the page's load needs more.
    f->bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_name(f->bar, "find-bar");
    g_object_set(f->bar, "margin", 4, nullptr);
    gtk_widget_set_no_show_all(f->bar, TRUE);
    g_object_set_data_full(G_OBJECT(f->bar), kFindBarKey, f, [](gpointer p) { delete static_cast<FindBar*>(p); });
    return f->bar;
}

void install_view_keys(App& app, GtkWindow* window, WebKitWebView* view, GtkWidget* find_bar,
                       std::function<void()> close) {
    auto* k = new ViewKeys;
    k->app = &app;
    k->window = window;
    k->view = view;
    k->find = find_bar ? static_cast<FindBar*>(g_object_get_data(G_OBJECT(find_bar), kFindBarKey)) : nullptr;
    k->close = std::move(close);
    load_zoom(*k);
    g_object_set_data_full(G_OBJECT(window), kKeysKey, k, [](gpointer p) { delete static_cast<ViewKeys*>(p); });
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), k);
}

}  // namespace olvary::platform
