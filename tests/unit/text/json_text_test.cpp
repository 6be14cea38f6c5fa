#include <gtest/gtest.h>

#include <string>

#include "text/json_text.hpp"

namespace olvary::text {
namespace {

TEST(RepairLoneSurrogateEscapes, OnlyUnpairedSurrogatesInsideStringsChange) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {R"(["\ud800"])", R"(["\uFFFD"])"},
        {R"(["\uDBFFx\uDC00"])", R"(["\uFFFDx\uFFFD"])"},
        {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
        {R"(["\ud83d\ud83d\ude00"])", R"(["\uFFFD\ud83d\ude00"])"},
        {R"(["\ude00\ud83d"])", R"(["\uFFFD\uFFFD"])"},
        {R"(["\\ud800"])", R"(["\\ud800"])"},
        {R"(["\\\ud800"])", R"(["\\\uFFFD"])"},
        {R"(["\"\ud800"])", R"(["\"\uFFFD"])"},
        {R"(["\u00e9\n"])", R"(["\u00e9\n"])"},
        {R"(["\ud80"])", R"(["\ud80"])"},  // malformed escape: left for the parser to refuse
        {R"({"a\ud800":1})", R"({"a\uFFFD":1})"},
        {R"(["\ud800)", R"(["\uFFFD)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(repair_lone_surrogate_escapes(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace olvary::text
