// One running copy per user on Linux: a lock file held with flock and a Unix
// stream socket in a private per-user directory (com.olvary.desktop, mode
// 0700, in $XDG_RUNTIME_DIR, else in the user's cache directory). A later
// launch forwards its working directory, arguments and startup-notification
// token to the running copy and ends with status 0 before it touches the
// display.
//
// Message from a later launch: frames of a 4-byte tag and a 4-byte length
// (both little-endian) followed by the payload; optionally the activation
// token first, then the launch itself (tag 1543, or 1542). The running copy
// answers one byte once it has handled the launch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"

namespace olvary::linux_host {

// Largest forwarded message the running copy reads; anything bigger is dropped.
inline constexpr std::size_t kMaxForwardedMessage = 1 << 20;
// Tag of the frame that carries the later launch's activation token.
inline constexpr std::uint32_t kTagActivationToken = 0x4F4C5654;  // "OLVT"

// Where the instance directory goes: $XDG_RUNTIME_DIR when it is absolute,
// else the user's cache directory ($XDG_CACHE_HOME when absolute, else
// <home>/.cache), as GLib falls back for the runtime directory. A place
// shared with other users (/tmp) is never used. Nothing without a home.
std::optional<std::string> instance_directory_path(const std::function<const char*(const char*)>& getenv_fn,
                                                   const std::string& home);

// Claims the per-user instance, or forwards this launch and ends the process
// with status 0. Runs before the display is opened.
Facility single_instance_facility();

}  // namespace olvary::linux_host
