#include "app/address.hpp"

#include <cstdio>
#include <cstdlib>

#include "text/utf8.hpp"

namespace olvary {

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(101);
}

}  // namespace

std::expected<url::Url, std::string> web_app_address_from(const char* env_value) {
    std::string_view text = kProductionOrigin;
    // A value that is not text is treated like no value at all.
    if (env_value && olvary::text::is_well_formed_utf8(env_value)) text = env_value;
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
