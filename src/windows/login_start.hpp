// The Windows login entry: a Run value plus the Explorer approval value,
// machine-wide when allowed, per user otherwise. Written over the registry
// seam so that it runs and is tested anywhere.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "state/login_entry.hpp"
#include "windows/registry.hpp"

namespace olvary::windows {

using state::LoginStartSettings;

inline constexpr char16_t kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char16_t kApprovedKey[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::expected<void, HResult> enable_login_start(const Registry& registry, const LoginStartSettings& settings);
std::expected<void, HResult> disable_login_start(const Registry& registry, const LoginStartSettings& settings);
std::expected<bool, HResult> is_login_start_enabled(const Registry& registry,
                                                         const LoginStartSettings& settings);

// The Run value's text: the command as it is (never quoted), then each extra
// argument after a single space.
std::u16string run_value_text(const LoginStartSettings& settings);

// Whether approval data says the user switched the entry off: any of its last
// eight bytes non-zero. Shorter data counts as approved.
bool approval_says_off(std::span<const std::uint8_t> data);

}  // namespace olvary::windows
