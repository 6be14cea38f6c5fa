// Downloads of the main window's pages: the runtime writes them, under a
// harmless file name that never replaces an existing file.
#pragma once

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace olvary::platform {

struct Host;

// The name a download gets in `folder`: the suggested name made harmless,
// numbered past the names `taken` reports.
std::filesystem::path download_target(const std::filesystem::path& folder, const std::string& suggested,
                                      const std::function<bool(const std::filesystem::path&)>& taken);

// Subscribes to the view's DownloadStarting (a runtime without it keeps its
// own rules).
void install_downloads(Host& host, ICoreWebView2* view);

}  // namespace olvary::platform
