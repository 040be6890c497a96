#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> expected;
};

class WindowsCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(WindowsCommandLine, SplitsByTheWindowsRule) {
    EXPECT_EQ(common::SplitWindowsCommandLine(GetParam().line), GetParam().expected);
}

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

}  // namespace
