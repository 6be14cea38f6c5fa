/*
 * Builds a find bar for a view and keeps its state in a FindBar that the bar widget owns and frees
 * when it is destroyed. The bar starts as an empty hidden box. Its first opening fills it with the
 * entry, buttons and status label and connects them, and connects the view's find controller too.
 * Typing starts a new case-insensitive, wrapping search; Enter, Shift+Enter and the buttons step
 * between matches of the same text. The controller's found and not-found signals write the status
 * label, and closing ends the search and gives the focus back to the view.
 */
#include "platform/linux/find_bar.hpp"

#include <string>

#include "app/translate.hpp"

namespace olvary::platform {

namespace {

constexpr const char* kFindBarKey = "olvary-find-bar";

// The widget pointers point into the bar and are not owned here; entry stays null until
// fill_find_bar has run, which open_find_bar checks.
struct FindBar {
    WebKitWebView* view = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* status = nullptr;
    // The text the find controller was last asked for; Enter on other text
    // starts a new search instead of moving on.
    std::string searched;
};

WebKitFindController* finder(FindBar& f) { return webkit_web_view_get_find_controller(f.view); }

// Empty text ends the search and clears the status. Text that differs from searched starts a fresh
// search in the asked direction, counting up to G_MAXUINT matches; the same text again only steps
// to the next or previous match.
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
    // Only the default modifiers count, so Caps Lock or Num Lock do not stop Enter from working.
    guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    switch (event->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            // Enter with Ctrl, Alt and the like is left to other handlers; plain Enter searches
            // forward and Shift+Enter backward.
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
    // trn picks the singular or plural form for count: 1 gives "1 match", 3 gives "3 matches".
    std::string text = fill(trn("{1} match", "{1} matches", count), {std::to_string(count)});
    gtk_label_set_text(GTK_LABEL(f->status), text.c_str());
}

void on_not_found(WebKitFindController*, gpointer data) {
    gtk_label_set_text(GTK_LABEL(static_cast<FindBar*>(data)->status), tr("No matches"));
}

GtkWidget* icon_button(const char* icon, const char* tip, GCallback callback, gpointer data) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
    gtk_widget_set_tooltip_text(button, tip);
    // Clicking a button leaves the focus in the entry, so Enter keeps working after a click.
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
    // The bar itself is later shown only with gtk_widget_show, which does not show its children,
    // so each child is shown here.
    for (GtkWidget* w : {f->entry, previous, next, f->status, close}) gtk_widget_show_all(w);

    g_signal_connect(f->entry, "search-changed", G_CALLBACK(on_search_changed), f);
    g_signal_connect(f->entry, "key-press-event", G_CALLBACK(on_entry_key), f);
    // The search entry's own next-match and previous-match key signals step just like Enter and
    // Shift+Enter.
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
    // A fresh search runs only when the entry holds text.
    if (*gtk_entry_get_text(GTK_ENTRY(f.entry))) search(f, false);
}

}  // namespace

GtkWidget* create_find_bar(WebKitWebView* view) {
    // The FindBar is heap-allocated and handed to the bar widget below, which owns it from then
    // on.
    auto* f = new FindBar;
    f->view = view;
    // An empty row until the first Ctrl+F: its entry and icons cost time at
    // start-up that the page's load needs more.
    f->bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_name(f->bar, "find-bar");
    g_object_set(f->bar, "margin", 4, nullptr);
    // Kept hidden when the window is shown with show_all, until open_find_bar shows it.
    gtk_widget_set_no_show_all(f->bar, TRUE);
    // The FindBar is freed when the bar widget is destroyed.
    g_object_set_data_full(G_OBJECT(f->bar), kFindBarKey, f, [](gpointer p) { delete static_cast<FindBar*>(p); });
    return f->bar;
}

void open_find_bar(GtkWidget* find_bar) {
    // A widget without the FindBar data, one not made by create_find_bar, is ignored.
    if (auto* f = static_cast<FindBar*>(g_object_get_data(G_OBJECT(find_bar), kFindBarKey))) open_find_bar(*f);
}

}  // namespace olvary::platform
