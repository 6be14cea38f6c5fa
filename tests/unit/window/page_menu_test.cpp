/*
 * Unit tests for plan_page_menu and suggested_image_name. plan_page_menu turns the engine's
 * context-menu items and the clicked target into a plan of menu entries; suggested_image_name
 * proposes a file name for saving an image. shape() reduces a plan to strings so that a whole plan
 * is checked in one comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/page_menu.hpp"

namespace olvary::window {
namespace {

using E = EngineItem;
using K = MenuEntry::Kind;

// The plan as kinds with what each carries: engine index or address.
std::vector<std::string> shape(const std::vector<MenuEntry>& plan) {
    // An Engine entry reports its index in the input items, not its position in the plan. "engine
    // 4" means the fifth input item was kept.
    std::vector<std::string> out;
    for (const MenuEntry& e : plan) {
        switch (e.kind) {
        case K::Engine: out.push_back("engine " + std::to_string(e.engine_index)); break;
        case K::Separator: out.push_back("-"); break;
        case K::OpenInBrowser: out.push_back("browser " + e.url); break;
        case K::SaveImage: out.push_back("save " + e.url); break;
        case K::Undo: out.push_back("undo"); break;
        case K::Redo: out.push_back("redo"); break;
        }
    }
    return out;
}

// The target braces are link, image and whether the spot is a text field. History items and the
// new-window items for frames and media are dropped. An http(s) link or image opens in the browser
// even on the same origin, while other schemes lose that item. data: images can still be saved.
// Undo and redo lead the menu, or follow the spelling block when one is present. Separators never
// lead, trail or repeat.
TEST(PageMenu, EveryItemDoesWhatItSaysOrGoes) {
    const std::string link = "https://elsewhere.example/page";
    const std::string same = "http://127.0.0.1:8000/app/list";
    const std::string png = "https://cdn.example/img/cat%20photo.png";
    const std::string data = "data:image/svg+xml,<svg/>";
    struct Case {
        const char* name;
        std::vector<E> items;
        MenuTarget target;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"empty spot: history goes, reload (other) stays",
         {E::GoBack, E::GoForward, E::Stop, E::Separator, E::Other}, {}, {"engine 4"}},
        {"foreign link opens in the browser, copy link stays",
         {E::OpenLinkInNewWindow, E::Other, E::Other}, {link, "", false},
         {"browser " + link, "engine 1", "engine 2"}},
        {"same-origin link also goes to the browser: there are no other windows",
         {E::OpenLinkInNewWindow, E::Other}, {same, "", false}, {"browser " + same, "engine 1"}},
        {"link of another scheme: the item goes",
         {E::OpenLinkInNewWindow, E::Other}, {"javascript:void(0)", "", false}, {"engine 1"}},
        {"http image: open in browser and save with a chooser",
         {E::OpenImageInNewWindow, E::SaveImageAs, E::Other}, {"", png, false},
         {"browser " + png, "save " + png, "engine 2"}},
        {"data: image: no browser item, saving still asks",
         {E::OpenImageInNewWindow, E::SaveImageAs, E::Other}, {"", data, false}, {"save " + data, "engine 2"}},
        {"blob: image: no browser item",
         {E::OpenImageInNewWindow, E::Separator, E::Other}, {"", "blob:http://127.0.0.1:8000/x", false}, {"engine 2"}},
        {"frames and media in a new window go",
         {E::OpenFrameInNewWindow, E::OpenMediaInNewWindow, E::Separator, E::Other}, {}, {"engine 3"}},
        {"text field: undo and redo first, then the engine's items",
         {E::Other, E::Other, E::Separator, E::Other}, {"", "", true},
         {"undo", "redo", "-", "engine 0", "engine 1", "-", "engine 3"}},
        {"misspelled word: the suggestions stay first, undo and redo follow",
         {E::Spelling, E::Spelling, E::Separator, E::Spelling, E::Separator, E::Other}, {"", "", true},
         {"engine 0", "engine 1", "-", "engine 3", "-", "undo", "redo", "-", "engine 5"}},
        {"suggestions outside a text field: nothing added",
         {E::Spelling, E::Separator, E::Other}, {}, {"engine 0", "-", "engine 2"}},
        {"text field with nothing else: no trailing separator",
         {E::GoBack, E::Separator}, {"", "", true}, {"undo", "redo"}},
        {"separators collapse where items went",
         {E::Other, E::Separator, E::GoBack, E::Separator, E::Stop, E::Separator, E::Other, E::Separator},
         {}, {"engine 0", "-", "engine 6"}},
        {"nothing left: no menu", {E::GoBack, E::Separator, E::Stop}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE attaches the case name to any failure inside this iteration.
        EXPECT_EQ(shape(plan_page_menu(c.items, c.target)), c.want);
    }
}

// The separator after undo and redo has an empty label. An underscore in a label marks the
// mnemonic key.
TEST(PageMenu, LabelsSayWhereThingsGo) {
    auto plan = plan_page_menu({E::OpenLinkInNewWindow, E::OpenImageInNewWindow, E::SaveImageAs},
                               {"https://a.example/", "https://a.example/i.png", true});
    std::vector<std::string> labels;
    for (const auto& e : plan) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"_Undo", "_Redo", "", "Open Link in _Browser",
                                                "Open _Image in Browser", "Sa_ve Image As\u2026"}));
}

// The name is the percent-decoded last path segment without the query. Decoded slashes do not
// climb directories: only "passwd" is kept, and a segment decoding to ".." falls back to "image".
// data: images take an extension from their media type, with jpeg giving jpg. Any other type,
// blob: URLs and unparsable text give "image".
TEST(PageMenu, SuggestedImageNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://cdn.example/img/cat%20photo.png?size=2", "cat photo.png"},
        {"https://cdn.example/img/", "image"},
        {"https://cdn.example", "image"},
        {"https://cdn.example/a/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"https://cdn.example/%2e%2e", "image"},
        {"data:image/png;base64,iVBORw0KGgo=", "image.png"},
        {"data:image/svg+xml,%3Csvg/%3E", "image.svg"},
        {"data:image/jpeg;base64,xx", "image.jpg"},
        {"data:text/html,<b>x</b>", "image"},
        {"data:image/x.y;base64,xx", "image"},
        {"blob:https://a.example/0f3c", "image"},
        {"not a url", "image"},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(suggested_image_name(url), want) << url;
}

}  // namespace
}  // namespace olvary::window
