// WHATWG URL parser and serializer. The parser works on the UTF-8 bytes of
// the input: every delimiter it looks for is ASCII, and every byte of a
// multi-byte sequence is percent-encoded by all encode sets, so a byte walk
// gives the same result as a code point walk.
#include "url/url.hpp"

#include "text/idna.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace olvary::url {
namespace {

using Failure = std::unexpected<std::string>;

// Uppercase digits, so encode_byte always writes forms like "%2F" and never "%2f".
constexpr const char* kHexUpper = "0123456789ABCDEF";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Assumes c already passed is_hex; every caller in this file checks that first, since any other
// character would map to a meaningless value.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Exact, case-sensitive comparison, so the scheme must already be lowercased, as the Scheme state
// does while buffering it.
bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// ---- percent-encode sets (ASCII part; bytes >= 0x80 are in every set) ----

struct EncodeSet {
    // Indexed by an ASCII byte; true means the byte is written as %XX. Bytes 0x80 and up are not
    // stored here because append_encoded encodes them unconditionally.
    std::array<bool, 128> in{};
};

// Starts from a copy of base when given, then adds each C0 control (0x00–0x1F), DEL and each
// character of extra, so each set contains its base and the C0 control set. The chain below gives
// kUserinfo ⊇ kPath ⊇ kQuery, and kSpecialQuery is kQuery plus the apostrophe.
constexpr EncodeSet make_set(std::string_view extra, const EncodeSet* base = nullptr) {
    EncodeSet s{};
    if (base) s = *base;
    for (int i = 0; i < 0x20; ++i) s.in[i] = true;
    s.in[0x7F] = true;
    for (char c : extra) s.in[static_cast<unsigned char>(c)] = true;
    return s;
}

constexpr EncodeSet kC0Control = make_set("");
constexpr EncodeSet kFragment = make_set(" \"<>`");
constexpr EncodeSet kQuery = make_set(" \"#<>");
constexpr EncodeSet kSpecialQuery = make_set("'", &kQuery);
constexpr EncodeSet kPath = make_set("?^`{}", &kQuery);
constexpr EncodeSet kUserinfo = make_set("/:;=@[\\]^|", &kPath);

// Writes the byte as three characters, high nibble first: 0xC3 becomes "%C3".
inline void encode_byte(std::string& out, unsigned char b) {
    out.push_back('%');
    out.push_back(kHexUpper[b >> 4]);
    out.push_back(kHexUpper[b & 0xF]);
}

// Non-ASCII bytes are always encoded, so "é" (UTF-8 C3 A9) becomes "%C3%A9" under every set; ASCII
// bytes are encoded only when the set marks them.
inline void append_encoded(std::string& out, char c, const EncodeSet& set) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || set.in[b]) {
        encode_byte(out, b);
    } else {
        out.push_back(c);
    }
}

// Decodes only a '%' followed by two hex digits; a lone '%' or "%G1" is copied as is. "a%2Fb"
// gives "a/b". The result can hold any byte, including ill-formed UTF-8, which parse_host repairs
// before IDNA.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
            out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// Ill-formed UTF-8 becomes U+FFFD by the WHATWG decoder's rules.
using text::to_well_formed_utf8;

// True if any byte is 0x80 or above, that is, the text holds multi-byte UTF-8 or stray high bytes.
bool has_non_ascii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// ---- hosts ----

bool is_forbidden_host_char(char c) {
    // Rejected in every host, opaque ones included; '%' is absent here and is only forbidden for
    // domains.
    switch (c) {
        case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Applied to the ASCII result of domain_to_ascii, adding C0 controls, '%' and DEL to the
// host-forbidden characters.
bool is_forbidden_domain_char(char c) {
    auto b = static_cast<unsigned char>(c);
    return is_forbidden_host_char(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// Always returns at least one part: "" gives {""}, and "1.2." gives {"1", "2", ""}, so callers may
// call back() without checking for emptiness.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            break;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

// Parses one dotted part; values past 2^32 saturate since they fail anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
    // Prefix "0x"/"0X" selects hex and any other leading '0' with more digits selects octal, so
    // "010" is 8 while "0" alone stays decimal zero.
    if (in.empty()) return std::nullopt;
    int radix = 10;
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        in.remove_prefix(2);
        radix = 16;
    } else if (in.size() >= 2 && in[0] == '0') {
        in.remove_prefix(1);
        radix = 8;
    }
    // Reached for the bare prefix "0x", which counts as the number 0.
    if (in.empty()) return 0;
    std::uint64_t value = 0;
    // Clamping at 2^40 keeps value*16 far below uint64 overflow while still exceeding every limit
    // parse_ipv4 checks, so an oversized part still fails there.
    constexpr std::uint64_t cap = std::uint64_t{1} << 40;
    for (char c : in) {
        int d;
        if (radix == 16) {
            if (!is_hex(c)) return std::nullopt;
            d = hex_value(c);
        } else if (radix == 10) {
            if (!is_digit(c)) return std::nullopt;
            d = c - '0';
        } else {
            if (c < '0' || c > '7') return std::nullopt;
            d = c - '0';
        }
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        if (value > cap) value = cap;
    }
    return value;
}

// Decides whether a domain must go through IPv4 parsing. One trailing empty part from a final dot
// is ignored; a host that is only "" returns false. "example.1" and "a.0x" return true, "a.b"
// false. An all-digit last part returns true even when it is no valid number, so "a.09" is sent to
// parse_ipv4 and fails there.
bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    // A single trailing dot is allowed; parts.size() > 1 keeps the lone part of a one-part host.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return Failure("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return Failure("invalid IPv4 address");
        numbers.push_back(*n);
    }
    // Every part but the last is one byte of the address.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return Failure("invalid IPv4 address");
    }
    std::uint64_t last = numbers.back();
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return Failure("invalid IPv4 address");
    std::uint64_t ipv4 = last;
    // Part i goes into byte 3-i, counting bytes from the least significant.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
        if (i) out.push_back('.');
    }
    return out;
}

// Parses the text between the brackets into eight 16-bit pieces and returns the canonical
// bracketed form. piece is the next piece to fill and compress the piece where "::" stood, or -1
// if none; at() yields -1 past the end, so every look-ahead is bounds-checked.
std::expected<std::string, std::string> parse_ipv6(std::string_view in) {
    const Failure fail("invalid IPv6 address");
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };

    // A leading colon must be part of "::", which sets compress to 1 and leaves piece 0 zero.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != -1) {
        // A ninth piece fails.
        if (piece == 8) return fail;
        // A colon here is the second of "::", since a piece's own trailing colon was already
        // consumed below; only one "::" is allowed.
        if (at(p) == ':') {
            if (compress != -1) return fail;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // At most four hex digits form a piece; a fifth digit falls through to the final else
        // branch and fails.
        while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        // A '.' means the digits just read begin an embedded dotted IPv4 address, so p rewinds to
        // reread them as decimal; that address needs two pieces, hence piece > 6 fails.
        if (at(p) == '.') {
            if (length == 0) return fail;
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return fail;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return fail;
                    }
                }
                // Each of the four numbers needs at least one digit.
                if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return fail;
                while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return fail;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return fail;
                    ++p;
                }
                address[static_cast<std::size_t>(piece)] =
                    static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail;
            break;
        } else if (at(p) == ':') {
            // A colon after a piece must be followed by more input; "1:" fails.
            ++p;
            if (at(p) == -1) return fail;
        } else if (at(p) != -1) {
            return fail;
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Moves the pieces written after the "::" to the end of the array, leaving zeros in the gap.
    // For "1::2" the array is {1, 2, 0, ...}, compress is 1 and piece 2, so one swap puts 2 in
    // slot 7 and 0 in slot 1.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail;
    }

    // Serialise, compressing the first longest run of two or more zero pieces.
    int best = -1, best_len = 1;
    // best_len starts at 1 so a single zero piece is never compressed, and the strict > keeps the
    // first of equally long runs.
    for (int i = 0; i < 8;) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        // The piece before a run has already written its ':', so one more gives "::" mid-address;
        // at the start both colons are needed. {1,0,0,0,0,0,0,2} prints "[1::2]", and a run
        // reaching the end prints "[1::]".
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        char buf[8];
        // to_chars writes lowercase hex without leading zeros, at most four characters here.
        auto r = std::to_chars(buf, buf + sizeof buf, address[static_cast<std::size_t>(i)], 16);
        out.append(buf, r.ptr);
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// UTS #46 ToASCII with CheckHyphens and VerifyDnsLength off.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
    // ASCII-only input skips IDNA and is only lowercased; non-ASCII input goes through
    // text::domain_to_ascii. Either way an empty result fails.
    const Failure fail("invalid international domain name");
    if (!has_non_ascii(domain)) {
        std::string out(domain);
        for (auto& c : out) c = to_lower(c);
        if (out.empty()) return fail;
        return out;
    }
    auto ascii = text::domain_to_ascii(domain);
    if (!ascii || ascii->empty()) return fail;
    return *ascii;
}

// Used for hosts of non-special schemes: forbidden characters fail, everything else keeps its
// case, and C0 controls, DEL and non-ASCII bytes are percent-encoded.
std::expected<std::string, std::string> parse_opaque_host(std::string_view in) {
    if (std::any_of(in.begin(), in.end(), is_forbidden_host_char)) return Failure("invalid host character");
    std::string out;
    out.reserve(in.size());
    for (char c : in) append_encoded(out, c, kC0Control);
    return out;
}

std::expected<std::string, std::string> parse_host(std::string_view in, bool is_opaque) {
    if (!in.empty() && in.front() == '[') {
        if (in.back() != ']' || in.size() < 2) return Failure("invalid IPv6 address");
        return parse_ipv6(in.substr(1, in.size() - 2));
    }
    if (is_opaque) return parse_opaque_host(in);
    std::string domain = percent_decode(in);
    if (has_non_ascii(domain)) domain = to_well_formed_utf8(domain);
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    if (std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_char)) return Failure("invalid domain character");
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// ---- path helpers ----

bool is_windows_drive_letter(std::string_view s) {
    // Accepts both "C:" and "C|"; the Path state rewrites the second form.
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Only the ':' form, which is what a stored file path holds once Path has rewritten the drive
// letter.
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// Two drive-letter characters followed by end of input or '/', '\\', '?' or '#': "c:/x" and "c:"
// match, "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// ASCII-only case folding; lengths must match.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

// "%2e" is compared case-insensitively, so "%2E" also counts as a dot segment.
bool is_single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }

bool is_double_dot(std::string_view s) {
    return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

// A file URL whose only segment is a drive letter keeps it, so ".." cannot climb above "C:"; an
// empty path is left as is.
void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

// ---- the basic URL parser ----

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Removes leading/trailing C0 controls and spaces and all tabs and newlines.
std::string preprocess(std::string_view raw) {
    // Trimming treats every byte up to 0x20 as removable at either end; interior tabs, LFs and CRs
    // are then dropped wherever they occur.
    std::string_view in = raw;
    while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
    while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    // Runs after removal so the byte walk in basic_parse sees only well-formed UTF-8.
    if (has_non_ascii(out)) out = to_well_formed_utf8(out);
    return out;
}

// Runs the state machine once over the preprocessed input with p as the cursor. A state either
// consumes c or switches state and steps p back, so the next iteration rereads the same character
// in the new state; buffer carries the scheme, authority, host, port, path segment or query text
// being collected.
std::expected<Url, std::string> basic_parse(std::string_view raw, const Url* base) {
    const std::string input = preprocess(raw);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());
    // -1 cannot collide with a byte, since char_at returns bytes as unsigned values 0–255.
    constexpr int kEof = -1;

    Url url;
    State state = State::SchemeStart;
    std::string buffer;
    // Authority flags: an '@' was already seen, the host scan is inside IPv6 brackets, and the
    // userinfo's first ':' was passed.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    // Mirrors whether url.scheme is special; it is updated each time the scheme is set and makes
    // '\\' act like '/'.
    bool special = false;

    // Returns kEof for any index outside the input, negatives included, so look-aheads like
    // char_at(p + 1) need no bounds check.
    auto char_at = [&](std::ptrdiff_t i) -> int {
        return (i >= 0 && i < n) ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
    };
    auto rest_from = [&](std::ptrdiff_t i) -> std::string_view {
        return i < n ? std::string_view(input).substr(static_cast<std::size_t>(i)) : std::string_view();
    };

    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = char_at(p);
        const char ch = static_cast<char>(c);
        // End of an authority, host, port or path segment.
        const bool ends_segment = c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');

        switch (state) {
            case State::SchemeStart:
                // A scheme must start with a letter; anything else, including empty input, makes
                // the whole input a relative reference.
                if (c != kEof && is_alpha(ch)) {
                    buffer.push_back(to_lower(ch));
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;

            case State::Scheme:
                if (c != kEof && (is_alnum(ch) || ch == '+' || ch == '-' || ch == '.')) {
                    buffer.push_back(to_lower(ch));
                } else if (c == ':') {
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    special = is_special_scheme(url.scheme);
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (special && base && base->scheme == url.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (char_at(p + 1) == '/') {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        // Anything else after a non-special scheme, as in "mailto:x", is an opaque
                        // path.
                        url.has_opaque_path = true;
                        state = State::OpaquePath;
                    }
                } else {
                    // A character not allowed in a scheme, or end of input before ':', means there
                    // was no scheme: "foo/bar" or "abc" restart from index 0 as a relative
                    // reference, since the loop's ++p turns -1 into 0.
                    buffer.clear();
                    state = State::NoScheme;
                    p = -1;
                }
                break;

            case State::NoScheme:
                if (!base) return Failure("relative URL without a base");
                // A base with an opaque path can only take a fragment-only reference such as "#x".
                if (base->has_opaque_path && c != '#') return Failure("relative URL against a base with an opaque path");
                // The base's scheme, opaque path and query are copied, and c, the '#', is consumed
                // before Fragment collects the rest.
                if (base->has_opaque_path) {
                    url.scheme = base->scheme;
                    special = is_special_scheme(url.scheme);
                    url.has_opaque_path = true;
                    url.opaque_path = base->opaque_path;
                    url.query = base->query;
                    url.fragment = "";
                    state = State::Fragment;
                } else if (base->scheme != "file") {
                    state = State::Relative;
                    --p;
                } else {
                    state = State::File;
                    --p;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                // "//" starts a new authority; otherwise the input is resolved against the base.
                if (c == '/' && char_at(p + 1) == '/') {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Relative:
                // Every relative reference takes the base scheme.
                url.scheme = base->scheme;
                special = is_special_scheme(url.scheme);
                if (c == '/' || (special && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        shorten_path(url);
                        state = State::Path;
                        --p;
                    }
                }
                break;

            case State::RelativeSlash:
                // A second slash (or backslash when special) makes a network-path reference such
                // as "//host/x".
                if (special && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    state = State::Path;
                    --p;
                }
                break;

            case State::SpecialAuthoritySlashes:
                // Skips "//" if present; otherwise the character is reread, and
                // SpecialAuthorityIgnoreSlashes then swallows any mix of slashes and backslashes,
                // so "http:\\\\host" still finds the host.
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && char_at(p + 1) == '/') {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;

            case State::Authority:
                if (c == '@') {
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        // Only the first ':' splits username from password; later ones are
                        // encoded, so "u:p:q@h" gives password "p%3Aq".
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? url.password : url.username, b, kUserinfo);
                    }
                    buffer.clear();
                } else if (ends_segment) {
                    if (at_sign_seen && buffer.empty()) return Failure("empty host");
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer.push_back(ch);
                }
                break;

            case State::Host:
                // Brackets are tracked so the colons of an IPv6 literal are not taken as the port
                // separator.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return Failure("empty host");
                    // Non-special schemes get an opaque host.
                    auto host = parse_host(buffer, !special);
                    if (!host) return Failure(host.error());
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::Port;
                } else if (ends_segment) {
                    --p;
                    if (special && buffer.empty()) return Failure("empty host");
                    auto host = parse_host(buffer, !special);
                    if (!host) return Failure(host.error());
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(ch);
                }
                break;

            case State::Port:
                // Digits accumulate; any other character that does not end the authority fails.
                if (c != kEof && is_digit(ch)) {
                    buffer.push_back(ch);
                } else if (ends_segment) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            // Checked per digit, so a long digit string fails before the uint32
                            // can overflow.
                            if (port > 65535) return Failure("invalid port number");
                        }
                        auto def = default_port(url.scheme);
                        if (def && *def == port) {
                            url.port.reset();
                        } else {
                            url.port = static_cast<std::uint16_t>(port);
                        }
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return Failure("invalid port number");
                }
                break;

            case State::File:
                // File URLs always follow special rules and start with an empty host.
                url.scheme = "file";
                special = true;
                url.host = "";
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base && base->scheme == "file") {
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        if (!starts_with_windows_drive_letter(rest_from(p))) {
                            shorten_path(url);
                        } else {
                            url.path.clear();
                        }
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base && base->scheme == "file") {
                        url.host = base->host;
                        if (!starts_with_windows_drive_letter(rest_from(p)) && !base->path.empty() &&
                            is_normalized_windows_drive_letter(base->path[0])) {
                            url.path.push_back(base->path[0]);
                        }
                    }
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileHost:
                // The host ends at the same delimiters ends_segment uses for special schemes.
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // Not a host: the buffer is the first path segment.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host = "";
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer, false);
                        if (!host) return Failure(host.error());
                        // "localhost" is stored as an empty host.
                        if (*host == "localhost") host->clear();
                        url.host = std::move(*host);
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer.push_back(ch);
                }
                break;

            case State::PathStart:
                // Special schemes always get a path: one leading slash or backslash is consumed,
                // otherwise the character is reread as part of the first segment.
                if (special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;

            case State::Path:
                if (ends_segment) {
                    const bool slash = c == '/' || (special && c == '\\');
                    // ".." removes the last segment and, when not followed by a slash, adds an
                    // empty one so the path keeps its trailing slash: "/a/b/.." gives {"a", ""},
                    // serialised "/a/". A "." is dropped, but at the end of the path it likewise
                    // adds an empty segment.
                    if (is_double_dot(buffer)) {
                        shorten_path(url);
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        // A leading "C|" in a file path is stored as "C:".
                        if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
                        url.path.push_back(std::move(buffer));
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    // '.' and '%' are not in kPath, so dot segments written as "%2e" still match
                    // the dot checks above.
                    append_encoded(buffer, ch, kPath);
                }
                break;

            case State::OpaquePath:
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c == ' ') {
                    // A space right before the query or fragment would be lost
                    // to trimming when the URL is re-parsed, so it is encoded.
                    int next = char_at(p + 1);
                    if (next == '?' || next == '#') {
                        url.opaque_path += "%20";
                    } else {
                        url.opaque_path.push_back(' ');
                    }
                } else if (c != kEof) {
                    // Only C0 controls, DEL and non-ASCII bytes are encoded; spaces were handled
                    // above.
                    append_encoded(url.opaque_path, ch, kC0Control);
                }
                break;

            case State::Query:
                // The raw query is buffered and encoded at once when it ends; special schemes also
                // encode the apostrophe, so "?a'b" becomes "a%27b" for http but stays as is for a
                // non-special scheme.
                if (c == '#' || c == kEof) {
                    const EncodeSet& set = special ? kSpecialQuery : kQuery;
                    // Every state that enters Query first sets url.query to "", so the dereference
                    // is valid.
                    for (char b : buffer) append_encoded(*url.query, b, set);
                    buffer.clear();
                    if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    buffer.push_back(ch);
                }
                break;

            case State::Fragment:
                // Every state that enters Fragment first sets url.fragment to "", so the
                // dereference is valid; bytes are encoded as they arrive.
                if (c != kEof) append_encoded(*url.fragment, ch, kFragment);
                break;
        }
        // The loop ends only once EOF is seen with p at or past n; a state that steps back at EOF
        // leaves p at n-1, so the next state also sees EOF and can finish its work, as when Host
        // hands EOF to PathStart.
        if (c == kEof && p >= n) break;
    }
    return url;
}

// A list path gets one '/' before each segment; an empty path serialises to "".
std::string serialize_path(const Url& u) {
    if (u.has_opaque_path) return u.opaque_path;
    std::string out;
    for (const auto& seg : u.path) {
        out.push_back('/');
        out += seg;
    }
    return out;
}

}  // namespace

// ---- Url getters ----

std::string Url::href() const {
    std::string out = scheme;
    out.push_back(':');
    if (host) {
        out += "//";
        // Credentials appear only when non-empty, and the ':' only with a password.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out.push_back(':');
                out += password;
            }
            out.push_back('@');
        }
        out += *host;
        if (port) {
            out.push_back(':');
            out += std::to_string(*port);
        }
    }
    // Without a host, a path beginning with an empty segment would serialise as "//..." and be
    // reread as an authority; "/." prevents that, so path {"", "x"} gives "/.//x".
    if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
    out += serialize_path(*this);
    if (query) {
        out.push_back('?');
        out += *query;
    }
    if (fragment) {
        out.push_back('#');
        out += *fragment;
    }
    return out;
}

std::string Url::protocol() const { return scheme + ":"; }

// The port is included only when stored, which after parsing means it differs from the scheme
// default.
std::string Url::host_text() const {
    if (!host) return "";
    if (!port) return *host;
    return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_text() const { return port ? std::to_string(*port) : ""; }

std::string Url::pathname() const { return serialize_path(*this); }

// An empty query gives "" just like an absent one, while href still writes the bare "?".
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }

// An empty fragment gives "" just like an absent one, while href still writes the bare "#".
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
        return scheme + "://" + host_text();
    }
    return "null";
}

// ---- free functions ----

std::expected<Url, std::string> parse(std::string_view input, const Url* base) { return basic_parse(input, base); }

// ref is resolved against base.
std::expected<Url, std::string> join(const Url& base, std::string_view ref) { return basic_parse(ref, &base); }

// Parses a standalone host with the special-scheme rules, never as opaque, so bracketed IPv6, IPv4
// and IDNA domains all work; empty input fails.
std::expected<std::string, std::string> host_to_ascii(std::string_view input) {
    std::string clean = has_non_ascii(input) ? to_well_formed_utf8(input) : std::string(input);
    if (clean.empty()) return Failure("empty host");
    return parse_host(clean, false);
}

// Space becomes '+', ASCII letters, digits and "*-._" stay, and every other byte, '+' and
// non-ASCII included, is percent-encoded: {("a b", "x&y")} gives "a+b=x%26y". Pairs are joined by
// '&'; no pairs give "".
std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    auto encode = [&out](std::string_view s) {
        for (char c : s) {
            if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
                out.push_back(c);
            } else if (c == ' ') {
                out.push_back('+');
            } else {
                encode_byte(out, static_cast<unsigned char>(c));
            }
        }
    };
    bool first = true;
    for (const auto& [name, value] : pairs) {
        if (!first) out.push_back('&');
        first = false;
        encode(name);
        out.push_back('=');
        encode(value);
    }
    return out;
}

// Only these five schemes have a default; file and non-special schemes return nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Scheme and host must match exactly, two absent hosts counting as equal; ports are compared after
// substituting the scheme default, so an explicit 80 matches no port on http.
bool same_origin(const Url& a, const Url& b) {
    if (a.scheme != b.scheme) return false;
    if (a.host != b.host) return false;
    auto effective = [](const Url& u) { return u.port ? u.port : default_port(u.scheme); };
    return effective(a) == effective(b);
}

// Checks only the prefix, case-insensitively, and that no byte is a C0 control or DEL; it does not
// parse the URL.
bool is_http_address(std::string_view address) {
    auto starts = [&](std::string_view prefix) {
        if (address.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (!starts("http://") && !starts("https://")) return false;
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace olvary::url
