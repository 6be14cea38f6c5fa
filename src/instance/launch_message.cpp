/*
 * Builds and parses the framed launch message. Encoding writes the optional token frame, then the
 * launch frame. feed appends each chunk to its buffer and rescans from the start on every call. It
 * keeps the latest token frame and stops at the first frame of any other tag, decoding it as the
 * launch.
 */
#include "instance/launch_message.hpp"

namespace olvary::instance {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
    // Little-endian: 1543 (0x607) is written as the bytes 07 06 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_frame(std::string& out, std::uint32_t tag, std::string_view payload) {
    put_u32(out, tag);
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
}

std::uint32_t get_u32(std::string_view in, std::size_t at) {
    std::uint32_t value = 0;
    // Bytes are folded from the highest, so 07 06 00 00 reads back as 0x607.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}

}  // namespace

std::string encode_launch_message(std::string_view activation_token, const ForwardedLaunch& launch) {
    std::string message;
    if (!activation_token.empty()) put_frame(message, kTagActivationToken, activation_token);
    put_frame(message, kTagNulSeparated, encode_forwarded_launch(launch));
    return message;
}

LaunchMessageReader::Progress LaunchMessageReader::feed(std::string_view bytes) {
    buffer_ += bytes;
    std::size_t at = 0;
    while (buffer_.size() - at >= 8) {
        const std::uint32_t tag = get_u32(buffer_, at);
        const std::uint32_t length = get_u32(buffer_, at + 4);
        // The limit is checked before the payload arrives, so a huge declared length drops at
        // once; the 64-bit sum cannot wrap.
        if (std::uint64_t{at} + 8 + length > kMaxLaunchMessage) return Progress::Drop;
        if (buffer_.size() - at - 8 < length) return Progress::NeedMore;
        const std::string_view payload(buffer_.data() + at + 8, length);
        at += 8 + length;
        if (tag == kTagActivationToken) {
            // An oversized token frame drops the whole message, not just the token.
            if (length > kMaxTokenLength) return Progress::Drop;
            token_ = to_valid_utf8(payload);
            continue;
        }
        // An unknown tag still ends the message with Done, leaving launch_ empty.
        launch_ = decode_forwarded_launch(tag, payload);
        return Progress::Done;
    }
    // Here fewer than eight unread bytes remain; a buffer already at the limit is dropped rather
    // than kept waiting.
    return buffer_.size() >= kMaxLaunchMessage ? Progress::Drop : Progress::NeedMore;
}

}  // namespace olvary::instance
