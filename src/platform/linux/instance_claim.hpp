// The per-user instance lock and a later launch's hand-over, in plain POSIX:
// the program's small entry runs this before it loads GTK and WebKitGTK, so a
// later launch never maps either of them.
// The message itself is instance::LaunchMessageReader's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace olvary::platform {

inline constexpr const char* kInstanceSocketName = "instance.sock";

// What the running copy holds: the private directory, the locked lock file
// and the listening socket; -1 for what it does not have. A copy without a
// lock runs unguarded.
struct InstanceClaim {
    std::string dir_path;
    int dir_fd = -1;
    int lock_fd = -1;
    int listen_fd = -1;
};

// Takes the per-user lock and listens on the socket at once, so that a later
// launch can queue its hand-over while this copy is still loading. When
// another copy holds the lock, hands `args`, the working directory and the
// startup token over to it and returns nothing: this launch is done and ends
// with status 0 (also when the running copy could not be reached).
std::optional<InstanceClaim> claim_instance_or_hand_over(const std::vector<std::string>& args);

// The socket's address. A directory path too long for sun_path is reached
// through our open descriptor of it instead.
std::string instance_socket_path(const std::string& dir_path, int dir_fd);

}  // namespace olvary::platform
