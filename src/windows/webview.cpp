/*
 * Helpers of the WebView2 host that make no Windows call. They build the profile folder path and
 * the start-up error text, and wrap a page message in the JSON the command bridge reads. They also
 * cut balloon text to the notification limits and map key presses to the window's own commands.
 */
#include "windows/webview.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "url/url.hpp"
#include "window/command_bridge.hpp"
#include "text/utf16.hpp"

namespace olvary::windows {

using text::utf8_to_utf16;

std::optional<std::u16string> webview_data_folder(std::u16string_view local_app_data, std::string_view identifier) {
    // Only an absolute drive or UNC path is a folder the runtime can use.
    const bool drive = local_app_data.size() >= 3 && local_app_data[1] == u':' &&
                       (local_app_data[2] == u'\\' || local_app_data[2] == u'/');
    const bool unc = local_app_data.starts_with(u"\\\\");
    if (!drive && !unc) return std::nullopt;
    std::u16string folder(local_app_data);
    while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    return folder + utf8_to_utf16(identifier);
}

std::string webview_start_failure(std::uint32_t hresult) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hresult));
    if (hresult == kRuntimeNotFound)
        return std::string("the Microsoft Edge WebView2 Runtime is not installed; install the WebView2 Runtime "
                           "and start olvary again (") +
               code + ")";
    return std::string("the WebView2 Runtime could not start (") + code + ")";
}

std::optional<std::string> bridge_message(std::string_view page_text, std::string_view source_url) {
    if (page_text.size() > window::kMaxBridgeMessage) return std::nullopt;
    auto parsed = url::parse(source_url);
    // An address that does not parse has no origin a grant could match.
    const std::string origin = parsed ? parsed->origin() : "null";
    nlohmann::json message = {{"request", std::string(page_text)}, {"url", std::string(source_url)}, {"origin", origin}};
    if (auto id = window::leading_call_id(page_text)) message["id"] = *id;
    // Invalid UTF-8 in the page text or address is replaced rather than thrown on, and non-ASCII
    // characters are written as they are.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::u16string balloon_text(std::string_view text, std::size_t units) {
    std::u16string wide = utf8_to_utf16(text);
    if (wide.size() <= units) return wide;
    if (units == 0) return {};
    // One unit is reserved for the ellipsis. With units = 63, a 70-unit text keeps 62 units plus
    // "…", or 61 when unit 62 is a high surrogate.
    std::size_t keep = units - 1;
    // A high surrogate at the cut would lose its partner.
    if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
    wide.resize(keep);
    return wide + u"\u2026";
}

}  // namespace olvary::windows

namespace olvary::windows {

ViewKey view_key(unsigned key, bool ctrl, bool shift, bool alt) {
    constexpr unsigned kF5 = 0x74, kOemPlus = 0xBB, kOemMinus = 0xBD, kAdd = 0x6B, kSubtract = 0x6D, kNumpad0 = 0x60;
    // Any combination with Alt is left to the runtime.
    if (alt) return ViewKey::None;
    // Zoom in and out ignore Shift, so Ctrl+Shift+plus also zooms. Reset, reload, close and quit
    // require Shift to be up.
    if (ctrl && (key == kOemPlus || key == kAdd)) return ViewKey::ZoomIn;
    if (ctrl && (key == kOemMinus || key == kSubtract)) return ViewKey::ZoomOut;
    if (ctrl && !shift && (key == '0' || key == kNumpad0)) return ViewKey::ZoomReset;
    // Reload is Ctrl+R, or F5 with neither Ctrl nor Shift held.
    if ((ctrl && !shift && key == 'R') || (!ctrl && !shift && key == kF5)) return ViewKey::Reload;
    if (ctrl && !shift && key == 'W') return ViewKey::Close;
    if (ctrl && !shift && key == 'Q') return ViewKey::Quit;
    return ViewKey::None;
}

}  // namespace olvary::windows
