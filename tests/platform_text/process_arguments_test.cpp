#include "platform/process_arguments.h"

#include <gtest/gtest.h>

namespace {

using platform::ArgumentText;

TEST(ProcessArguments, DropEmptyElements) {
    const char* argv[] = {"prog", "a", "", "b", ""};
    for (ArgumentText text : {ArgumentText::AsGiven, ArgumentText::Utf8}) {
        const auto args = platform::ProcessArguments(5, argv, text);
        EXPECT_EQ(args.Count(), 2);
        EXPECT_EQ(args.At(0), "prog");
        EXPECT_EQ(args.At(1), "a");
        EXPECT_EQ(args.At(2), "b");
    }
}

TEST(ProcessArguments, ReadNonUtf8AsWindows1251OnlyWhenReadAsText) {
    const char* argv[] = {"prog", "\xC8\xE2\xE0\xED",
                          "\xD0\x98"};  // "Иван" in cp1251; "И" in UTF-8
    const auto text = platform::ProcessArguments(3, argv, ArgumentText::Utf8);
    EXPECT_EQ(text.At(1), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
    EXPECT_EQ(text.At(2), "\xD0\x98");

    const auto given = platform::ProcessArguments(3, argv, ArgumentText::AsGiven);
    EXPECT_EQ(given.At(1), "\xC8\xE2\xE0\xED");
    EXPECT_EQ(given.At(2), "\xD0\x98");
}

}  // namespace
