// The native end of the host command bridge: one page call in, one reply out.
//
// A call arrives as the text {"id": n, "request": <page text>, "url": <frame
// address>, "origin": <frame origin>}, where the page text is {"id": n, "cmd":
// name, "args": {...}}; the frame's address and origin and the copy of the id
// were added by the host's own script in the calling frame. The reply text is
// {"id": n, "ok": true, "value": result} or {"id": n, "ok": false, "error":
// text}; it carries the call's id whenever the call had one, even when the
// rest of the message cannot be read.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace olvary::window {

// Far above any real call (notify texts are cut to a few hundred characters):
// longer messages are refused unread, so that a frame cannot make the program
// parse hundreds of megabytes on its event loop.
inline constexpr std::size_t kMaxBridgeMessage = 1024 * 1024;

using DecideCall =
    std::function<Status(const std::string& command, const std::string& window_label, const std::string& page_url)>;

// The id written at the very start of a message or page text ({"id":n,...}),
// read without parsing the rest.
std::optional<long long> leading_call_id(std::string_view text);

// Every call is decided from the command name, the window label and the URL
// of the frame that made it before any command runs. A frame whose origin is
// not its URL's origin (sandboxed, data:, srcdoc) is refused whatever its URL.
std::string handle_bridge_message(App& app, const std::string& window_label, const std::string& message,
                                  const DecideCall& decide);

// The same, decided by the application's permission authority (every call
// refused when there is none).
std::string handle_bridge_message(App& app, const std::string& window_label, const std::string& message);

}  // namespace olvary::window
