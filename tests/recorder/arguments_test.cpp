#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "platform/file_system.h"
#include "recorder/journal_arguments.h"
#include "recorder/journal_paths.h"

namespace recorder {
namespace {

TEST(JournalArguments, DecodesOnlyTheDecodedPositions) {
    std::vector<std::string> values;
    for (int position = 1; position <= 21; ++position)
        values.push_back("a*" + std::to_string(position));
    const JournalArguments args(common::ArgumentList("Ledgra", values));
    for (int position = 1; position <= 21; ++position) {
        const bool decoded =
            (position >= 4 && position <= 12) || position == 16 || position == 17 || position == 18;
        const std::string raw = "a*" + std::to_string(position);
        EXPECT_EQ(args.GetArg(position), decoded ? "a\"" + std::to_string(position) : raw)
            << "position " << position;
    }
    EXPECT_EQ(args.GetArg(22), "");
    EXPECT_EQ(args.GetArg(300), "");
}

TEST(JournalArguments, DecodeQuotesKeepsTheLength) {
    EXPECT_EQ(DecodeQuotes("Topic *A* **"), "Topic \"A\" \"\"");
    EXPECT_EQ(DecodeQuotes("\xD0\x98*"), "\xD0\x98\"");
}

struct IntCase {
    const char* text;
    std::optional<std::int32_t> value;  // nullopt: not a valid integer
};

// Cases show as their text in test listings.
void PrintTo(const IntCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class StrToIntCases : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntCases, ConvertsOrRefuses) {
    const IntCase& c = GetParam();
    if (c.value) {
        EXPECT_EQ(StrToInt(c.text), *c.value) << c.text;
    } else {
        try {
            StrToInt(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()),
                      "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntCases,
    ::testing::Values(IntCase{"123", 123}, IntCase{"   -42", -42}, IntCase{"+7", 7},
                      IntCase{"2147483647", 2147483647}, IntCase{"-2147483648", INT32_MIN},
                      IntCase{"$1F", 31}, IntCase{"0x1f", 31}, IntCase{"0X10", 16},
                      IntCase{"x10", 16}, IntCase{"X10", 16}, IntCase{"-$10", -16},
                      IntCase{"$FFFFFFFF", -1}, IntCase{"2147483648", std::nullopt},
                      IntCase{"$100000000", std::nullopt}, IntCase{"abc", std::nullopt},
                      IntCase{"", std::nullopt}, IntCase{"12 ", std::nullopt},
                      IntCase{"\t12", std::nullopt}, IntCase{"-", std::nullopt},
                      IntCase{"0x", std::nullopt}, IntCase{"1.5", std::nullopt}));

struct PathCase {
    std::string path, dir, name, backup7;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class PathCases : public ::testing::TestWithParam<PathCase> {};

// The table's paths with the platform's separator in place of '/'.
PathCase WithPlatformSeparator(PathCase c) {
    for (std::string* text : {&c.path, &c.dir, &c.name, &c.backup7}) {
        std::replace(text->begin(), text->end(), '/', platform::PathSeparator);
    }
    return c;
}

TEST_P(PathCases, SplitsAndNamesTheBackup) {
    const PathCase c = WithPlatformSeparator(GetParam());
    EXPECT_EQ(ExtractDirPart(c.path), c.dir);
    EXPECT_EQ(ExtractNamePart(c.path), c.name);
    EXPECT_EQ(BackupPath(c.path, 7), c.backup7);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathCases,
    ::testing::Values(PathCase{"/data/group.xls", "/data/", "group.xls", "/data/groupOld7.xls"},
                      PathCase{"/data/res.a.xls", "/data/", "res.a.xls", "/data/resOld7.a.xls"},
                      PathCase{"journal", "", "journal", "journalOld7"},
                      PathCase{"a.b/journal", "a.b/", "journal", "a.b/journalOld7"},
                      PathCase{"/data/", "/data/", "", "/data/Old7"}));

}  // namespace
}  // namespace recorder
