/*
 * Judges single cases from the URL test data files against olvary's URL parser and returns one
 * Mismatch for each wrong field. judge_case chooses one of three case functions by CaseKind; each
 * one parses through olvary::url::parse and compares only the fields the case states. A missing
 * input or a member that is not a string throws std::runtime_error through text_of. read_cases
 * repairs escapes of lone surrogates before parsing the JSON, and quote and shown render values as
 * one-line JSON for messages.
 */
#include "url_judge.hpp"

#include <stdexcept>
#include <utility>

#include "text/json_text.hpp"
#include "url/url.hpp"

namespace olvary::url_judge {

namespace {

using nlohmann::json;

// Invalid UTF-8 in the parser's output is replaced with U+FFFD instead of throwing, and
// ensure_ascii false keeps other characters unescaped.
std::string quote(const std::string& s) {
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A member that must be a string when present; null means "none" for base.
std::string text_of(const json& c, const char* key) {
    // Absent and non-string members both throw; callers that accept null test for it before
    // calling, as with base, origin and output.
    if (!c.contains(key)) throw std::runtime_error(std::string("no \"") + key + "\"");
    if (!c[key].is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return c[key].get<std::string>();
}

std::vector<Mismatch> urltestdata_case(const json& c) {
    std::vector<Mismatch> out;
    const std::string input = text_of(c, "input");
    // This starts as the failure for a base that does not parse, so a bad base makes the case fail
    // instead of parsing the input without a base.
    std::expected<olvary::url::Url, std::string> result = std::unexpected(std::string("base did not parse"));
    if (c.contains("base") && !c["base"].is_null()) {
        auto base = olvary::url::parse(text_of(c, "base"));
        if (base) result = olvary::url::parse(input, &*base);
    } else {
        result = olvary::url::parse(input);
    }

    // Only a boolean true counts; a failure member of any other type is read as "must parse".
    const bool must_fail = c.contains("failure") && c["failure"].is_boolean() && c["failure"].get<bool>();
    if (must_fail) {
        if (result) out.push_back({"failure", "failure", quote(result->href())});
        return out;
    }
    if (!result) {
        out.push_back({"href", shown(c, "href"), "failure (" + result.error() + ")"});
        return out;
    }
    const auto& u = *result;
    // Each entry is compared only when the case has that member.
    const std::pair<const char*, std::string> fields[] = {
        {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username},
        {"password", u.password},   {"host", u.host_text()},    {"hostname", u.hostname()},
        {"port", u.port_text()},    {"pathname", u.pathname()}, {"search", u.search()},
        {"hash", u.hash()},         {"origin", u.origin()},
    };
    for (const auto& [name, got] : fields) {
        if (!c.contains(name)) continue;
        // An opaque origin may be written as null instead of "null".
        const std::string expected =
            std::string_view(name) == "origin" && c[name].is_null() ? std::string("null") : text_of(c, name);
        if (expected != got) {
            out.push_back({name, quote(expected), quote(got)});
        }
    }
    // The serialisation is stable: parsing href again gives href.
    if (auto again = olvary::url::parse(u.href()); !again)
        out.push_back({"href parsed again", quote(u.href()), "failure (" + again.error() + ")"});
    else if (again->href() != u.href())
        out.push_back({"href parsed again", quote(u.href()), quote(again->href())});
    return out;
}

// Host cases go through the whole parser, as a browser would see them in
// "https://" + input + "/x"; the host_to_ascii entry point must agree.
std::vector<Mismatch> toascii_case(const json& c) {
    std::vector<Mismatch> out;
    const std::string input = text_of(c, "input");
    if (!c.contains("output")) throw std::runtime_error("no \"output\"");
    auto result = olvary::url::parse("https://" + input + "/x");
    const bool must_fail = c["output"].is_null();
    if (must_fail) {
        if (result) {
            out.push_back({"host", "failure", quote(result->host_text())});
        }
    } else {
        const std::string expected = text_of(c, "output");
        if (!result) {
            out.push_back({"host", quote(expected), "failure (" + result.error() + ")"});
        } else {
            if (result->host_text() != expected) {
                out.push_back({"host", quote(expected), quote(result->host_text())});
            }
            if (result->hostname() != expected) {
                out.push_back({"hostname", quote(expected), quote(result->hostname())});
            }
        }
    }
    // The direct entry point runs on the raw input regardless of the whole parser's result, and
    // its mismatch is reported on its own line.
    auto direct = olvary::url::host_to_ascii(input);
    if (must_fail && direct) {
        out.push_back({"host_to_ascii", "failure", quote(*direct)});
    } else if (!must_fail && (!direct || *direct != text_of(c, "output"))) {
        out.push_back({"host_to_ascii", quote(text_of(c, "output")),
                       direct ? quote(*direct) : "failure (" + direct.error() + ")"});
    }
    return out;
}

// The query and the fragment of a special URL, each percent-encoded as the
// UTF-8 row of the file expects.
std::vector<Mismatch> percent_encoding_case(const json& c) {
    std::vector<Mismatch> out;
    const std::string input = text_of(c, "input");
    if (!c.contains("output") || !c["output"].is_object()) throw std::runtime_error("\"output\" is not an object");
    const std::string expected = text_of(c["output"], "utf-8");
    // The same input goes into both the query and the fragment, so an expected output X requires
    // search "?X" and hash "#X".
    auto result = olvary::url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (!result) {
        // If the parse fails, a single mismatch is reported under search and the hash is not
        // judged.
        out.push_back({"search", quote("?" + expected), "failure (" + result.error() + ")"});
        return out;
    }
    if (result->search() != "?" + expected) {
        out.push_back({"search", quote("?" + expected), quote(result->search())});
    }
    if (result->hash() != "#" + expected) {
        out.push_back({"hash", quote("#" + expected), quote(result->hash())});
    }
    return out;
}

}  // namespace

// Only these exact names match; anything else gives nullopt, on which the runner prints its usage.
std::optional<CaseKind> case_kind(std::string_view name) {
    if (name == "urltestdata") return CaseKind::UrlTestData;
    if (name == "toascii") return CaseKind::ToAscii;
    if (name == "percent-encoding") return CaseKind::PercentEncoding;
    return std::nullopt;
}

std::vector<Mismatch> judge_case(CaseKind kind, const json& c) {
    switch (kind) {
    case CaseKind::UrlTestData: return urltestdata_case(c);
    case CaseKind::ToAscii: return toascii_case(c);
    case CaseKind::PercentEncoding: return percent_encoding_case(c);
    }
    // This is reached only for a value outside the three enumerators, which gives no mismatches.
    return {};
}

// nlohmann::json rejects escapes of unpaired surrogates, so they are repaired before parsing.
json read_cases(const std::string& text) { return json::parse(olvary::text::repair_lone_surrogate_escapes(text)); }

std::string shown(const json& c, const char* key) {
    // An absent member and an explicit JSON null print the same way.
    if (!c.contains(key)) return "null";
    return c[key].dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace olvary::url_judge
