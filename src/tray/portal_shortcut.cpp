#include "tray/portal_shortcut.hpp"

#include <cctype>
#include <vector>

namespace olvary::tray {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> modifier(std::string_view name) {
    const std::string n = lower(name);
    if (n == "ctrl" || n == "control" || n == "primary") return "Control";
    if (n == "shift") return "Shift";
    if (n == "alt" || n == "mod1") return "Alt";
    if (n == "super" || n == "logo" || n == "meta" || n == "mod4") return "Super";
    return std::nullopt;
}

bool plausible_key(std::string_view key) {
    if (key.empty() || key.size() > 32) return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::optional<std::string> join(const std::vector<std::string>& mods, const std::string& key) {
    if (!plausible_key(key)) return std::nullopt;
    std::string out;
    for (const auto& m : mods) out += m + "+";
    return out + key;
}

}  // namespace

bool is_wayland_session(const char* wayland_display, const char* session_type) {
    if (wayland_display && *wayland_display) return true;
    return session_type && lower(session_type) == "wayland";
}

std::optional<std::string> accelerator_from_trigger(std::string_view trigger) {
    const std::string text = trim(trigger);
    if (text.empty()) return std::nullopt;
    std::vector<std::string> mods;

    if (text.front() == '<') {
        // GTK's form: "<Control><Shift>space".
        std::string_view rest = text;
        while (!rest.empty() && rest.front() == '<') {
            auto close = rest.find('>');
            if (close == std::string_view::npos) return std::nullopt;
            auto m = modifier(rest.substr(1, close - 1));
            if (!m) return std::nullopt;
            mods.push_back(*m);
            rest.remove_prefix(close + 1);
        }
        return join(mods, trim(rest));
    }

    // "CTRL+SHIFT+space", "Ctrl+Shift+Space"; a last "+" after a separator
    // is the plus key itself.
    std::vector<std::string> parts;
    std::string_view rest = text;
    while (true) {
        auto plus = rest.find('+');
        if (plus == std::string_view::npos || (plus == 0 && rest.size() == 1)) {
            parts.push_back(trim(rest));
            break;
        }
        parts.push_back(trim(rest.substr(0, plus)));
        rest.remove_prefix(plus + 1);
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto m = modifier(parts[i]);
        if (!m) return std::nullopt;
        mods.push_back(*m);
    }
    if (parts.back() == "+") parts.back() = "plus";
    return join(mods, parts.back());
}

std::optional<ShortcutState> pair_portal_signal(PortalKeyState& state, PortalSignal signal) {
    return pair_shortcut_event(state, signal == PortalSignal::Activated ? ShortcutState::Pressed
                                                                         : ShortcutState::Released);
}

}  // namespace olvary::tray
