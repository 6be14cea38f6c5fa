// Runs the web-platform-tests URL data files against olvary's URL parser.
//
//   url-conformance urltestdata FILE   (urltestdata.json format)
//   url-conformance toascii FILE       (toascii.json format)
//
// Prints one line per failing case and last "N passed, M failed"; exits 0
// only when nothing failed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

void report(const json& c, const std::string& field, const std::string& expected, const std::string& got) {
    std::string base = c.contains("base") && c["base"].is_string() ? quote(c["base"].get<std::string>()) : "null";
    std::cout << "FAIL input=" << quote(c["input"].get<std::string>()) << " base=" << base << " " << field
              << ": expected " << expected << ", got " << got << "\n";
}

bool run_urltestdata_case(const json& c) {
    const std::string input = c["input"].get<std::string>();
    std::expected<olvary::url::Url, std::string> result = std::unexpected(std::string("base did not parse"));
    if (c.contains("base") && c["base"].is_string()) {
        auto base = olvary::url::parse(c["base"].get<std::string>());
        if (base) result = olvary::url::parse(input, &*base);
    } else {
        result = olvary::url::parse(input);
    }

    const bool must_fail = c.value("failure", false);
    if (must_fail) {
        if (result) {
            report(c, "failure", "failure", quote(result->href()));
            return false;
        }
        return true;
    }
    if (!result) {
        report(c, "href", quote(c.value("href", "")), "failure (" + result.error() + ")");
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
        const std::string expected = c[name].get<std::string>();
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
    const std::string input = c["input"].get<std::string>();
    auto result = olvary::url::parse("https://" + input + "/x");
    const bool must_fail = c["output"].is_null();
    bool ok = true;
    if (must_fail) {
        if (result) {
            report(c, "host", "failure", quote(result->host_text()));
            ok = false;
        }
    } else {
        const std::string expected = c["output"].get<std::string>();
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
    } else if (!must_fail && (!direct || *direct != c["output"].get<std::string>())) {
        report(c, "host_to_ascii", quote(c["output"].get<std::string>()),
               direct ? quote(*direct) : "failure (" + direct.error() + ")");
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string_view(argv[1]) != "urltestdata" && std::string_view(argv[1]) != "toascii")) {
        std::cerr << "usage: url-conformance urltestdata|toascii FILE\n";
        return 2;
    }
    const std::string_view kind = argv[1];
    std::ifstream file(argv[2]);
    if (!file) {
        std::cerr << "url-conformance: cannot open " << argv[2] << "\n";
        return 2;
    }
    json data;
    try {
        data = json::parse(file);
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
        bool ok = kind == "urltestdata" ? run_urltestdata_case(c) : run_toascii_case(c);
        ++(ok ? tally.passed : tally.failed);
    }
    std::cout << tally.passed << " passed, " << tally.failed << " failed\n";
    return tally.failed == 0 ? 0 : 1;
}
