/*
 * Checks icon_theme_path. It returns the icons folder beside the program only when both the
 * scalable icon and the symbolic icon exist inside that folder, and an empty path otherwise.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tray/tray_icon.hpp"

namespace olvary::tray {
namespace {

TEST(TrayIconThemePath, OnlyAFolderBesideTheProgramHoldingBothVariants) {
    const std::string scalable = "/b/icons/hicolor/scalable/apps/com.olvary.desktop.svg";
    const std::string symbolic = "/b/icons/hicolor/symbolic/apps/com.olvary.desktop-symbolic.svg";
    struct Case {
        const char* name;
        std::string program_dir;
        std::set<std::string> files;
        std::string want;
    };
    const Case cases[] = {
        {"build tree", "/b", {scalable, symbolic}, "/b/icons"},
        {"installed: nothing beside the program", "/usr/bin", {scalable, symbolic}, ""},
        {"symbolic variant missing", "/b", {scalable}, ""},
        {"coloured icon missing", "/b", {symbolic}, ""},
        {"unknown program folder", "", {scalable, symbolic}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fake file check: a path counts as a file only if its exact string is listed in the
        // case.
        auto is_file = [&](const std::filesystem::path& p) { return c.files.count(p.string()) > 0; };
        // The files sit under /b, so /usr/bin finds neither and returns empty. An empty program
        // folder returns empty even though both files are listed.
        EXPECT_EQ(icon_theme_path(c.program_dir, kTrayIconName, is_file), c.want);
    }
}

}  // namespace
}  // namespace olvary::tray
