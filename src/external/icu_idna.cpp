// Domain names through ICU's UTS #46 implementation.
#include <unicode/uidna.h>
#include <unicode/uvernum.h>

#include "text/idna.hpp"
#include "text/utf8.hpp"

namespace olvary::text {

namespace {

const UIDNA* idna() {
    static const UIDNA* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &status);
        return U_FAILURE(status) ? nullptr : p;
    }();
    return instance;
}

#if U_ICU_VERSION_MAJOR_NUM < 74

// ICU before 74 carries the UTS #46 mapping table of Unicode 15.0. Revision 31
// of UTS #46 (Unicode 15.1) dropped the IDNA2003 compatibility exceptions:
// capital sharp s maps to ß instead of "ss", a few capitals and CJK
// compatibility ideographs that were disallowed get their ordinary mapping,
// and the Mongolian vowel separator and the deprecated format characters are
// ignored. Browsers follow the newer table, so those code points are mapped
// here before ICU sees them. Returns -1 to drop the code point, 0 to keep it.
long newer_uts46_mapping(char32_t cp) {
    switch (cp) {
        case 0x1E9E: return 0x00DF;
        case 0x04C0: return 0x04CF;
        case 0x2132: return 0x214E;
        case 0x2183: return 0x2184;
        case 0x2F868: return 0x36FC;
        case 0x2F874: return 0x5F53;
        case 0x2F91F: return 0x243AB;
        case 0x2F95F: return 0x7AEE;
        case 0x2F9BF: return 0x45D7;
        case 0x180E: return -1;
        default: break;
    }
    if (cp >= 0x10A0 && cp <= 0x10C5) return static_cast<long>(cp - 0x10A0 + 0x2D00);
    if (cp >= 0x206A && cp <= 0x206F) return -1;
    return 0;
}

// Input is well-formed UTF-8.
std::string apply_newer_uts46_mappings(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t start = i;
        const char32_t cp = text::next_code_point(in, i);
        const long mapped = newer_uts46_mapping(cp);
        if (mapped == 0) {
            out.append(in.substr(start, i - start));
        } else if (mapped > 0) {
            append_utf8(out, static_cast<char32_t>(mapped));
        }
    }
    return out;
}
#endif

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    const UIDNA* uts46 = idna();
    if (!uts46) return std::nullopt;
#if U_ICU_VERSION_MAJOR_NUM < 74
    const std::string remapped = apply_newer_uts46_mappings(domain);
    domain = remapped;
#endif
    std::string out(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t len = uidna_nameToASCII_UTF8(uts46, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(len));
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
        if (info.errors & ~ignored) return std::nullopt;
        out.resize(static_cast<std::size_t>(len));
        return out;
    }
    return std::nullopt;
}

}  // namespace olvary::text
