// The web-app address: OLVARY_URL or the production origin, and the joins
// that derive the program's pages from it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace olvary {

inline constexpr std::string_view kProductionOrigin = "https://app.olvary.com";
inline constexpr std::string_view kExampleAddress = "http://localhost:4000";

// The address for a given value of OLVARY_URL (nullptr when unset), or the
// message to print.
std::expected<url::Url, std::string> web_app_address_from(const char* env_value);

// Reads OLVARY_URL; on an unusable value prints the message and ends the
// process with status 101.
url::Url resolve_web_app_address();

// Joins a path-absolute reference; on failure prints "a URL: <reason>" and
// ends the process with status 101.
url::Url join_or_exit(const url::Url& web_app, std::string_view reference);

}  // namespace olvary
