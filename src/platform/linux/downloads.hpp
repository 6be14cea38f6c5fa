// Downloads started by pages: saved into the user's download directory under
// a hidden name, renamed next to (never over) existing files when complete,
// and announced with a notification.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "app/app.hpp"

namespace olvary::platform {

// Takes over the downloads of the view's web context.
void install_downloads(WebKitWebView* view);

// The downloads' part of the view's decide-policy signal (see view_signals):
// a response the view cannot show is saved instead; true when it took it.
bool download_decides_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// Asks the user where to save `uri` (a file chooser, starting in the download
// directory with `suggested_name`), then downloads it there; cancelling does
// nothing. The chosen file is replaced when the user confirmed that.
void ask_where_to_save(WebKitWebView* view, const std::string& uri, const std::string& suggested_name);

// Clears what a killed earlier run left in the download directory, and on
// the exit path removes the files of downloads still running.
Facility downloads_facility();

}  // namespace olvary::platform
