// Options that only print something: --help and --version. They are answered
// before anything else runs, so they never reach the display, the instance
// socket or a file.
#pragma once

#include <string>
#include <vector>

namespace olvary {

enum class InfoRequest { None, Help, Version };

// The first of "--help" or "--version" among the arguments after the program
// path; a deep link or any other argument is no request.
InfoRequest info_request(const std::vector<std::string>& args);

// What --help prints, ending in a line break.
std::string usage_text(const std::string& program);

// What --version prints: "olvary " and the build's version, and a line break.
std::string version_text();

}  // namespace olvary
