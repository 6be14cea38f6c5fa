// Decisions of the WebView2 host that need no Windows call: where the web
// profile lives, what a failed start says, how a page's message reaches the
// command bridge, and how long a balloon's texts may be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace olvary::windows {

// The web profile's folder: <LocalAppData>\<identifier>. Per user and never
// beside the executable, which may sit where the user cannot write (Program
// Files). Nothing when the local application-data folder is unknown.
std::optional<std::u16string> webview_data_folder(std::u16string_view local_app_data, std::string_view identifier);

// The loader's answer when no WebView2 Runtime is installed.
inline constexpr std::uint32_t kRuntimeNotFound = 0x80070002;  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)

// The start-up failure for an HRESULT of the runtime's environment or
// controller creation; names the WebView2 Runtime and the code.
std::string webview_start_failure(std::uint32_t hresult);

// A page's message as the command bridge reads it. The frame's address is
// the one the runtime reports for the sender; the origin is derived from it
// here, never taken from the page. Nothing when `page_text` is too long.
std::optional<std::string> bridge_message(std::string_view page_text, std::string_view source_url);

// Balloon limits of the notification area, in UTF-16 units without the NUL.
inline constexpr std::size_t kBalloonTitleUnits = 63;
inline constexpr std::size_t kBalloonBodyUnits = 255;

// `text` cut to at most `units` UTF-16 units: a longer one keeps what fits
// before "…", never half of a surrogate pair.
std::u16string balloon_text(std::string_view text, std::size_t units);

}  // namespace olvary::windows

namespace olvary::windows {

// The main window's own keys; the runtime keeps its others (back, forward,
// find, print).
enum class ViewKey { None, ZoomIn, ZoomOut, ZoomReset, Reload, Close, Quit };

// A key press (Windows virtual-key code) with the modifiers held.
ViewKey view_key(unsigned virtual_key, bool ctrl, bool shift, bool alt);

}  // namespace olvary::windows
