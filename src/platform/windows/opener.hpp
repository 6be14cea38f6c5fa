// Addresses go to the shell's default action for them.
#pragma once

#include <string_view>

namespace olvary::platform {

// ShellExecuteW "open" with the opened program's window shown normally; true
// when the shell accepted the request.
bool shell_open(std::string_view url);

// The same, failures ignored.
void open_in_browser(std::string_view url);

}  // namespace olvary::platform
