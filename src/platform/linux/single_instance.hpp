// One running copy per user on Linux: a lock file held with flock and a Unix
// stream socket in a private per-user directory ($XDG_RUNTIME_DIR/
// com.olvary.desktop, else /tmp/com.olvary.desktop-<uid>, mode 0700). A later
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

#include "app/app.hpp"

namespace olvary::linux_host {

// Largest forwarded message the running copy reads; anything bigger is dropped.
inline constexpr std::size_t kMaxForwardedMessage = 1 << 20;
// Tag of the frame that carries the later launch's activation token.
inline constexpr std::uint32_t kTagActivationToken = 0x4F4C5654;  // "OLVT"

// Claims the per-user instance, or forwards this launch and ends the process
// with status 0. Runs before the display is opened.
Facility single_instance_facility();

}  // namespace olvary::linux_host
