// Which icon the tray item names, and where a host finds it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace olvary::tray {

// The installed application icon. A host that wants monochrome panel icons
// (xfce4-panel's "symbolic icons", for one) asks its theme for this name with
// "-symbolic" appended, which is installed beside it; the others get the
// coloured icon. The item's pixmap stays as the fallback for hosts that find
// neither.
inline constexpr std::string_view kTrayIconName = "com.olvary.desktop";

// The icon theme folder of a build that runs uninstalled: "icons" beside the
// program, when it holds the named icon in the hicolor layout. Empty for an
// installed program, whose icons are in the system's themes.
std::string icon_theme_path(const std::filesystem::path& program_dir, std::string_view icon_name,
                            const std::function<bool(const std::filesystem::path&)>& is_file);

}  // namespace olvary::tray
