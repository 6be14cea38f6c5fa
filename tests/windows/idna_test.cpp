// The Windows build's international domain names (the system's IdnToAscii,
// IDNA2003) against the shared URL conformance data, which follows UTS #46:
// every case passes except the differences listed below, each for its
// reason, and no case that must fail is accepted.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"
#include "text/idna.hpp"
#include "url/url.hpp"
#include "url_judge.hpp"

namespace {

using nlohmann::json;
using olvary::url_judge::CaseKind;

// OLVARY_CONFORMANCE_DIR is a compile-time string; when it is empty the test is skipped and
// returns at once.
#define SKIP_WITHOUT_CONFORMANCE_DATA()                                                          \
    if (std::string_view(OLVARY_CONFORMANCE_DIR).empty())                                        \
    GTEST_SKIP() << "no conformance data: configure with -DOLVARY_CONFORMANCE_DIR=<folder>"

// The file is read from the url subfolder of the conformance folder through host_path.
json load(const std::string& name) {
    const auto text = olvary::wintest::read_file(olvary::wintest::host_path(std::string(OLVARY_CONFORMANCE_DIR) + "/url/" + name));
    // An empty read counts as unreadable. The empty array then makes run_file loop over nothing,
    // so every listed difference is reported as missing.
    if (text.empty()) {
        ADD_FAILURE() << "cannot read conformance file " << name;
        return json::array();
    }
    return olvary::url_judge::read_cases(text);
}

// What the Windows build answers instead, and why. `gives` is the host (the
// href for a URL case), or "failure".
struct Difference {
    // Either the expected host (the href for a URL case) or the literal text "failure".
    std::string gives;
    const char* why;
};

constexpr const char* kSharpS = "IDNA2003 maps \xC3\x9F (and capital \xE1\xBA\x9E) to \"ss\"; UTS #46 nontransitional keeps it";
constexpr const char* kJoiner = "IDNA2003 removes ZWJ and ZWNJ; UTS #46 nontransitional keeps them where CheckJoiners allows";
constexpr const char* kFinalSigma = "IDNA2003 maps final sigma to sigma; UTS #46 nontransitional keeps it";
constexpr const char* kHyphens = "the system refuses hyphens in the third and fourth places of a label; CheckHyphens is off in URLs";
constexpr const char* kLength = "IDNA2003 refuses a label over 63 octets; VerifyDnsLength is off in URLs";
constexpr const char* kEmpty = "IDNA2003 refuses an empty label; UTS #46 with VerifyDnsLength off keeps it";
constexpr const char* kUnicode32 =
    "the character's case or normalisation mapping changed after Unicode 3.2: the IDNA2003-era tables refuse it, "
    "UTS #46 since Unicode 15.1 maps it";
constexpr const char* kIgnored = "UTS #46 ignores this format character; IDNA2003 prohibits it";
constexpr const char* kAce = "\"xn--zca\" decodes to \xC3\x9F, which IDNA2003 never produces: the label is refused";

// 63 octets, the longest label the DNS allows: "x" and 62 digits. Appending "x" makes 64, which
// IDNA2003 refuses.
const std::string kLongLabel = "x01234567890123456789012345678901234567890123456789012345678901";
// 253 octets: four labels of 50 digits, each followed by a dot (204), plus a label of 49 digits.
const std::string kLongName =
    "01234567890123456789012345678901234567890123456789.01234567890123456789012345678901234567890123456789."
    "01234567890123456789012345678901234567890123456789.01234567890123456789012345678901234567890123456789."
    "0123456789012345678901234567890123456789012345678";

// Keys are case inputs exactly as the conformance file spells them, matched as whole strings; the
// static table is built on the first call.
const std::map<std::string, Difference>& toascii_differences() {
    static const std::map<std::string, Difference> table = {
        {"a\xE2\x80\xA0--", {"failure", kHyphens}},
        {"-x.\xC3\x9F", {"-x.ss", kSharpS}},
        {"x-.\xC3\x9F", {"x-.ss", kSharpS}},
        {"x..\xC3\x9F", {"failure", kEmpty}},
        {"xn--zca.\xC3\x9F", {"failure", kAce}},
        {"ab--c.\xC3\x9F", {"ab--c.ss", kSharpS}},
        {"\xE0\xB7\x81\xE0\xB7\x8A\xE2\x80\x8D\xE0\xB6\xBB\xE0\xB7\x93", {"xn--10cl1a0b", kJoiner}},
        {"\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C", {"xn--mgba3gch31f", kJoiner}},
        {kLongLabel + "\xE2\x80\xA0", {"failure", kLength}},
        {kLongLabel + "x.\xC3\x9F", {"failure", kLength}},
        {kLongName + ".\xC3\x9F", {kLongName + ".ss", kSharpS}},
        {"fa\xC3\x9F.de", {"fass.de", kSharpS}},
        {"\xCE\xB2\xCF\x8C\xCE\xBB\xCE\xBF\xCF\x82.com", {"xn--nxasmq6b.com", kFinalSigma}},
        {"\xE0\xB7\x81\xE0\xB7\x8A\xE2\x80\x8D\xE0\xB6\xBB\xE0\xB7\x93.com", {"xn--10cl1a0b.com", kJoiner}},
        {"\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C.com", {"xn--mgba3gch31f.com", kJoiner}},
        {"look\xE1\xA0\x8Eout.net", {"failure", kIgnored}},
        {"look\xE2\x81\xABout.net", {"failure", kIgnored}},
        {"\xD3\x80.com", {"failure", kUnicode32}},
        {"\xF0\xAF\xA1\xA8.com", {"failure", kUnicode32}},
        {"\xE2\x86\x83.com", {"failure", kUnicode32}},
        {"\xE1\xBA\x9E.com", {"ss.com", kSharpS}},
        {"\xE1\xBA\x9E.foo.com", {"ss.foo.com", kSharpS}},
    };
    return table;
}

const std::map<std::string, Difference>& urltestdata_differences() {
    static const std::map<std::string, Difference> table = {
        {"https://fa\xC3\x9F.ExAmPlE/", {"https://fass.example/", kSharpS}},
    };
    return table;
}

bool is_must_fail(CaseKind kind, const json& c) {
    // In toascii.json a null output marks a name that must be refused; URL cases instead carry a
    // boolean "failure" that must be true.
    if (kind == CaseKind::ToAscii) return c.contains("output") && c["output"].is_null();
    return c.contains("failure") && c["failure"].is_boolean() && c["failure"].get<bool>();
}

// Whether the case can reach the system's IDNA: non-ASCII text, or a
// percent escape of a non-ASCII byte, in its input or base.
bool reaches_idna(const json& c) {
    for (const char* key : {"input", "base"}) {
        if (!c.contains(key) || !c[key].is_string()) continue;
        const std::string text = c[key].get<std::string>();
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
            // A '%' followed by a hex digit from 8 to f starts an escaped byte of 0x80 or more:
            // "%C3" counts, "%41" does not.
            if (text[i] == '%' && i + 1 < text.size() && std::string_view("89abcdefABCDEF").find(text[i + 1]) != std::string::npos)
                return true;
        }
    }
    return false;
}

// This runs the build's own code directly, so a failure message can show what Windows actually
// gives and listed differences can be compared with `gives`.
std::string windows_answer(CaseKind kind, const std::string& input) {
    if (kind == CaseKind::ToAscii) {
        auto host = olvary::url::host_to_ascii(input);
        return host ? *host : "failure";
    }
    auto parsed = olvary::url::parse(input);
    return parsed ? parsed->href() : "failure";
}

struct Tally {
    int passed = 0, failed = 0, idna_passed = 0, idna_failed = 0;
};

Tally run_file(const std::string& name, CaseKind kind, const std::map<std::string, Difference>& differences) {
    Tally tally;
    std::set<std::string> seen;
    for (const auto& c : load(name)) {
        // Plain strings in the data are comments, not cases, and are not counted.
        if (!c.is_object()) continue;  // comments
        const std::string input = c.value("input", "");
        // The replace handler lets the trace dump a case with invalid UTF-8 instead of throwing.
        SCOPED_TRACE(name + ": " + c.dump(-1, ' ', false, json::error_handler_t::replace));
        bool passes = false;
        try {
            // judge_case returns the list of mismatches, and an empty list is a pass. A case that
            // throws is recorded as a test failure and counted as failed.
            passes = olvary::url_judge::judge_case(kind, c).empty();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "cannot run this case: " << e.what();
        }
        // Every object is counted once in passed or failed; the IDNA counts are a subset of those.
        ++(passes ? tally.passed : tally.failed);
        if (reaches_idna(c)) ++(passes ? tally.idna_passed : tally.idna_failed);
        // Never looser than the standard: what must fail fails here too.
        if (is_must_fail(kind, c)) {
            EXPECT_TRUE(passes) << "a name that must be refused is accepted";
        }
        // An unlisted case must pass; if it does not, the message shows the answer Windows gave.
        auto difference = differences.find(input);
        if (difference == differences.end()) {
            EXPECT_TRUE(passes) << "fails without being a known difference; Windows gives "
                                << windows_answer(kind, input);
            continue;
        }
        // Recording which listed inputs occurred lets the loop below report table entries the data
        // no longer contains.
        seen.insert(input);
        EXPECT_FALSE(passes) << "listed as a difference, but passes";
        EXPECT_EQ(windows_answer(kind, input), difference->second.gives) << difference->second.why;
    }
    // Each listed input must have appeared in the data, so a stale entry is reported.
    for (const auto& [input, difference] : differences)
        EXPECT_TRUE(seen.contains(input)) << name << " has no case " << input;
    std::printf("%s: %d passed, %d failed; of the cases that reach IDNA: %d passed, %d failed\n", name.c_str(),
                tally.passed, tally.failed, tally.idna_passed, tally.idna_failed);
    return tally;
}

TEST(Idna, ToAsciiCasesPassButForTheKnownIdna2003Differences) {
    SKIP_WITHOUT_CONFORMANCE_DATA();
    const Tally tally = run_file("toascii.json", CaseKind::ToAscii, toascii_differences());
    EXPECT_GT(tally.passed, 0);
    // With every listed case failing and every other case passing, the failure count equals the
    // table size; an input that occurs twice in the data would break the count.
    EXPECT_EQ(tally.failed, static_cast<int>(toascii_differences().size()));
}

TEST(Idna, UrlCasesPassButForTheKnownIdna2003Differences) {
    SKIP_WITHOUT_CONFORMANCE_DATA();
    const Tally tally = run_file("urltestdata.json", CaseKind::UrlTestData, urltestdata_differences());
    // Only URL cases that reach IDNA show the system conversion is exercised at all, since most
    // URL cases are plain ASCII.
    EXPECT_GT(tally.idna_passed, 0);
    EXPECT_EQ(tally.failed, static_cast<int>(urltestdata_differences().size()));
}

// The two checks made over the system's answer, each on its own.
TEST(Idna, AceLabelsMustDecodeAndLabelsKeepTheBidiRule) {
    // `ascii` is the expected result, or nullopt when domain_to_ascii must refuse the name.
    struct Case {
        const char* domain;
        std::optional<std::string> ascii;
    };
    for (const auto& c : std::vector<Case>{
             {"b\xC3\xBC" "cher.de", "xn--bcher-kva.de"},
             {"xn--bcher-kva.b\xC3\xBC" "cher.de", "xn--bcher-kva.xn--bcher-kva.de"},
             // "xn--a" is no Punycode of anything IDNA2003 allows.
             {"xn--a.b\xC3\xBC" "cher", std::nullopt},
             // Arabic letters alone keep the rule.
             {"\xD9\x8A\xD9\x8A", "xn--mhba"},
             // Right-to-left and left-to-right letters in one label do not.
             {"\xD9\x8A" "a", std::nullopt},
             {"a\xD9\x8A", std::nullopt},
             // In different labels they may.
             {"\xD9\x8A\xD9\x8A.b\xC3\xBC" "cher", "xn--mhba.xn--bcher-kva"},
         }) {
        // Existing xn-- labels must decode to something valid, and the bidi rule is applied within
        // each label, not across the whole name.
        auto got = olvary::text::domain_to_ascii(c.domain);
        EXPECT_EQ(got, c.ascii) << c.domain;
    }
}

}  // namespace
