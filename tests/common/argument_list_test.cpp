/*
 * Pins how an argument list numbers its entries: the program is position 0, and Count leaves it
 * out.
 */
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

TEST(ArgumentList, FromWindowsCommandLineSkipsTheProgram) {
    const auto args =
        common::ArgumentList::FromWindowsCommandLine("\"C:\\Program Files\\x.exe\" a \"\" \"b c\"");
    EXPECT_EQ(args.At(0), "C:\\Program Files\\x.exe");
    // The empty quotes yield no argument, so two remain of the three written and "b c" moves up to
    // position 2.
    ASSERT_EQ(args.Count(), 2);
    EXPECT_EQ(args.At(2), "b c");
}

}  // namespace
