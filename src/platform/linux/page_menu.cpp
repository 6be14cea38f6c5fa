/*
 * Rebuilds a page's context menu each time the engine offers one. The engine's proposed items are
 * sorted into window::EngineItem kinds, and the click's link, image and editability are gathered
 * into a window::MenuTarget. window::plan_page_menu turns those into the final list. The menu is
 * then emptied and refilled from that plan: engine items are put back by their index, and
 * open-in-browser, save-image, undo and redo get items backed by GActions that receive the view as
 * user data. install_page_menu connects this once per view.
 */
#include "platform/linux/page_menu.hpp"

#include <string>
#include <vector>

#include "platform/linux/downloads.hpp"
#include "platform/linux/opener.hpp"
#include "window/links.hpp"
#include "window/page_menu.hpp"

namespace olvary::platform {

namespace {

// Reduces an engine item to the kind the planner reasons about. A separator is reported as
// Separator whatever its stock action. Video and audio collapse into OpenMediaInNewWindow, and the
// four spelling actions collapse into Spelling. Any action not listed is Other.
window::EngineItem engine_item(WebKitContextMenuItem* item) {
    using E = window::EngineItem;
    if (webkit_context_menu_item_is_separator(item)) return E::Separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            return E::OpenLinkInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
            return E::OpenImageInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
            return E::SaveImageAs;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
            return E::OpenFrameInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
            return E::OpenMediaInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            return E::Spelling;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            return E::GoBack;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            return E::GoForward;
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            return E::Stop;
        default:
            return E::Other;
    }
}

// The variant holds the URL the item was built with; it is handed to window::refuse_new_window
// together with open_in_browser.
void on_open_in_browser(GSimpleAction*, GVariant* target, gpointer) {
    // The new-window rule: there are no other windows, the browser gets it.
    window::refuse_new_window(g_variant_get_string(target, nullptr), open_in_browser);
}

// The same string target is read twice: once as the image to download, and once for
// window::suggested_image_name to propose a file name.
void on_save_image(GSimpleAction*, GVariant* target, gpointer view) {
    ask_where_to_save(WEBKIT_WEB_VIEW(view), g_variant_get_string(target, nullptr),
                      window::suggested_image_name(g_variant_get_string(target, nullptr)));
}

// Undo and redo run as editing commands on the view the action was connected with.
void on_undo(GSimpleAction*, GVariant*, gpointer view) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), WEBKIT_EDITING_COMMAND_UNDO);
}

void on_redo(GSimpleAction*, GVariant*, gpointer view) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), WEBKIT_EDITING_COMMAND_REDO);
}

// Makes a one-off action whose "activate" handler gets the view as user data. The action is
// wrapped in an item showing `label` and carrying `target` as its parameter. The creator's
// reference to the action is released once the item exists.
WebKitContextMenuItem* action_item(const char* name, const GVariantType* parameter, GCallback activate,
                                   WebKitWebView* view, const std::string& label, GVariant* target) {
    GSimpleAction* action = g_simple_action_new(name, parameter);
    g_signal_connect(action, "activate", activate, view);
    WebKitContextMenuItem* item =
        webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), target);
    g_object_unref(action);
    return item;
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
    std::vector<WebKitContextMenuItem*> engine;
    std::vector<window::EngineItem> kinds;
    // `engine` and `kinds` are filled in the same loop, so an index into one names the same item
    // in the other; the plan's engine_index relies on this.
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        // This extra reference keeps each engine item alive after remove_all empties the menu, so
        // the plan can still put it back.
        engine.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
        kinds.push_back(engine_item(item));
    }
    // A link or image without a URI leaves that field default, as if the click had not been on
    // one.
    window::MenuTarget target;
    if (webkit_hit_test_result_context_is_link(hit))
        if (const char* uri = webkit_hit_test_result_get_link_uri(hit)) target.link = uri;
    if (webkit_hit_test_result_context_is_image(hit))
        if (const char* uri = webkit_hit_test_result_get_image_uri(hit)) target.image = uri;
    target.editable = webkit_hit_test_result_context_is_editable(hit);

    webkit_context_menu_remove_all(menu);
    using K = window::MenuEntry::Kind;
    for (const window::MenuEntry& e : window::plan_page_menu(kinds, target)) {
        WebKitContextMenuItem* item = nullptr;
        switch (e.kind) {
            case K::Engine:
                // An engine item gets a reference here that is dropped again right after the
                // append.
                item = engine[e.engine_index];
                g_object_ref(item);
                break;
            case K::Separator:
                item = webkit_context_menu_item_new_separator();
                break;
            case K::OpenInBrowser:
                item = action_item("open-in-browser", G_VARIANT_TYPE_STRING, G_CALLBACK(on_open_in_browser), view,
                                   e.label, g_variant_new_string(e.url.c_str()));
                break;
            case K::SaveImage:
                item = action_item("save-image", G_VARIANT_TYPE_STRING, G_CALLBACK(on_save_image), view, e.label,
                                   g_variant_new_string(e.url.c_str()));
                break;
            case K::Undo:
                item = action_item("undo", nullptr, G_CALLBACK(on_undo), view, e.label, nullptr);
                break;
            case K::Redo:
                item = action_item("redo", nullptr, G_CALLBACK(on_redo), view, e.label, nullptr);
                break;
        }
        webkit_context_menu_append(menu, item);
        if (e.kind == K::Engine) g_object_unref(item);
    }
    // Releases the references taken while copying. Engine items the plan left out are freed here.
    for (WebKitContextMenuItem* item : engine) g_object_unref(item);
    // An empty menu is not shown.
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

// Needs no user data: the handler takes the view, menu and hit test from the signal itself.
void install_page_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace olvary::platform
