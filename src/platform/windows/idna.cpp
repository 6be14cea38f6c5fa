// Domain names through the system's IdnToAscii (normaliz.dll), which follows
// IDNA2003. Two of its checks are made here again, for systems that leave
// them out (Wine 8 does): every ACE label ("xn--") must decode, and a label
// must keep IDNA2003's bidi rule.
#include <windows.h>

#include <winnls.h>

#include <algorithm>
#include <vector>

#include "platform/windows/wide.hpp"
#include "text/idna.hpp"

namespace olvary::text {

namespace {

bool is_ace_label(std::wstring_view label) {
    return label.size() >= 4 && (label[0] == L'x' || label[0] == L'X') && (label[1] == L'n' || label[1] == L'N') &&
           label[2] == L'-' && label[3] == L'-';
}

// The label as IDNA2003 prepared it; nothing when it does not decode.
std::optional<std::wstring> unicode_label(std::wstring_view label) {
    if (!is_ace_label(label)) return std::wstring(label);
    const int n = IdnToUnicode(0, label.data(), static_cast<int>(label.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (IdnToUnicode(0, label.data(), static_cast<int>(label.size()), out.data(), n) != n) return std::nullopt;
    return out;
}

// RFC 3454, section 6: a label with a right-to-left character holds no
// left-to-right one, and starts and ends with a right-to-left one.
bool keeps_bidi_rule(const std::wstring& label) {
    if (label.empty()) return true;
    std::vector<WORD> types(label.size());
    if (!GetStringTypeW(CT_CTYPE2, label.data(), static_cast<int>(label.size()), types.data())) return false;
    if (std::find(types.begin(), types.end(), C2_RIGHTTOLEFT) == types.end()) return true;
    return std::find(types.begin(), types.end(), C2_LEFTTORIGHT) == types.end() &&
           types.front() == C2_RIGHTTOLEFT && types.back() == C2_RIGHTTOLEFT;
}

bool labels_are_valid(std::wstring_view ascii) {
    for (std::size_t start = 0; start <= ascii.size();) {
        std::size_t end = ascii.find(L'.', start);
        if (end == std::wstring_view::npos) end = ascii.size();
        auto label = unicode_label(ascii.substr(start, end - start));
        if (!label || !keeps_bidi_rule(*label)) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    if (domain.empty()) return std::string();
    const std::wstring in = platform::wide(domain);
    const int n = IdnToAscii(0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (IdnToAscii(0, in.data(), static_cast<int>(in.size()), out.data(), n) != n) return std::nullopt;
    if (!labels_are_valid(out)) return std::nullopt;
    std::string ascii = platform::narrow(out);
    for (char& c : ascii)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ascii;
}

}  // namespace olvary::text
