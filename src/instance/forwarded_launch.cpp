#include "instance/forwarded_launch.hpp"

namespace olvary::instance {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at text[i], or 0 when it is
// ill-formed; `consumed` gets the length of the maximal subpart to replace.
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t& consumed) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    consumed = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) return 0;
        const unsigned char c = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) return 0;
        consumed = k + 1;
    }
    return need + 1;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t consumed = 0;
        const std::size_t n = sequence_length(text, i, consumed);
        if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            i += consumed;
        }
    }
    return out;
}

std::string encode_forwarded_launch(const ForwardedLaunch& launch) {
    std::string payload = to_valid_utf8(launch.cwd);
    for (const auto& arg : launch.args) {
        payload.push_back('\0');
        payload.append(to_valid_utf8(arg));
    }
    return payload;
}

std::optional<ForwardedLaunch> decode_forwarded_launch(std::uint32_t tag, std::string_view payload) {
    char separator = '\0';
    if (tag == kTagBarSeparated) {
        payload = payload.substr(0, payload.find('\0'));
        separator = '|';
    } else if (tag != kTagNulSeparated) {
        return std::nullopt;
    }
    // Both separators are ASCII, so decoding before splitting gives the
    // same pieces as splitting first.
    const std::string text = to_valid_utf8(payload);
    ForwardedLaunch launch;
    auto pieces = split(text, separator);
    launch.cwd = std::move(pieces.front());
    launch.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return launch;
}

}  // namespace olvary::instance
