/*
 * Answers the print-only options. info_request scans the arguments, usage_text fills the
 * translated help text with the program name, and version_text uses OLVARY_VERSION, which the
 * build must define or compilation stops.
 */
#include "app/cli.hpp"

#include "app/translate.hpp"

#ifndef OLVARY_VERSION
#error "OLVARY_VERSION must be defined by the build"
#endif

namespace olvary {

InfoRequest info_request(const std::vector<std::string>& args) {
    // Starting at 1 skips the program path. The earliest of the two wins, so "olvary --version
    // --help" gives Version, and other arguments are passed over without ending the scan.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help") return InfoRequest::Help;
        if (args[i] == "--version") return InfoRequest::Version;
    }
    return InfoRequest::None;
}

std::string usage_text(const std::string& program) {
    // The text passes through tr before fill, so a translation must keep the {1} placeholder,
    // which fill replaces with the program name.
    return fill(tr("Usage: {1} [--hidden | --quick-add | olvary://ADDRESS]\n"
           "\n"
           "olvary desktop: the olvary to-do web application in a window of its own,\n"
           "with a tray icon, notifications and a quick-add shortcut (Control+Shift+Space).\n"
           "\n"
           "Options:\n"
           "  --hidden     start in the tray without showing the window\n"
           "  --quick-add  bring the window forward with the focus in the add box\n"
           "  --help       show this help and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Deep links (the only argument; a running copy opens them):\n"
           "  olvary://item/<id>     olvary://lists/inbox     olvary://settings\n"
           "\n"
           "Environment:\n"
           "  OLVARY_URL   address of the web application (default https://app.olvary.com)\n"),
                {program});
}

// OLVARY_VERSION is appended to a std::string, so the build must define it as a string literal.
std::string version_text() { return std::string("olvary ") + OLVARY_VERSION + "\n"; }

}  // namespace olvary
