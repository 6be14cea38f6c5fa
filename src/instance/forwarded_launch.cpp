/*
 * Turns a forwarded launch into a payload and back. Encoding makes the working directory and each
 * argument valid UTF-8 and joins them with NUL bytes. Decoding chooses the separator by tag, makes
 * the text valid UTF-8, and splits it into the directory and the arguments.
 */
#include "instance/forwarded_launch.hpp"

#include "text/utf8.hpp"

namespace olvary::instance {

namespace {

// At least one piece always comes back: "" gives one empty piece, and "a||" split on '|' gives
// "a", "", "".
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

std::string to_valid_utf8(std::string_view text) { return olvary::text::to_well_formed_utf8(text); }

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
        // The bar-separated form ends at the first NUL; anything after it is discarded.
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
    // split never returns an empty list, so front() exists; an empty payload gives an empty cwd
    // and no arguments.
    launch.cwd = std::move(pieces.front());
    launch.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return launch;
}

}  // namespace olvary::instance
