// The page's context menu as window::plan_page_menu has it.
#pragma once

#include <webkit2/webkit2.h>

namespace olvary::platform {

void install_page_menu(WebKitWebView* view);

}  // namespace olvary::platform
