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

// Reads OLVARY_URL; an unusable value gives the message to print.
std::expected<url::Url, std::string> resolve_web_app_address();

// Joins a path-absolute reference; a failure reads "a URL: <reason>".
std::expected<url::Url, std::string> join_address(const url::Url& web_app, std::string_view reference);

}  // namespace olvary
