// Runs the web-platform-tests URL data files against olvary's URL parser.
//
//   url-conformance urltestdata FILE        (urltestdata.json format)
//   url-conformance toascii FILE            (toascii.json format)
//   url-conformance percent-encoding FILE   (percent-encoding.json, UTF-8 only)
//
// Prints one line per failing case (a case it cannot run is one of them) and
// last "N passed, M failed"; exits 0 only when nothing failed. Escapes of
// unpaired surrogates in the file are read as U+FFFD, as a JavaScript runner
// would turn them into well-formed strings.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "text/json_text.hpp"
#include "url/url.hpp"

namespace {

using nlohmann::json;

std::string quote(const std::string& s) {
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

struct Tally {
    int passed = 0;
    int failed = 0;
};

std::string shown(const json& c, const char* key) {
    if (!c.contains(key)) return "null";
    return c[key].dump(-1, ' ', false, json::error_handler_t::replace);
}

void report(const json& c, const std::string& field, const std::string& expected, const std::string& got) {
    std::cout << "FAIL input=" << shown(c, "input") << " base=" << shown(c, "base") << " " << field
              << ": expected " << expected << ", got " << got << "\n";
}

// A member that must be a string when present; null means "none" for base.
std::string text_of(const json& c, const char* key) {
    if (!c.contains(key)) throw std::runtime_error(std::string("no \"") + key + "\"");
    if (!c[key].is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return c[key].get<std::string>();
}

bool run_urltestdata_case(const json& c) {
    const std::string input = text_of(c, "input");
    std::expected<olvary::url::Url, std::string> result = std::unexpected(std::string("base did not parse"));
    if (c.contains("base") && !c["base"].is_null()) {
        auto base = olvary::url::parse(text_of(c, "base"));
        if (base) result = olvary::url::parse(input, &*base);
    } else {
        result = olvary::url::parse(input);
    }

    const bool must_fail = c.contains("failure") && c["failure"].is_boolean() && c["failure"].get<bool>();
    if (must_fail) {
        if (result) {
            report(c, "failure", "failure", quote(result->href()));
            return false;
        }
        return true;
    }
    if (!result) {
        report(c, "href", shown(c, "href"), "failure (" + result.error() + ")");
        return false;
    }
    const auto& u = *result;
    const std::pair<const char*, std::string> fields[] = {
        {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username},
        {"password", u.password},   {"host", u.host_text()},    {"hostname", u.hostname()},
        {"port", u.port_text()},    {"pathname", u.pathname()}, {"search", u.search()},
        {"hash", u.hash()},         {"origin", u.origin()},
    };
    bool ok = true;
    for (const auto& [name, got] : fields) {
        if (!c.contains(name)) continue;
        // An opaque origin may be written as null instead of "null".
        const std::string expected =
            std::string_view(name) == "origin" && c[name].is_null() ? std::string("null") : text_of(c, name);
        if (expected != got) {
            report(c, name, quote(expected), quote(got));
            ok = false;
        }
    }
    return ok;
}

// Host cases go through the whole parser, as a browser would see them in
// "https://" + input + "/x"; the host_to_ascii entry point must agree.
bool run_toascii_case(const json& c) {
    const std::string input = text_of(c, "input");
    if (!c.contains("output")) throw std::runtime_error("no \"output\"");
    auto result = olvary::url::parse("https://" + input + "/x");
    const bool must_fail = c["output"].is_null();
    bool ok = true;
    if (must_fail) {
        if (result) {
            report(c, "host", "failure", quote(result->host_text()));
            ok = false;
        }
    } else {
        const std::string expected = text_of(c, "output");
        if (!result) {
            report(c, "host", quote(expected), "failure (" + result.error() + ")");
            ok = false;
        } else {
            if (result->host_text() != expected) {
                report(c, "host", quote(expected), quote(result->host_text()));
                ok = false;
            }
            if (result->hostname() != expected) {
                report(c, "hostname", quote(expected), quote(result->hostname()));
                ok = false;
            }
        }
    }
    auto direct = olvary::url::host_to_ascii(input);
    if (must_fail && direct) {
        report(c, "host_to_ascii", "failure", quote(*direct));
        ok = false;
    } else if (!must_fail && (!direct || *direct != text_of(c, "output"))) {
        report(c, "host_to_ascii", quote(text_of(c, "output")),
               direct ? quote(*direct) : "failure (" + direct.error() + ")");
        ok = false;
    }
    return ok;
}

// The query and the fragment of a special URL, each percent-encoded as the
// UTF-8 row of the file expects.
bool run_percent_encoding_case(const json& c) {
    const std::string input = text_of(c, "input");
    if (!c.contains("output") || !c["output"].is_object()) throw std::runtime_error("\"output\" is not an object");
    const std::string expected = text_of(c["output"], "utf-8");
    auto result = olvary::url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (!result) {
        report(c, "search", quote("?" + expected), "failure (" + result.error() + ")");
        return false;
    }
    bool ok = true;
    if (result->search() != "?" + expected) {
        report(c, "search", quote("?" + expected), quote(result->search()));
        ok = false;
    }
    if (result->hash() != "#" + expected) {
        report(c, "hash", quote("#" + expected), quote(result->hash()));
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view kinds[] = {"urltestdata", "toascii", "percent-encoding"};
    if (argc != 3 || std::find(std::begin(kinds), std::end(kinds), std::string_view(argv[1])) == std::end(kinds)) {
        std::cerr << "usage: url-conformance urltestdata|toascii|percent-encoding FILE\n";
        return 2;
    }
    const std::string_view kind = argv[1];
    std::ifstream file(argv[2]);
    if (!file) {
        std::cerr << "url-conformance: cannot open " << argv[2] << "\n";
        return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    json data;
    try {
        data = json::parse(olvary::text::repair_lone_surrogate_escapes(text.str()));
    } catch (const json::exception& e) {
        std::cerr << "url-conformance: " << argv[2] << ": " << e.what() << "\n";
        return 2;
    }
    if (!data.is_array()) {
        std::cerr << "url-conformance: " << argv[2] << ": not a JSON array\n";
        return 2;
    }

    Tally tally;
    for (const auto& c : data) {
        if (!c.is_object()) continue;  // comments
        bool ok = false;
        try {
            ok = kind == "urltestdata" ? run_urltestdata_case(c)
                 : kind == "toascii"   ? run_toascii_case(c)
                                       : run_percent_encoding_case(c);
        } catch (const std::exception& e) {
            std::cout << "FAIL input=" << shown(c, "input") << " base=" << shown(c, "base")
                      << ": cannot run this case: " << e.what() << "\n";
        }
        ++(ok ? tally.passed : tally.failed);
    }
    std::cout << tally.passed << " passed, " << tally.failed << " failed\n";
    return tally.failed == 0 ? 0 : 1;
}
