// Domain names through the system's IdnToAscii (normaliz.dll).
#include <windows.h>

#include <winnls.h>

#include "platform/windows/wide.hpp"
#include "text/idna.hpp"

namespace olvary::text {

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    if (domain.empty()) return std::string();
    const std::wstring in = platform::wide(domain);
    const int n = IdnToAscii(0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (IdnToAscii(0, in.data(), static_cast<int>(in.size()), out.data(), n) != n) return std::nullopt;
    std::string ascii = platform::narrow(out);
    for (char& c : ascii)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ascii;
}

}  // namespace olvary::text
