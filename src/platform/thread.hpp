// A worker thread with a chosen name and stack size, for work that needs more
// stack than the caller can promise.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace olvary::platform {

// Runs `body` on a new thread named `name` (set before `body` starts) with a
// stack of `stack_size` bytes, and waits for it. Fails only when no such
// thread can be made.
std::expected<void, std::string> run_on_thread(const char* name, std::size_t stack_size,
                                               const std::function<void()>& body);

}  // namespace olvary::platform
