/*
 * Turns the engine's context-menu items for one click into the menu to show, and picks a file name
 * for saving an image. plan_page_menu walks the engine items in order, keeps some as they are,
 * replaces the link and image ones with entries of its own, and drops the rest. For editable
 * fields it then inserts an Undo/Redo block, and last it removes separators that would lead, trail
 * or repeat. suggested_image_name takes the name from a data: URL's media type, or else from the
 * decoded last path segment, passed through sanitize_download_name.
 */
#include "window/page_menu.hpp"

#include <cctype>
#include <cstddef>
#include <iterator>

#include "app/translate.hpp"
#include "url/url.hpp"
#include "window/downloads.hpp"

namespace olvary::window {

namespace {

// Only an address that parses and has scheme http or https counts; an empty or unparsable one
// gives false, so its item is left out.
bool goes_to_browser(const std::string& address) {
    auto parsed = url::parse(address);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

// The value of one hexadecimal digit in either case, or -1 for any other character.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes each %XX pair with two valid hex digits, for example "a%20b" becomes "a b"; a '%' with
// bad or too few digits after it, as in "%zz" or a trailing "%4", is kept literally.
std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

std::vector<MenuEntry> plan_page_menu(const std::vector<EngineItem>& items, const MenuTarget& target) {
    using Kind = MenuEntry::Kind;
    std::vector<MenuEntry> wanted;
    // engine_index records the position `i` in `items`, so a kept Engine entry can later be
    // matched back to the engine's own item.
    for (std::size_t i = 0; i < items.size(); ++i) {
        switch (items[i]) {
        case EngineItem::OpenLinkInNewWindow:
            if (goes_to_browser(target.link)) wanted.push_back({Kind::OpenInBrowser, i, target.link, tr("Open Link in _Browser")});
            break;
        case EngineItem::OpenImageInNewWindow:
            if (goes_to_browser(target.image))
                wanted.push_back({Kind::OpenInBrowser, i, target.image, tr("Open _Image in Browser")});
            break;
        case EngineItem::SaveImageAs:
            if (!target.image.empty()) wanted.push_back({Kind::SaveImage, i, target.image, tr("Sa_ve Image As\u2026")});
            break;
        case EngineItem::OpenFrameInNewWindow:
        case EngineItem::OpenMediaInNewWindow:
        case EngineItem::GoBack:
        case EngineItem::GoForward:
        case EngineItem::Stop:
            break;
        case EngineItem::Separator:
            wanted.push_back({Kind::Separator, i, {}, {}});
            break;
        case EngineItem::Spelling:
        case EngineItem::Other:
            wanted.push_back({Kind::Engine, i, {}, {}});
            break;
        }
    }
    if (target.editable) {
        // Below the suggestions for the word under the pointer, which stay
        // first where the user expects them.
        std::size_t at = 0;
        bool spelling = false;
        // Skips a leading run of separators and Spelling items. For [Spelling, Spelling,
        // Separator, Other], `at` stops at 3, so Undo and Redo come right after the suggestions.
        while (at < wanted.size() && (wanted[at].kind == Kind::Separator ||
                                      (wanted[at].kind == Kind::Engine &&
                                       items[wanted[at].engine_index] == EngineItem::Spelling))) {
            spelling = spelling || wanted[at].kind == Kind::Engine;
            ++at;
        }
        // With no suggestion in that run, only separators were skipped, so the block goes to the
        // very top instead.
        if (!spelling) at = 0;
        // The block brings its own separators on both sides; the pass below removes any that end
        // up first, last or next to another. engine_index 0 means nothing for these kinds.
        const MenuEntry undo[] = {{Kind::Separator, 0, {}, {}},
                                  {Kind::Undo, 0, {}, tr("_Undo")},
                                  {Kind::Redo, 0, {}, tr("_Redo")},
                                  {Kind::Separator, 0, {}, {}}};
        wanted.insert(wanted.begin() + std::ptrdiff_t(at), std::begin(undo), std::end(undo));
    }
    std::vector<MenuEntry> out;
    for (MenuEntry& e : wanted) {
        const bool separator = e.kind == Kind::Separator;
        if (separator && (out.empty() || out.back().kind == Kind::Separator)) continue;
        out.push_back(std::move(e));
    }
    if (!out.empty() && out.back().kind == Kind::Separator) out.pop_back();
    return out;
}

std::string suggested_image_name(const std::string& image_url) {
    auto parsed = url::parse(image_url);
    if (!parsed) return "image";
    // For "data:image/png;base64,..." the opaque path starts with "image/png", so the subtype
    // "png" gives "image.png". "svg+xml" becomes "svg" and "jpeg" becomes "jpg".
    if (parsed->scheme == "data" && parsed->has_opaque_path) {
        // data:image/png;base64,... : the name from the media type.
        const std::string& body = parsed->opaque_path;
        const std::string type = body.substr(0, body.find_first_of(";,"));
        if (type.rfind("image/", 0) != 0) return "image";
        std::string sub = type.substr(6);
        if (sub == "svg+xml") sub = "svg";
        if (sub == "jpeg") sub = "jpg";
        // Any subtype that still has a character other than a letter or digit gives the plain name
        // "image", so no part of the media type reaches the file name.
        for (char c : sub)
            if (!std::isalnum(static_cast<unsigned char>(c))) return "image";
        return sub.empty() ? "image" : "image." + sub;
    }
    std::string last;
    // Only hierarchical URLs have path segments; an empty last segment also falls back to "image".
    if (!parsed->has_opaque_path && !parsed->path.empty()) last = percent_decoded(parsed->path.back());
    if (last.empty()) return "image";
    return sanitize_download_name(last);
}

}  // namespace olvary::window
