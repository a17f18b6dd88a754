/*
 * Checks RegularExpression's whole-text matching, first-match capture groups, its case option and
 * its refusal of invalid patterns. Each whole-text case runs through both the compiled expression
 * and the one-shot static call, so the two paths must agree. The cases show that \d accepts
 * non-ASCII Unicode digits, that a trailing line break defeats a whole match, and that text with
 * invalid UTF-8 never matches.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RegularExpression.h"

namespace platform {
namespace {

constexpr const char* mailPattern = "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}";
// Anchored with + so that the empty text fails. The cases show \d covers Arabic-Indic and
// full-width digits, and that $ does not let a trailing "\n" through.
constexpr const char* digitsPattern = "^[\\d]+$";

// name becomes the test's name suffix through the instantiation lambda, so each must be unique and
// made only of letters, digits or underscores, as gtest requires.
struct WholeMatchCase {
    const char* name;
    const char* pattern;
    std::string text;
    bool matches;
};

// Names the case in test listings and failure messages.
void PrintTo(const WholeMatchCase& c, std::ostream* out) { *out << c.name; }

class RegularExpressionWholeTextTest : public testing::TestWithParam<WholeMatchCase> {};

// Both entry points must give the same expected answer, so a case fails if either one differs.
TEST_P(RegularExpressionWholeTextTest, matchesOnlyTheWholeText) {
    const auto& c = GetParam();
    auto expression = RegularExpression::create(c.pattern);
    ASSERT_TRUE(expression);
    EXPECT_EQ(expression->matchesWholeText(c.text), c.matches);
    EXPECT_EQ(RegularExpression::wholeTextMatches(c.pattern, c.text), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, RegularExpressionWholeTextTest,
    testing::Values(WholeMatchCase{"mail", mailPattern, "first.last+tag@mail.example.com", true},
                    WholeMatchCase{"mailUpperCase", mailPattern, "A_B@EXAMPLE.JP", true},
                    WholeMatchCase{"mailOneLetterTopLevel", mailPattern, "a@example.c", false},
                    WholeMatchCase{"mailLeadingBlank", mailPattern, " a@example.com", false},
                    WholeMatchCase{"mailTrailingBlank", mailPattern, "a@example.com ", false},
                    WholeMatchCase{"mailTrailingLineBreak", mailPattern, "a@example.com\n", false},
                    WholeMatchCase{"mailInsideText", mailPattern, "to: a@example.com", false},
                    WholeMatchCase{"mailFullWidthLetters", mailPattern, "ａ@example.com", false},
                    WholeMatchCase{"mailNoDotInDomain", mailPattern, "a@localhost", false},
                    WholeMatchCase{"digits", digitsPattern, "587", true},
                    WholeMatchCase{"arabicIndicDigits", digitsPattern, "٥٨٧", true},
                    WholeMatchCase{"fullWidthDigits", digitsPattern, "５８７", true},
                    WholeMatchCase{"digitsAndLetter", digitsPattern, "58a", false},
                    WholeMatchCase{"digitsTrailingLineBreak", digitsPattern, "587\n", false},
                    WholeMatchCase{"digitsEmpty", digitsPattern, "", false},
                    WholeMatchCase{"digitsSign", digitsPattern, "-5", false},
                    // Invalid bytes must not pass as U+FFFD for "anything".
                    WholeMatchCase{"invalidUtf8", "(?s).*", "ab\xff", false},
                    WholeMatchCase{"validUtf8", "(?s).*", "ab\nあ", true}),
    [](const auto& info) { return std::string(info.param.name); });

// caseInsensitive lets "Measurement FAILED" match the lower-case pattern; groups[0] is the whole
// match and groups[1] the (.*) tail. With ^ the pattern must start the text, so neither of the
// last two texts matches.
TEST(RegularExpressionTest, firstMatchGivesCaptureGroups) {
    auto failed =
        RegularExpression::create("^measurement failed(.*)", RegularExpression::caseInsensitive);
    ASSERT_TRUE(failed);
    auto match = failed->firstMatch("Measurement FAILED(er02)");
    ASSERT_TRUE(match);
    ASSERT_EQ(match->groups.size(), 2u);
    EXPECT_EQ(match->groups[0], "Measurement FAILED(er02)");
    EXPECT_EQ(match->groups[1], "(er02)");

    EXPECT_FALSE(failed->firstMatch("start measurement"));
    EXPECT_FALSE(failed->firstMatch("the measurement failed"));
}

TEST(RegularExpressionTest, caseMattersWithoutTheOption) {
    auto failed = RegularExpression::create("^measurement failed(.*)");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->firstMatch("Measurement failed"));
    EXPECT_TRUE(failed->firstMatch("measurement failed"));
}

// Only the second alternative takes part in "xb", so group 1 is nullopt rather than an empty
// string, and groups still holds one entry per group plus the whole match.
TEST(RegularExpressionTest, groupThatTookNoPartHasNoText) {
    auto either = RegularExpression::create("(a)|(b)");
    ASSERT_TRUE(either);
    auto match = either->firstMatch("xb");
    ASSERT_TRUE(match);
    ASSERT_EQ(match->groups.size(), 3u);
    EXPECT_EQ(match->groups[0], "b");
    EXPECT_EQ(match->groups[1], std::nullopt);
    EXPECT_EQ(match->groups[2], "b");
}

// \d+ takes the two Arabic-Indic digits and .* takes the emoji, which lies outside the Basic
// Multilingual Plane; both must come back as whole UTF-8 characters.
TEST(RegularExpressionTest, capturedNonAsciiTextComesBackAsUtf8) {
    auto expression = RegularExpression::create("value=(\\d+)(.*)");
    ASSERT_TRUE(expression);
    auto match = expression->firstMatch("value=٥٨🔑");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->groups[1], "٥٨");
    EXPECT_EQ(match->groups[2], "🔑");
}

// An unclosed group and a reversed range both give no expression instead of throwing, and the
// one-shot call gives false for them.
TEST(RegularExpressionTest, invalidPatternGivesNoExpression) {
    EXPECT_FALSE(RegularExpression::create("(unclosed"));
    EXPECT_FALSE(RegularExpression::create("[z-a]"));
    EXPECT_FALSE(RegularExpression::wholeTextMatches("(unclosed", "(unclosed"));
}

}  // namespace
}  // namespace platform
