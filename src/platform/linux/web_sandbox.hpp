// Confinement of WebKit's web content processes with bubblewrap.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace olvary::platform {

// Turns the web process sandbox on for `context` when bubblewrap can start
// here; otherwise says so once on the error stream and leaves it off, since
// a sandbox that cannot start would leave the window without content. Call
// before the context's first web process starts.
void configure_web_process_sandbox(WebKitWebContext* context);

// Starts the check whether a bubblewrap sandbox like WebKit's can start here,
// without waiting for it; early in start-up, so the answer is there when the
// web context is made.
void start_web_sandbox_probe();

// The check's command line, ending in nullptr: bubblewrap with the
// namespaces WebKit asks for, running /bin/true.
const char* const* web_sandbox_probe_argv();

// Empty when a bubblewrap sandbox like WebKit's can start; else the reason.
// Waits for the check (starting it first if nobody did).
std::string web_sandbox_unavailable_reason();

}  // namespace olvary::platform
