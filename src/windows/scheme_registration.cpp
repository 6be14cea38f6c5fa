#include "windows/scheme_registration.hpp"

#include <array>
#include <vector>

#include "text/utf16.hpp"

namespace olvary::windows {

using text::is_valid_utf16;
using text::utf16_from_le_bytes;
using text::utf16_to_utf8;
using text::utf16le_bytes;
using text::utf8_to_utf16;

namespace {

constexpr std::size_t kMaxPath = 260;
constexpr std::size_t kMaxComponent = 255;

// The comparison is ASCII-only: letters outside a-z, accented ones included, compare as they are.
char16_t ascii_upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool equals_ignoring_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// Device names that Win32 maps to devices in any folder, also with an
// extension ("nul.txt") or trailing spaces ("CON ").
bool is_device_name(std::u16string_view name) {
    // Only the part before the first dot counts, so "nul.txt" and "CON .log" both reduce to a
    // device stem.
    std::u16string_view stem = name.substr(0, name.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
    static constexpr std::array<std::u16string_view, 6> plain = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (auto device : plain)
        if (equals_ignoring_case(stem, device)) return true;
    if (stem.size() == 4 && (equals_ignoring_case(stem.substr(0, 3), u"COM") ||
                             equals_ignoring_case(stem.substr(0, 3), u"LPT"))) {
        const char16_t d = stem[3];
        // COM and LPT take exactly one digit, or a superscript one, two or three. "COM10" has a
        // five-character stem and is therefore not a device.
        return (d >= u'0' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3';
    }
    return false;
}

// A name that means the same with and without the prefix.
bool is_ordinary_name(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxComponent || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (c < 0x20) return false;
        if (std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos) return false;
    }
    // Win32 strips trailing dots and spaces, so such a name would change.
    if (name.back() == u'.' || name.back() == u' ') return false;
    return !is_device_name(name);
}

bool is_plain_drive_path(std::u16string_view path) {
    // A size under 4 rejects a bare "C:\", because the loop below needs at least one name.
    if (path.size() > kMaxPath || path.size() < 4) return false;
    const char16_t drive = ascii_upper(path[0]);
    if (drive < u'A' || drive > u'Z' || path[1] != u':' || path[2] != u'\\') return false;
    std::u16string_view rest = path.substr(3);
    while (true) {
        const auto cut = rest.find(u'\\');
        // A doubled or trailing backslash leaves an empty component, which fails is_ordinary_name,
        // so such a path keeps its prefix.
        if (!is_ordinary_name(rest.substr(0, cut))) return false;
        if (cut == std::u16string_view::npos) return true;
        rest.remove_prefix(cut + 1);
    }
}

}  // namespace

std::u16string ordinary_path(std::u16string_view path) {
    constexpr std::u16string_view prefix = u"\\\\?\\";
    // Example: "\\?\C:\Tools\o.exe" becomes "C:\Tools\o.exe". "\\?\UNC\srv\o.exe" stays as it is,
    // since the second character after the prefix is not a colon.
    if (path.starts_with(prefix) && is_plain_drive_path(path.substr(prefix.size())))
        return std::u16string(path.substr(prefix.size()));
    return std::u16string(path);
}

std::string ordinary_path(std::string_view path) { return utf16_to_utf8(ordinary_path(utf8_to_utf16(path))); }

std::expected<void, HResult> register_url_scheme(const Registry& registry, std::string_view scheme,
                                                      std::string_view identifier, std::string_view exe_path) {
    const std::u16string base = u"Software\\Classes\\" + utf8_to_utf16(scheme);
    const std::u16string exe = ordinary_path(utf8_to_utf16(exe_path));
    const auto sz = [](std::u16string_view text) { return Value{REG_SZ, utf16le_bytes(text)}; };

    std::vector<Key> opened;
    // Keys stay open until the end, and are closed whatever happened; the
    // first failing call is what the caller hears about.
    auto finish = [&](std::expected<void, HResult> result) -> std::expected<void, HResult> {
        for (Key key : opened) {
            auto closed = registry.close_key(key);
            // Only the first error survives: a close failure replaces the result only when
            // everything before it succeeded, and every key is still closed.
            if (result && !closed) result = std::unexpected(closed.error());
        }
        return result;
    };
    auto create = [&](const std::u16string& path) {
        auto key = registry.create_key(Hive::CurrentUser, path, KEY_READ | KEY_WRITE);
        // A failed create adds nothing, so finish never closes a key that was not opened.
        if (key) opened.push_back(*key);
        return key;
    };

    auto base_key = create(base);
    if (!base_key) return finish(std::unexpected(base_key.error()));
    if (auto r = registry.set_value(*base_key, u"", sz(u"URL:" + utf8_to_utf16(identifier) + u" protocol")); !r)
        return finish(r);
    if (auto r = registry.set_value(*base_key, u"URL Protocol", sz(u"")); !r) return finish(r);

    auto icon_key = create(base + u"\\DefaultIcon");
    if (!icon_key) return finish(std::unexpected(icon_key.error()));
    if (auto r = registry.set_value(*icon_key, u"", sz(exe + u",0")); !r) return finish(r);

    auto command_key = create(base + u"\\shell\\open\\command");
    if (!command_key) return finish(std::unexpected(command_key.error()));
    // The executable is quoted so a path with spaces stays one token. %1 is quoted so the address
    // arrives as a single argument.
    if (auto r = registry.set_value(*command_key, u"", sz(u"\"" + exe + u"\" \"%1\"")); !r) return finish(r);

    return finish({});
}

}  // namespace olvary::windows
