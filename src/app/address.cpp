#include "app/address.hpp"

#include <cstdio>
#include <cstdlib>

namespace olvary {

namespace {

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) {
            unsigned char d = s[i + k];
            if ((d >> 6) != 0x2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(101);
}

}  // namespace

std::expected<url::Url, std::string> web_app_address_from(const char* env_value) {
    std::string_view text = kProductionOrigin;
    // A value that is not text is treated like no value at all.
    if (env_value && valid_utf8(env_value)) text = env_value;
    auto parsed = url::parse(text);
    if (!parsed)
        return std::unexpected("OLVARY_URL must be a URL, like " + std::string(kExampleAddress) + ": " + parsed.error());
    return *parsed;
}

url::Url resolve_web_app_address() {
    auto address = web_app_address_from(std::getenv("OLVARY_URL"));
    if (!address) fail(address.error());
    return *address;
}

url::Url join_or_exit(const url::Url& web_app, std::string_view reference) {
    auto joined = url::join(web_app, reference);
    if (!joined) fail("a URL: " + joined.error());
    return *joined;
}

}  // namespace olvary
