/*
 * Makes one file name from what a server suggests and derives numbered alternatives that keep
 * compound extensions such as ".tar.gz" whole. It also decides whether a download is saved, shown
 * as progress, offered for opening, or made from an unshowable top-level page. DownloadGate keeps
 * a short queue of recent responses and link clicks; admit pairs each download with the newest
 * entry for the same address and consumes it. So response or link_clicked must come first and
 * admit within kPairing after.
 */
#include "window/downloads.hpp"

#include <cstdio>
#include <iterator>

#include "text/utf8.hpp"

#include <iterator>
#include <optional>

namespace olvary::window {

namespace {

// Leaves room for " (9999)" and the temporary prefix within NAME_MAX (255).
constexpr std::size_t kMaxNameBytes = 200;
// An extension longer than this, dot included, counts as none, so it is cut along with the stem
// rather than kept.
constexpr std::size_t kMaxExtensionBytes = 24;

bool is_replaced(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return true;             // C0 controls, NUL, DEL
    if (cp >= 0x80 && cp <= 0x9F) return true;            // C1 controls
    if (cp >= 0x202A && cp <= 0x202E) return true;        // embeddings and overrides
    if (cp >= 0x2066 && cp <= 0x2069) return true;        // isolates
    return cp == 0x200E || cp == 0x200F;                  // marks
}

// Code points of well-formed UTF-8.
template <typename F>
void for_each_code_point(std::string_view text, F&& f) {
    // An unrecognised sequence still advances by the bytes the length check consumed, or by one,
    // so the loop always ends.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t consumed = 0;
        std::size_t len = olvary::text::utf8_sequence_length(text, i, consumed);
        if (len == 0) len = consumed ? consumed : 1;
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t cp = b0;
        // Example: "é" is C3 A9, giving (0x03 << 6) | 0x29 = 0xE9.
        if (len == 2) cp = ((b0 & 0x1F) << 6) | (text[i + 1] & 0x3F);
        if (len == 3) cp = ((b0 & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
        if (len == 4)
            cp = ((b0 & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
                 (text[i + 3] & 0x3F);
        f(cp, text.substr(i, len));
        i += len;
    }
}

bool is_trimmed(char c) { return c == '.' || c == ' ' || c == '\t'; }

// Cuts at most `limit` bytes from the front without splitting a sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    // Steps back over continuation bytes (10xxxxxx) so the cut lands before a lead byte: "abé" is
    // 61 62 C3 A9, and a limit of 3 gives "ab".
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Where the extension starts, or npos: the last dot that is not the first
// character, taking ".tar" in front of it along.
std::size_t extension_start(std::string_view name) {
    // Examples: "a.tar.gz" gives 1; ".tar.gz" gives 4, because ".tar" needs a character before it;
    // ".bashrc" gives npos; and a dot followed by more than 23 bytes gives npos.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) return std::string_view::npos;
    if (dot >= 5) {
        std::string_view before = name.substr(dot - 4, 4);
        std::string lower;
        for (char c : before) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower == ".tar") return dot - 4;
    }
    return dot;
}

}  // namespace

std::string sanitize_download_name(std::string_view suggested) {
    // Only the text after the last '/' or '\' is kept, so "../etc/x" gives "x", and a name ending
    // in a slash leaves nothing, later "download".
    const std::string whole = olvary::text::to_well_formed_utf8(suggested);
    std::string_view last = whole;
    if (const auto slash = last.find_last_of("/\\"); slash != std::string_view::npos) last = last.substr(slash + 1);

    std::string clean;
    for_each_code_point(last, [&](char32_t cp, std::string_view bytes) {
        if (is_replaced(cp))
            clean += '_';
        else
            clean += bytes;
    });
    // Dots, spaces and tabs go from both ends only after replacement, so a name such as "..." ends
    // up empty.
    std::size_t begin = 0;
    while (begin < clean.size() && is_trimmed(clean[begin])) ++begin;
    std::size_t end = clean.size();
    while (end > begin && is_trimmed(clean[end - 1])) --end;
    clean = clean.substr(begin, end - begin);
    if (clean.empty()) return "download";

    // Example: a 250-byte stem with ".pdf" keeps 196 bytes of stem, 200 bytes in all; without an
    // extension the whole name is cut to 200.
    if (clean.size() > kMaxNameBytes) {
        const std::size_t ext = extension_start(clean);
        const std::string extension = ext == std::string::npos ? std::string() : clean.substr(ext);
        std::string_view stem(clean.data(), ext == std::string::npos ? clean.size() : ext);
        clean = std::string(utf8_prefix(stem, kMaxNameBytes - extension.size())) + extension;
    }
    return clean;
}

// "report.tar.gz" with n = 2 gives "report (2).tar.gz"; "README" with n = 1 gives "README (1)".
std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    const std::size_t ext = extension_start(name);
    const std::string_view stem = ext == std::string_view::npos ? name : name.substr(0, ext);
    const std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

bool is_download_temporary(std::string_view file_name) { return file_name.starts_with(kDownloadTemporaryPrefix); }

namespace {

// A page that starts downloads in a loop must not make the table grow.
constexpr std::size_t kMaxSeen = 256;

}  // namespace

// Newest entries go to the back; beyond kMaxSeen the oldest are dropped.
void DownloadGate::response(const std::string& url, bool main_frame, Clock::time_point now) {
    seen_.push_back({url, main_frame ? Source::AppPage : Source::Frame, now});
    while (seen_.size() > kMaxSeen) seen_.pop_front();
}

// A click in the app's own top-level page is recorded as AppPage, and any other click as Frame.
void DownloadGate::link_clicked(const std::string& url, bool app_page, Clock::time_point now) {
    response(url, app_page, now);
}

// Entries older than kPairing are dropped first, then the newest one with this address is erased,
// so one response or click pays for at most one download; std::next(it).base() is the forward
// iterator to that same element.
DownloadGate::Verdict DownloadGate::admit(const std::string& url, bool input_in_app_page, GestureBudget& gestures,
                                          Clock::time_point now) {
    while (!seen_.empty() && now - seen_.front().when > kPairing) seen_.pop_front();
    std::optional<Source> source;
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
        if (it->url != url) continue;
        source = it->source;
        seen_.erase(std::next(it).base());
        break;
    }
    Verdict verdict;
    if (source == Source::AppPage) {
        verdict.save = app_pace_.allow(now);
        if (!verdict.save) verdict.reason = "too many downloads in a row";
        return verdict;
    }
    // A frame's, or one nothing accounts for: the user must have just
    // clicked or pressed a key there.
    bool paid = source ? !input_in_app_page && gestures.take() : gestures.take();
    verdict.save = paid;
    if (!paid) verdict.reason = "a frame may download only after a click or key press in it";
    return verdict;
}

// Example: 12345 gives "12.3 kB"; 999950 reaches 999.95 kB and moves on to "1.0 MB"; past
// terabytes the number just grows, as in "5000.0 TB".
std::string size_text(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
    double value = double(bytes) / 1000.0;
    std::size_t unit = 0;
    // 999.96 kB would print as "1000.0 kB".
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f %s", value, kUnits[unit]);
    return buffer;
}

std::optional<std::string> progress_text(const DownloadProgress& progress) {
    // Example: 4500000 of 10000000 bytes gives "45% of 10.0 MB"; an unknown total, or more
    // received than announced, gives "4.5 MB so far".
    if (progress.running < kShowProgressAfter) return std::nullopt;
    if (progress.total == 0 || progress.received > progress.total)
        return size_text(progress.received) + " so far";
    const auto percent = unsigned(progress.received * 100 / progress.total);
    return std::to_string(percent) + "% of " + size_text(progress.total);
}

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

// Any listed type (checked only when is_a is set) or any listed extension blocks opening;
// extensions match regardless of ASCII case and only when the name is longer than the extension.
bool may_open_download(std::string_view file_name, const std::function<bool(std::string_view type)>& is_a) {
    // Types that a default application runs rather than shows: programs,
    // scripts, launchers and installers, here and under Wine or Java.
    static constexpr std::string_view kProgramTypes[] = {
        "application/x-executable",    "application/x-sharedlib",      "application/x-pie-executable",
        "application/x-shellscript",   "application/x-desktop",        "application/x-ms-dos-executable",
        "application/x-msdownload",    "application/x-msi",            "application/x-ms-shortcut",
        "application/x-java-archive",  "application/vnd.appimage",     "application/x-perl",
        "text/x-python",               "text/x-python3",               "application/x-ruby",
        "application/x-bat",           "application/x-csh",            "application/vnd.flatpak.ref",
        "application/x-flatpak",       "application/x-sh",
    };
    // The same by name, for files whose content does not give them away.
    static constexpr std::string_view kProgramExtensions[] = {
        ".desktop", ".sh", ".bash", ".run", ".bin", ".appimage", ".exe", ".com", ".scr", ".msi",
        ".bat", ".cmd", ".ps1", ".vbs", ".js", ".jse", ".wsf", ".lnk", ".jar", ".py", ".pl", ".rb",
        ".flatpakref",
    };
    for (std::string_view type : kProgramTypes)
        if (is_a && is_a(type)) return false;
    const std::string name = lower_ascii(file_name);
    for (std::string_view ext : kProgramExtensions)
        if (name.size() > ext.size() && name.ends_with(ext)) return false;
    return true;
}

// Example: a main-frame 200 of an unshowable type is saved; a 204, a 404 or any frame's response
// is not.
bool save_instead_of_showing(const ShownResponse& response) {
    if (!response.main_frame || response.type_showable) return false;
    if (response.status == 204 || response.status == 205) return false;
    return response.status >= 200 && response.status <= 299;
}

}  // namespace olvary::window
