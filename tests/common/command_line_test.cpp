/*
 * Runs the splitter and the joiner of Windows command lines through two tables of cases. Splitting
 * is checked against literal expectations. Joining is checked twice, against the exact line and by
 * splitting that line again, so the two functions have to agree on one quoting rule. Elements that
 * this rule cannot express must be refused with an exception.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> expected;
};

// Cases show as their names in test listings.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class WindowsCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(WindowsCommandLine, SplitsByTheWindowsRule) {
    EXPECT_EQ(common::SplitWindowsCommandLine(GetParam().line), GetParam().expected);
}

// A quote only switches quoting on or off: in p ab"c d"ef the blank falls inside the quotes, so
// ab, c d and ef stay one argument, "abc def". The control character literal is broken up because
// a hex escape takes in all hex digits after it, and "\x01e" would be a single character. The
// Cyrillic bytes lie above 127 and are negative where char is signed, so a plain signed comparison
// with 32 would take them for separators.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsCommandLine,
    testing::Values(
        SplitCase{"Plain", "prog a b c", {"prog", "a", "b", "c"}},
        SplitCase{"EveryControlCharacterSeparates",
                  "a\tb\nc\rd\x01"
                  "e\x1f"
                  "f",
                  {"a", "b", "c", "d", "e", "f"}},
        SplitCase{"RunsOfSeparatorsCollapse", "  a   b  ", {"a", "b"}},
        SplitCase{"QuotedBlankStaysInside", "p \"Topic *A*\" x", {"p", "Topic *A*", "x"}},
        SplitCase{"QuotesOpenAndCloseInsideAnArgument", "p ab\"c d\"ef", {"p", "abc def"}},
        SplitCase{"AdjacentQuotedStretchesJoin", "p \"a\"\"b\"", {"p", "ab"}},
        SplitCase{"UnclosedQuoteRunsToTheEnd", "p \"a b   c", {"p", "a b   c"}},
        SplitCase{"EmptyQuotesAloneAreSkipped", "p a \"\" b", {"p", "a", "b"}},
        SplitCase{"EmptyQuotesInsideVanish", "p a\"\"b", {"p", "ab"}},
        SplitCase{"QuotedSpaceIsAnArgument", "p \" \"", {"p", " "}},
        SplitCase{"CharactersAbove32DoNotSeparate",
                  "p \xd0\x90\xd0\x91 !",
                  {"p", "\xd0\x90\xd0\x91", "!"}},
        SplitCase{"EmptyLine", "", {}}, SplitCase{"OnlySeparators", " \t ", {}}),
    [](const testing::TestParamInfo<SplitCase>& param) { return param.param.name; });

// Joining quotes what holds a separator; splitting gives every element back exactly.
struct JoinCase {
    const char* name;
    std::vector<std::string> elements;
    std::string expected;
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

class JoinedWindowsCommandLine : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinedWindowsCommandLine, SplitsBackIntoTheSameElements) {
    const std::string line = common::JoinWindowsCommandLine(GetParam().elements);
    // The exact text also shows that elements without a separator stay unquoted, which the round
    // trip below would not notice.
    EXPECT_EQ(line, GetParam().expected);
    EXPECT_EQ(common::SplitWindowsCommandLine(line), GetParam().elements);
}

// A backslash is an ordinary character here, even before a quote: in "C:\with blank\" x the second
// quote still closes the element and x stands apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinedWindowsCommandLine,
    testing::Values(
        JoinCase{"Plain", {"C:\\dir\\Ledgra.exe", "a", "b"}, "C:\\dir\\Ledgra.exe a b"},
        JoinCase{"BlankInsideIsQuoted",
                 {"C:\\Program Files\\Ledgra.exe", "Оптика: линзы"},
                 "\"C:\\Program Files\\Ledgra.exe\" \"Оптика: линзы\""},
        JoinCase{"BackslashesBeforeAClosingQuoteStayLiteral",
                 {"C:\\with blank\\", "x"},
                 "\"C:\\with blank\\\" x"},
        JoinCase{"ControlCharactersAreQuoted", {"p", "a\tb", "c\x01"}, "p \"a\tb\" \"c\x01\""},
        JoinCase{"LeadingAndTrailingBlanksKept", {"p", " 42 "}, "p \" 42 \""},
        JoinCase{"OnlyABlank", {"p", " "}, "p \" \""}, JoinCase{"Nothing", {}, ""}),
    [](const testing::TestParamInfo<JoinCase>& param) { return param.param.name; });

// Splitting drops empty quotes, so an empty element would be lost, and a quote mark inside an
// element would switch quoting instead of arriving as text.
TEST(JoinedWindowsCommandLine, RefusesWhatTheRuleCannotCarry) {
    // The explicit length 3 keeps the NUL and the b; without it the string would be a plain "a",
    // which can be joined.
    for (const std::string& element :
         {std::string(), std::string("say \"hi\""), std::string("a\0b", 3)}) {
        EXPECT_THROW(common::JoinWindowsCommandLine({"p", element}), std::invalid_argument)
            << element;
    }
}

}  // namespace
