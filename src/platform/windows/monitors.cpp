/*
 * Lists monitors by having EnumDisplayMonitors call collect once for each monitor. collect appends
 * that monitor's rectangle, as an origin plus width and height, to the vector whose address is
 * passed through the LPARAM.
 */
#include "platform/windows/monitors.hpp"

#include <windows.h>

namespace olvary::platform {

namespace {

BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // A monitor whose info can't be read is skipped, and returning TRUE lets the enumeration go
    // on.
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<state::MonitorBounds>*>(out)->push_back(
            {r.left, r.top, static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)});
    }
    return TRUE;
}

}  // namespace

std::vector<state::MonitorBounds> list_monitors() {
    std::vector<state::MonitorBounds> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

}  // namespace olvary::platform
