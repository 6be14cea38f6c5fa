// Writing values of Desktop Entry files: the one quoting of Exec arguments
// and of string values, for the autostart entry and the scheme entry alike.
#pragma once

#include <string>
#include <string_view>

namespace olvary::text {

// One Exec argument: kept as it is when it needs no quoting, otherwise in
// double quotes with " ` $ and backslash escaped; '%' doubled either way.
std::string quote_exec_argument(std::string_view arg);

// A value of type string as it is written in the file (\\ \n \t \r, and \s
// for a leading space).
std::string escape_string_value(std::string_view value);

}  // namespace olvary::text
