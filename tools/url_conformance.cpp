// Runs the web-platform-tests URL data files against olvary's URL parser.
//
//   url-conformance urltestdata FILE        (urltestdata.json format)
//   url-conformance toascii FILE            (toascii.json format)
//   url-conformance percent-encoding FILE   (percent-encoding.json, UTF-8 only)
//
// Prints one line per failing case (a case it cannot run is one of them) and
// last "N passed, M failed"; exits 0 only when nothing failed. The rule for
// each case is url_judge.hpp's, which the unit tests use too.
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "url_judge.hpp"

using nlohmann::json;
using namespace olvary::url_judge;

int main(int argc, char** argv) {
    const auto kind = argc == 3 ? case_kind(argv[1]) : std::nullopt;
    if (!kind) {
        std::cerr << "usage: url-conformance urltestdata|toascii|percent-encoding FILE\n";
        return 2;
    }
    std::ifstream file(argv[2]);
    if (!file) {
        std::cerr << "url-conformance: cannot open " << argv[2] << "\n";
        return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    json data;
    try {
        data = read_cases(text.str());
    } catch (const json::exception& e) {
        std::cerr << "url-conformance: " << argv[2] << ": " << e.what() << "\n";
        return 2;
    }
    if (!data.is_array()) {
        std::cerr << "url-conformance: " << argv[2] << ": not a JSON array\n";
        return 2;
    }

    int passed = 0;
    int failed = 0;
    for (const auto& c : data) {
        if (!c.is_object()) continue;  // comments
        const std::string which = "FAIL input=" + shown(c, "input") + " base=" + shown(c, "base");
        bool ok = false;
        try {
            const auto wrong = judge_case(*kind, c);
            for (const auto& m : wrong)
                std::cout << which << " " << m.field << ": expected " << m.expected << ", got " << m.got << "\n";
            ok = wrong.empty();
        } catch (const std::exception& e) {
            std::cout << which << ": cannot run this case: " << e.what() << "\n";
        }
        ++(ok ? passed : failed);
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
