// The page's context menu: which of the engine's items stay, which are
// replaced by ones that do what their label says, and what is added.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace olvary::window {

// The engine's items as far as the decision needs to tell them apart.
enum class EngineItem {
    OpenLinkInNewWindow,
    OpenImageInNewWindow,
    SaveImageAs,
    OpenFrameInNewWindow,
    OpenMediaInNewWindow,  // video or audio
    GoBack,
    GoForward,
    Stop,
    Spelling,  // a suggestion, "no guesses", ignore or learn a word
    Separator,
    Other,
};

// What was under the pointer.
struct MenuTarget {
    std::string link;   // empty: no link
    std::string image;  // empty: no image
    bool editable = false;
};

struct MenuEntry {
    enum class Kind {
        Engine,         // the engine's own item `engine_index`, unchanged
        Separator,      // a separator of our own
        OpenInBrowser,  // `url` in the default browser
        SaveImage,      // `url` saved where the user chooses
        Undo,
        Redo,
    };
    Kind kind = Kind::Engine;
    std::size_t engine_index = 0;
    std::string url;
    std::string label;
    bool operator==(const MenuEntry&) const = default;
};

// The menu to show. There are no other windows: "in a new window" means the
// browser, for http(s) addresses only (a data: or blob: image exists only in
// this page, so the item goes). Frames and media in a new window go too.
// Back, Forward and Stop go. Saving an image asks where. Editable fields
// get Undo and Redo first, after the spelling suggestions. No separator at either end or twice in a row.
// An empty result means no menu.
std::vector<MenuEntry> plan_page_menu(const std::vector<EngineItem>& items, const MenuTarget& target);

// A file name to suggest for saving an image from its address: the last
// path segment, percent-decoded, made harmless; "image" when there is none.
std::string suggested_image_name(const std::string& image_url);

}  // namespace olvary::window
