// International domain names: UTS #46 ToASCII, nontransitional, with
// CheckBidi and CheckJoiners, CheckHyphens and VerifyDnsLength off (the URL
// standard's settings). Implemented over ICU in external/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace olvary::text {

// The ASCII form of a domain given as UTF-8, or nothing when it is invalid.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace olvary::text
