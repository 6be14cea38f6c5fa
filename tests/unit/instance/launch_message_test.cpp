/*
 * Tests the framed launch message and its incremental reader. Each frame is a 4-byte little-endian
 * tag, a 4-byte little-endian length and the payload. encode_launch_message puts an optional
 * activation-token frame before the launch frame. LaunchMessageReader is fed arbitrary slices and
 * reports NeedMore, Done or Drop. Once it reports Done, launch() and token() hold the parsed
 * result.
 */
#include "instance/launch_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace olvary::instance {
namespace {

using Progress = LaunchMessageReader::Progress;

// Writes the least significant byte first; for example, 3 becomes "\x03\0\0\0".
std::string u32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

std::string frame(std::uint32_t tag, const std::string& payload) {
    return u32(tag) + u32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// The trailing empty argument checks that an empty last piece survives framing.
const ForwardedLaunch kLaunch{"/home/u", {"/usr/bin/olvary", "olvary://item/1", ""}};

TEST(LaunchMessage, WrittenFramesAreLittleEndianTagLengthPayload) {
    // With an empty token only the launch frame is written. With a token, a token frame (four
    // ASCII tag bytes, length 3, "tok") precedes a launch frame tagged 1543.
    EXPECT_EQ(encode_launch_message("", kLaunch), frame(kTagNulSeparated, encode_forwarded_launch(kLaunch)));
    EXPECT_EQ(encode_launch_message("tok", kLaunch),
              "TVLO\x03\0\0\0tok"s + frame(1543, encode_forwarded_launch(kLaunch)));
}

// Whatever way the bytes are cut up in transit, the reader gets the same.
TEST(LaunchMessage, ReadsBackWhatWasWrittenInAnyChunking) {
    // The "\xFF" token is ill-formed UTF-8 and comes back as U+FFFD, as the check below expects.
    for (const std::string token : {"", "startup-id_1", "\xFF"}) {
        const std::string message = encode_launch_message(token, kLaunch);
        // Chunk sizes of 1, 3 and 8 split the headers themselves across feed calls, and the full
        // size covers the single-call path.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{8}, message.size()}) {
            LaunchMessageReader reader;
            Progress last = Progress::NeedMore;
            for (std::size_t at = 0; at < message.size(); at += chunk) {
                // The reader must not report Done before it has seen the last slice.
                ASSERT_EQ(last, Progress::NeedMore) << "finished before the last byte, chunk " << chunk;
                last = reader.feed(std::string_view(message).substr(at, chunk));
            }
            ASSERT_EQ(last, Progress::Done) << "chunk " << chunk;
            ASSERT_TRUE(reader.launch());
            EXPECT_EQ(reader.launch()->cwd, kLaunch.cwd);
            EXPECT_EQ(reader.launch()->args, kLaunch.args);
            EXPECT_EQ(reader.token(), token == "\xFF" ? "\xEF\xBF\xBD" : token);
        }
    }
}

// Each case feeds all its bytes in a single call.
TEST(LaunchMessage, MalformedAndTruncatedMessages) {
    const std::string launch = frame(kTagNulSeparated, encode_forwarded_launch(kLaunch));
    struct Case {
        const char* name;
        std::string bytes;
        Progress progress;
        bool has_launch;
    };
    // A declared length equal to kMaxLaunchMessage is already dropped from the header alone, so
    // the limit is exclusive and no payload is awaited. 0xFFFFFFFF must also be dropped rather
    // than wrap when the header size is added. Tokens are accepted up to exactly kMaxTokenLength
    // bytes. An unknown frame tag still ends the message, but with no launch.
    const std::vector<Case> cases = {
        {"nothing yet", "", Progress::NeedMore, false},
        {"half a header", launch.substr(0, 5), Progress::NeedMore, false},
        {"payload cut short", launch.substr(0, launch.size() - 1), Progress::NeedMore, false},
        {"only a token", frame(kTagActivationToken, "t"), Progress::NeedMore, false},
        {"token then half a launch", frame(kTagActivationToken, "t") + launch.substr(0, 9), Progress::NeedMore,
         false},
        {"length beyond the limit", u32(kTagNulSeparated) + u32(kMaxLaunchMessage), Progress::Drop, false},
        {"length that overflows", u32(kTagNulSeparated) + u32(0xFFFFFFFF), Progress::Drop, false},
        {"token beyond its limit", frame(kTagActivationToken, std::string(kMaxTokenLength + 1, 'a')) + launch,
         Progress::Drop, false},
        {"token at its limit", frame(kTagActivationToken, std::string(kMaxTokenLength, 'a')) + launch,
         Progress::Done, true},
        {"unknown tag: answered, no launch", frame(7, "x") + launch, Progress::Done, false},
        {"the older bar-separated form", frame(kTagBarSeparated, "/home/u|/usr/bin/olvary"), Progress::Done, true},
        {"tokens only, up to the size limit", [] {
             // Only token frames of about 4 KB each are piled up until they reach the limit, so
             // the size cap applies to the whole message and not just to one frame.
             std::string many;
             while (many.size() < kMaxLaunchMessage) many += frame(kTagActivationToken, std::string(4000, 't'));
             return many;
         }(),
         Progress::Drop, false},
    };
    for (const Case& c : cases) {
        LaunchMessageReader reader;
        EXPECT_EQ(reader.feed(c.bytes), c.progress) << c.name;
        EXPECT_EQ(reader.launch().has_value(), c.has_launch) << c.name;
    }
}

}  // namespace
}  // namespace olvary::instance
