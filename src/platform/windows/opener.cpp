#include "platform/windows/opener.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/windows/wide.hpp"

namespace olvary::platform {

bool shell_open(std::string_view url) {
    const std::wstring target = wide(url);
    // The shell may hand the request to COM objects; it asks for an
    // apartment without OLE1 DDE on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Values above 32 mean success.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    return result > 32;
}

void open_in_browser(std::string_view url) { (void)shell_open(url); }

}  // namespace olvary::platform
