// WHATWG URL parsing and serialising, the form-urlencoded serializer and the
// origin test used by the navigation rule and deep links.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olvary::url {

struct Url {
    std::string scheme;                 // lower case, without the ':'
    std::string username;
    std::string password;
    std::optional<std::string> host;    // serialised host ("[::1]" for IPv6), absent for no host
    std::optional<std::uint16_t> port;  // absent when none or the scheme's default
    bool has_opaque_path = false;
    std::string opaque_path;            // when has_opaque_path
    std::vector<std::string> path;      // segments otherwise
    std::optional<std::string> query;   // without '?'
    std::optional<std::string> fragment;// without '#'

    std::string href() const;           // full serialisation
    std::string protocol() const;       // "https:"
    std::string host_text() const;      // host[:port], "" when none
    std::string hostname() const;       // host, "" when none
    std::string port_text() const;      // "" when none
    std::string pathname() const;
    std::string search() const;         // "" or "?..."
    std::string hash() const;           // "" or "#..."
    std::string origin() const;         // "null" for opaque origins
};

// Parses input; with a base, relative references are resolved against it.
// The error text is a short human reason such as "relative URL without a base".
std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

// Relative resolution of ref against base (fails when base has an opaque path
// and ref is not absolute, among others).
std::expected<Url, std::string> join(const Url& base, std::string_view ref);

// Domain to ASCII (UTS #46, non-transitional) followed by host validation, as
// the host parser does for special schemes. Used by the toascii conformance runner.
std::expected<std::string, std::string> host_to_ascii(std::string_view input);

// application/x-www-form-urlencoded serializer.
std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>& pairs);

// http/ws 80, https/wss 443, ftp 21; absent otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Scheme, host text and effective port equal; both hosts absent counts as equal.
bool same_origin(const Url& a, const Url& b);

// An http or https address as a browser engine hands it over: "http://" or
// "https://" in any letter case, and no ASCII control character anywhere
// (a serialised URL has them percent-encoded).
bool is_http_address(std::string_view address);

}  // namespace olvary::url
