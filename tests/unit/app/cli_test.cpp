// --help and --version: which command lines ask for them, and what is printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli.hpp"

namespace olvary {
namespace {

// info_request skips the first argument, whatever it says. Among the rest, the first argument that
// is exactly --help or --version decides, and other options such as --hidden are passed over. A
// changed case, an =value, a single dash, or the same text inside a deep link never counts.
TEST(InfoRequest, FirstHelpOrVersionAfterTheProgramPathDecides) {
    struct Case {
        std::vector<std::string> args;
        InfoRequest expected;
    };
    const Case cases[] = {
        {{"olvary"}, InfoRequest::None},
        {{"olvary", "--help"}, InfoRequest::Help},
        {{"olvary", "--version"}, InfoRequest::Version},
        {{"olvary", "--hidden", "--version"}, InfoRequest::Version},
        {{"olvary", "--version", "--help"}, InfoRequest::Version},
        {{"olvary", "--help", "--version"}, InfoRequest::Help},
        // The program path is no option, whatever the binary is called.
        {{"--help"}, InfoRequest::None},
        {{"olvary", "olvary://item/--help"}, InfoRequest::None},
        {{"olvary", "--HELP"}, InfoRequest::None},
        {{"olvary", "--help=1"}, InfoRequest::None},
        {{"olvary", "-version"}, InfoRequest::None},
        {{"olvary", "--hidden"}, InfoRequest::None},
    };
    // The joined command line is printed with a failing row to tell the rows apart.
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(info_request(c.args), c.expected) << line;
    }
}

// The usage text must mention every option, the address variable and the deep-link scheme. It must
// also end in a newline, so it prints as a whole line.
TEST(InfoRequest, UsageNamesTheOptionsTheAddressVariableAndDeepLinks) {
    const std::string text = usage_text("olvary");
    for (const char* part : {"Usage: olvary", "--hidden", "--quick-add", "--help", "--version", "OLVARY_URL", "olvary://"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(text.back(), '\n');
}

// The version line is the program name, a space, the OLVARY_VERSION build macro and a newline.
TEST(InfoRequest, VersionIsTheBuildVersion) {
    EXPECT_EQ(version_text(), std::string("olvary ") + OLVARY_VERSION + "\n");
}

}  // namespace
}  // namespace olvary
