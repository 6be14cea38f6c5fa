/*
 * Decides where the main window's downloads go on Windows. install_downloads subscribes
 * on_download to the view's DownloadStarting event; on_download takes the folder and name the
 * runtime proposes, passes them to download_target with path_taken as the test, and either sets
 * the chosen path and marks the event handled or cancels the download when no free name is found.
 */
#include "platform/windows/downloads.hpp"

#include <windows.h>

#include "platform/windows/com_callback.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/webview_host.hpp"
#include "window/downloads.hpp"

namespace olvary::platform {

namespace {

// Far beyond any real folder: the search for a free name ends.
constexpr unsigned kMaxNumbered = 10000;

bool path_taken(const std::filesystem::path& path) {
    return GetFileAttributesW(extended_length_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// When the proposed path cannot be read, returning without changes leaves the runtime's own choice
// in place.
HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args) {
    LPWSTR raw = nullptr;
    if (FAILED(args->get_ResultFilePath(&raw)) || !raw) return S_OK;
    const std::filesystem::path proposed(raw);
    CoTaskMemFree(raw);
    // The runtime proposes the user's download folder and the server's name.
    const auto target = download_target(proposed.parent_path(), narrow(proposed.filename().wstring()), path_taken);
    if (target.empty()) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    args->put_ResultFilePath(target.wstring().c_str());
    // No Save As dialog: the name is decided here.
    args->put_Handled(TRUE);
    return S_OK;
}

}  // namespace

// Tries numbered_name with n from 0 up to 9999 and takes the first candidate taken reports free;
// an empty path means all were taken.
std::filesystem::path download_target(const std::filesystem::path& folder, const std::string& suggested,
                                      const std::function<bool(const std::filesystem::path&)>& taken) {
    const std::string name = window::sanitize_download_name(suggested);
    for (unsigned n = 0; n < kMaxNumbered; ++n) {
        std::filesystem::path candidate = folder / wide(window::numbered_name(name, n));
        if (!taken(candidate)) return candidate;
    }
    return {};
}

void install_downloads(Host&, ICoreWebView2* view) {
    ComRef<ICoreWebView2_4> view4;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(view4.put()))) || !view4) return;
    auto* handler = make_callback<ICoreWebView2DownloadStartingEventHandler>(
        IID_ICoreWebView2DownloadStartingEventHandler,
        [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* a) { return on_download(a); });
    EventRegistrationToken token{};
    view4->add_DownloadStarting(handler, &token);
    // Drops the reference make_callback created; the one add_DownloadStarting took keeps the
    // handler alive.
    handler->Release();
}

}  // namespace olvary::platform
