/*
 * Resolves the web-app address from OLVARY_URL, falling back to the production origin when the
 * variable is unset or is not well-formed UTF-8. Failures of url::parse and url::join are wrapped
 * in messages meant for printing.
 */
#include "app/address.hpp"

#include <cstdlib>

#include "text/utf8.hpp"

namespace olvary {

std::expected<url::Url, std::string> web_app_address_from(const char* env_value) {
    std::string_view text = kProductionOrigin;
    // A value that is not text is treated like no value at all.
    if (env_value && olvary::text::is_well_formed_utf8(env_value)) text = env_value;
    auto parsed = url::parse(text);
    if (!parsed)
        return std::unexpected("OLVARY_URL must be a URL, like " + std::string(kExampleAddress) + ": " + parsed.error());
    return *parsed;
}

std::expected<url::Url, std::string> resolve_web_app_address() {
    return web_app_address_from(std::getenv("OLVARY_URL"));
}

std::expected<url::Url, std::string> join_address(const url::Url& web_app, std::string_view reference) {
    auto joined = url::join(web_app, reference);
    // The error is url::join's reason behind the fixed "a URL: " prefix.
    if (!joined) return std::unexpected("a URL: " + joined.error());
    return *joined;
}

}  // namespace olvary
