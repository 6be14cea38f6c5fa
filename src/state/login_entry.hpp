// What a login start runs, fixed when the facility is installed, and the
// operations on the system's record of it. Each platform fills a LoginEntry
// (platform/login_entry.hpp); tests hand in one over a temporary folder.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace olvary::state {

struct LoginStartSettings {
    std::string entry_name;               // the product name, "olvary"
    std::string command;                  // absolute path of the running executable
    std::vector<std::string> extra_args;  // {"--hidden"}
    std::string icon;                     // icon name of the entry; empty for none
};

// Every query asks the system again; errors are texts for the log.
struct LoginEntry {
    std::function<std::expected<bool, std::string>(const LoginStartSettings&)> is_enabled;
    std::function<std::expected<void, std::string>(const LoginStartSettings&)> enable;
    std::function<std::expected<void, std::string>(const LoginStartSettings&)> disable;
};

}  // namespace olvary::state
