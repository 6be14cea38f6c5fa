// Opens addresses with the user's default handler (browser, mail program).
#pragma once

#include <string>

namespace olvary::platform {

// Returns at once; a missing handler or a failed launch is dropped.
void open_in_browser(const std::string& url);

}  // namespace olvary::platform
