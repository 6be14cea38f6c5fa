// Where the per-user instance lock and socket live.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace olvary::instance {

// $XDG_RUNTIME_DIR when it is absolute, else the user's state directory
// ($XDG_STATE_HOME when absolute, else <home>/.local/state), with the
// application's folder below. Never the cache or data directory: the web
// process's sandbox is given those. Never a place shared with other users
// (/tmp). Nothing without a home.
std::optional<std::string> instance_directory_path(const std::function<const char*(const char*)>& getenv_fn,
                                                   const std::string& home);

}  // namespace olvary::instance
