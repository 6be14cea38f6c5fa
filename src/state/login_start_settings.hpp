// What a login start runs, fixed when the facility is installed.
#pragma once

#include <string>
#include <vector>

namespace olvary {

struct LoginStartSettings {
    std::string entry_name;               // the product name, "olvary"
    std::string command;                  // absolute path of the running executable
    std::vector<std::string> extra_args;  // {"--hidden"}
    std::string icon;                     // icon name of the entry; empty for none
};

}  // namespace olvary
