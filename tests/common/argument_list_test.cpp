#include "common/argument_list.h"

#include <gtest/gtest.h>

namespace {

TEST(ArgumentList, PositionsPastTheEndReadAsEmpty) {
    const common::ArgumentList args("/bin/prog", {"one", "two"});
    EXPECT_EQ(args.Count(), 2);
    EXPECT_EQ(args.At(0), "/bin/prog");
    EXPECT_EQ(args.At(2), "two");
    EXPECT_EQ(args.At(3), "");
    EXPECT_EQ(args.At(255), "");
    EXPECT_EQ(args.At(-1), "");
}

TEST(ArgumentList, FromMainDropsEmptyElements) {
    const char* argv[] = {"prog", "a", "", "b", ""};
    const auto args = common::ArgumentList::FromMain(5, argv);
    EXPECT_EQ(args.Count(), 2);
    EXPECT_EQ(args.At(1), "a");
    EXPECT_EQ(args.At(2), "b");
}

TEST(ArgumentList, FromMainReadsNonUtf8AsWindows1251) {
    const char* argv[] = {"prog", "\xC8\xE2\xE0\xED",
                          "\xD0\x98"};  // "Иван" in cp1251; "И" in UTF-8
    const auto args = common::ArgumentList::FromMain(3, argv);
    EXPECT_EQ(args.At(1), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
    EXPECT_EQ(args.At(2), "\xD0\x98");
}

TEST(ArgumentList, FromWindowsCommandLineSkipsTheProgram) {
    const auto args =
        common::ArgumentList::FromWindowsCommandLine("\"C:\\Program Files\\x.exe\" a \"\" \"b c\"");
    EXPECT_EQ(args.At(0), "C:\\Program Files\\x.exe");
    ASSERT_EQ(args.Count(), 2);
    EXPECT_EQ(args.At(2), "b c");
}

}  // namespace
