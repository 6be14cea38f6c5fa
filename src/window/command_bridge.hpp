// The native end of the host command bridge: one page call in, one reply out.
//
// A call arrives as the text {"request": <page text>, "url": <frame address>},
// where the page text is {"id": n, "cmd": name, "args": {...}} and the frame
// address was read by the host's own script in the calling frame. The reply
// text is {"id": n, "ok": true, "value": result} or {"id": n, "ok": false,
// "error": text}.
#pragma once

#include <functional>
#include <string>

#include "app/app.hpp"

namespace olvary::window {

using DecideCall =
    std::function<Status(const std::string& command, const std::string& window_label, const std::string& page_url)>;

// Every call is decided from the command name, the window label and the URL
// of the frame that made it before any command runs.
std::string handle_bridge_message(App& app, const std::string& window_label, const std::string& message,
                                  const DecideCall& decide);

}  // namespace olvary::window
