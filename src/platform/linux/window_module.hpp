// The part of the program that loads GTK and WebKitGTK is a module of its own
// (olvary-gtk.so): the entry loads it with dlopen only once this copy holds
// the instance lock, so a later launch never pays for those libraries.
#pragma once

#include "platform/linux/instance_claim.hpp"

namespace olvary::platform {

inline constexpr const char* kWindowModuleFile = "olvary-gtk.so";
inline constexpr const char* kWindowModuleMain = "olvary_window_module_main";

// Runs the program from the start-up sequence on; returns the exit status.
using WindowModuleMain = int (*)(int argc, char** argv, const InstanceClaim& claim);

}  // namespace olvary::platform
