#include "tray/tray_icon.hpp"

namespace olvary::tray {

std::string icon_theme_path(const std::filesystem::path& program_dir, std::string_view icon_name,
                            const std::function<bool(const std::filesystem::path&)>& is_file) {
    if (program_dir.empty() || icon_name.empty()) return {};
    const std::filesystem::path dir = program_dir / "icons";
    const std::string name(icon_name);
    // Both variants: a host asking for the symbolic one must find it too.
    const bool both = is_file(dir / "hicolor" / "scalable" / "apps" / (name + ".svg")) &&
                      is_file(dir / "hicolor" / "symbolic" / "apps" / (name + "-symbolic.svg"));
    return both ? dir.string() : std::string();
}

}  // namespace olvary::tray
