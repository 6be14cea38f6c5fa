// The other process of the Windows tests.
//   launch IDENTIFIER [ARGS...]  start as the program would: hand over to the
//                                running copy and end, or say "claimed"
//   keys                         press and release Control+Shift+Space
//   record FILE [ARGS...]        write ARGS to FILE, one per line (a browser)
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/single_instance.hpp"
#include "platform/windows/wide.hpp"

using olvary::platform::narrow;

namespace {

INPUT key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"launch" && argc >= 3) {
        auto guard = olvary::platform::claim_single_instance(narrow(argv[2]), {});
        std::printf("claimed\n");
        olvary::platform::release_instance(guard);
        return 3;
    }
    if (mode == L"keys") {
        INPUT keys[] = {key(VK_CONTROL, false), key(VK_SHIFT, false), key(VK_SPACE, false),
                        key(VK_SPACE, true),    key(VK_SHIFT, true),  key(VK_CONTROL, true)};
        const UINT sent = SendInput(static_cast<UINT>(std::size(keys)), keys, sizeof(INPUT));
        return sent == std::size(keys) ? 0 : 4;
    }
    if (mode == L"record" && argc >= 3) {
        std::ofstream out(std::filesystem::path(argv[2]), std::ios::binary);
        for (int i = 3; i < argc; ++i) out << narrow(argv[i]) << '\n';
        return out ? 0 : 5;
    }
    return 2;
}
