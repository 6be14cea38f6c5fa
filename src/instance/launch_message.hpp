// The message a later launch sends the running copy: frames of a 4-byte tag
// and a 4-byte length (both little-endian) followed by the payload;
// optionally the activation token first, then the launch itself (tag 1543,
// or 1542). The running copy answers one byte once it has handled it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "instance/forwarded_launch.hpp"

namespace olvary::instance {

// Largest message the running copy reads; anything bigger is dropped.
inline constexpr std::size_t kMaxLaunchMessage = 1 << 20;
// Tag of the frame that carries the later launch's activation token.
inline constexpr std::uint32_t kTagActivationToken = 0x4F4C5654;  // "OLVT"
inline constexpr std::size_t kMaxTokenLength = 4096;

// The whole message: the token frame when `activation_token` is not empty,
// then the launch in the NUL-separated form.
std::string encode_launch_message(std::string_view activation_token, const ForwardedLaunch& launch);

// Reads one message as its bytes arrive.
class LaunchMessageReader {
public:
    enum class Progress {
        NeedMore,  // no whole launch frame yet
        Done,      // the launch frame is in: answer it
        Drop,      // too big or a bad token frame: close without an answer
    };

    Progress feed(std::string_view bytes);

    // After Done: the launch, or nothing for a frame of another tag (which is
    // answered with no effect); the token, valid UTF-8, empty when none came.
    const std::optional<ForwardedLaunch>& launch() const { return launch_; }
    const std::string& token() const { return token_; }

private:
    std::string buffer_;
    std::string token_;
    std::optional<ForwardedLaunch> launch_;
};

}  // namespace olvary::instance
