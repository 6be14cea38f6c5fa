// One running copy per user on Windows: a named mutex decides, a hidden
// message window receives the later launches' command lines as WM_COPYDATA
// with the NUL-separated payload.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "instance/forwarded_launch.hpp"

namespace olvary::platform {

struct InstanceNames {
    std::wstring mutex;         // identifier + "-sim"
    std::wstring window_class;  // identifier + "-sic"
    std::wstring window_title;  // identifier + "-siw"
};
InstanceNames instance_names(std::string_view identifier);

// Called on the thread that owns the receiving window, inside its window
// procedure, once for each forwarded launch.
using ForwardedLaunchHandler = std::function<void(const instance::ForwardedLaunch&)>;

// Held by the running copy for the life of the process.
struct InstanceGuard {
    HANDLE mutex = nullptr;
    HWND window = nullptr;
};

// Creates the named mutex. The first copy gets the guard with its receiving
// window (owned by the calling thread); a later copy gets nothing.
std::optional<InstanceGuard> try_claim_instance(std::string_view identifier, ForwardedLaunchHandler handler);

// Releases the mutex, closes its handle and destroys the receiving window.
void release_instance(InstanceGuard& guard);

// Warnings of the later launch; they go to the standard error stream, which
// a windowed program does not show.
using Warn = std::function<void(const std::string&)>;
void warn_to_stderr(const std::string& text);

struct ForwardTiming {
    int attempts = 40;        // FindWindowW tries
    int wait_ms = 25;         // after each miss
    unsigned timeout_ms = 10000;
};

enum class ForwardOutcome { Delivered, WindowNotFound, SendFailed };

// Finds the running copy's window and hands `launch` over; the call returns
// when the running copy has handled it or the timeout has passed.
ForwardOutcome forward_launch(std::string_view identifier, const instance::ForwardedLaunch& launch,
                              const Warn& warn = warn_to_stderr, const ForwardTiming& timing = {});

// This process's working directory and argument vector, as UTF-8.
instance::ForwardedLaunch current_launch();

// The guard as start-up runs it: returns the guard in the first copy; in a
// later copy forwards `current_launch()`, runs `before_exit` and ends the
// process with status 0.
InstanceGuard claim_single_instance(std::string_view identifier, ForwardedLaunchHandler handler,
                                    const std::function<void()>& before_exit = {});

}  // namespace olvary::platform
