// How a case of the web-platform-tests URL data files is judged: shared by
// the url-conformance runner and the URL unit tests, so that both hold the
// parser to the same rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace olvary::url_judge {

// The data files: urltestdata.json, toascii.json, percent-encoding.json.
enum class CaseKind { UrlTestData, ToAscii, PercentEncoding };

// "urltestdata", "toascii" or "percent-encoding".
std::optional<CaseKind> case_kind(std::string_view name);

// One field the parser got wrong; `expected` and `got` are JSON-quoted, or
// "failure" (with the parser's reason when it failed).
struct Mismatch {
    std::string field;
    std::string expected;
    std::string got;
};

// The fields of case `c` the parser gets wrong; empty when it passes.
// Fields the case leaves out are not judged. Throws std::runtime_error for a
// case that cannot be run (a member that is not a string, a missing input).
std::vector<Mismatch> judge_case(CaseKind kind, const nlohmann::json& c);

// The file's text as JSON. Escapes of unpaired surrogates are read as
// U+FFFD, as a JavaScript runner would turn them into well-formed strings.
// Throws nlohmann::json::exception for text that is not JSON.
nlohmann::json read_cases(const std::string& text);

// A member of `c` as JSON text ("null" when absent), for messages.
std::string shown(const nlohmann::json& c, const char* key);

}  // namespace olvary::url_judge
