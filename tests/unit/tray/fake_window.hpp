// A main window that records what was asked of it, for the tray tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tray/tray_menu.hpp"

namespace olvary::tray {

// A main window that records what was asked of it, in order.
struct FakeWindow {
    bool exists = true;
    bool script_fails = false;
    std::vector<std::string> calls;

    ShowMainWindow shower() {
        return [this]() -> std::optional<WindowHandle> {
            calls.push_back("show_main_window");
            if (!exists) return std::nullopt;
            WindowHandle w;
            w.label = "main";
            w.evaluate_script = [this](const std::string& script) {
                calls.push_back("eval:" + script);
                return !script_fails;
            };
            return w;
        };
    }
};

}  // namespace olvary::tray
