// The program's own small settings file beside the window-state file:
// {"zoom": 1.25}. Members it does not know are kept when it is written back.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace olvary::state {

inline constexpr const char* kSettingsFileName = "settings.json";

struct ViewSettings {
    double zoom = 1.0;
    // Every member of the file as read, written back with the known ones
    // updated.
    nlohmann::json members = nlohmann::json::object();
};

struct LoadedSettings {
    ViewSettings settings;
    // Why the file, or one of its values, was not used; empty when all was well
    // or there was no file.
    std::string problem;
    // The file exists but is not a JSON object: writing it back would lose it.
    bool unreadable = false;
};

// The user's answers to "Open this link with …?" that were to be kept, under
// "link_schemes": {"<scheme>": "open" | "refuse"}. Nothing: ask again.
inline constexpr const char* kLinkSchemesKey = "link_schemes";
std::optional<bool> remembered_scheme(const ViewSettings& settings, const std::string& scheme);
void remember_scheme(ViewSettings& settings, const std::string& scheme, bool open);

// A value that is not usable gives that setting's default and a problem text.
LoadedSettings parse_settings(std::string_view text);
std::string serialize_settings(const ViewSettings& settings);

// A missing file gives the defaults without a problem.
LoadedSettings load_settings(const std::filesystem::path& file);

// Writes atomically. When the file on disk could not be read, it is first
// kept beside as "<name>.broken", so that nothing in it is lost.
std::expected<void, std::string> save_settings(const std::filesystem::path& file, const ViewSettings& settings,
                                               bool keep_unreadable);

}  // namespace olvary::state
