// Where a result lands and what its row holds, for one recorder on a journal prepared beforehand.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "journal_files.h"
#include "recorder_host.h"
#include "temporary_folder.h"
#include "workbook/workbook.h"

namespace recorder_program {

using testing_support::TemporaryFolder;
namespace {

Row Padded(Row row) {
    row.resize(15);
    return row;
}

Row Result(const std::string& student) { return ExpectedRow(student); }

// Column 3 filled in rows 2 to 9: the next result goes to row 10.
std::vector<Row> EightResults() {
    std::vector<Row> rows;
    for (int i = 0; i < 8; ++i) rows.push_back(Result("Студент " + std::to_string(i + 2)));
    return rows;
}

struct RowCase {
    const char* name;
    // The journal before the run; none: the results file does not exist.
    std::optional<Sheet> journal;
    std::string journalPassword;
    std::map<int, std::string> arguments;  // changed arguments, by position
    int expectedRow;
    std::map<int, std::string> expectedCells;  // cells of the row that differ from ExpectedRow
    // The journal is begun anew (header and this result only); otherwise every earlier row stays.
    bool expectNewJournal;
};

// Cases show as their names in test listings.
void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

const std::string Student = "Лебедева Ирина";

const std::vector<RowCase> Cases = {
    {"AbsentFileBecomesANewJournalWithTheResultInRow2", std::nullopt, "", {}, 2, {}, true},
    {"TrueAsksForAFreshJournal",
     JournalWith({Result("Иванов Иван"), Result("Петрова Анна")}),
     "",
     {{17, "True"}},
     2,
     {},
     true},
    {"LowerCaseTrueAppends",
     JournalWith({Result("Иванов Иван"), Result("Петрова Анна")}),
     "",
     {{17, "true"}},
     4,
     {},
     false},
    {"UpperCaseTrueAppends",
     JournalWith({Result("Иванов Иван")}),
     "",
     {{17, "TRUE"}},
     3,
     {},
     false},
    {"FirstFreeRowAfterAFullColumn3", JournalWith(EightResults()), "", {}, 10, {}, false},
    // Row 5 has no student but a comment: it is the first free row and its comment stays,
    // since argument 19 has no value.
    {"AHoleInColumn3IsTheFirstFreeRow",
     JournalWith({Result("А"), Result("Б"), Result("В"),
                  Row{"", "", "", "", "", "", "", "", "", "", "", "", "", "черновик"},
                  Result("Г")}),
     "",
     {{19, NoValueMark}},
     5,
     {{14, "черновик"}},
     false},
    {"AsterisksBecomeQuotesOnlyInDecodedPositions",
     std::nullopt,
     "",
     {{4, "*Физика*"},
      {5, "Topic *A*"},
      {9, "ФТ*21"},
      {12, "8*5"},
      {13, "5*"},
      {14, "00*12"},
      {15, "15*12"},
      {16, "10*45"},
      {19, "a*b"},
      {20, "*x"}},
     2,
     {{1, "\"Физика\""},
      {2, "Topic \"A\""},
      {6, "ФТ\"21"},
      {9, "8\"5"},
      {10, "5*"},
      {11, "00*12"},
      {12, "15*12"},
      {13, "10\"45"},
      {14, "a*b"},
      {15, Student + "*x"}},
     true},
    {"NoValueMarkLeavesItsColumnsEmpty",
     std::nullopt,
     "",
     {{7, NoValueMark}, {8, NoValueMark}, {9, NoValueMark}, {19, NoValueMark}, {20, NoValueMark}},
     2,
     {{4, ""}, {5, ""}, {6, ""}, {14, ""}, {15, ""}},
     true},
    // The mark is compared after decoding, so "&_metka_no" spelled otherwise is a value.
    {"OnlyTheExactMarkCountsAsNoValue",
     std::nullopt,
     "",
     {{7, "&_METKA_NO"}, {19, "&_metka_no "}},
     2,
     {{4, "&_METKA_NO"}, {14, "&_metka_no "}},
     true},
    {"RightPasswordAppends",
     JournalWith({Result("Иванов Иван")}),
     "секрет",
     {{18, "секрет"}},
     3,
     {},
     false},
    {"PasswordIsDecoded",
     JournalWith({Result("Иванов Иван")}),
     "se\"cret",
     {{18, "se*cret"}},
     3,
     {},
     false},
};

class ResultRows : public testing::TestWithParam<RowCase> {};

TEST_P(ResultRows, LandInTheExpectedRowWithTheExpectedTexts) {
    const RowCase& c = GetParam();
    const TemporaryFolder folder("ledgra-rows");
    const std::string journal = folder / "group.xls";
    if (c.journal) MakeJournal(journal, *c.journal, c.journalPassword);

    Arguments arguments(journal, Student);
    for (const auto& [position, text] : c.arguments) arguments.Set(position, text);
    const RecorderReport report = RunRecorder(arguments.list);

    EXPECT_TRUE(report.recorder.answered);
    EXPECT_EQ(report.recorder.code, 0);
    EXPECT_EQ(report.errors, "");
    EXPECT_EQ(Listing(folder.Path()), std::set<std::string>{"group.xls"})
        << "no temporary workbook or backup is left";

    const Sheet after = ReadJournal(journal);
    ASSERT_EQ(after.size(),
              static_cast<std::size_t>(std::max<int>(
                  c.expectedRow,
                  c.journal && !c.expectNewJournal ? static_cast<int>(c.journal->size()) : 0)));
    EXPECT_EQ(after[0], Row(Headers.begin(), Headers.end()));
    Row expected = ExpectedRow(Student);
    for (const auto& [column, text] : c.expectedCells) expected[column - 1] = text;
    EXPECT_EQ(after[c.expectedRow - 1], expected);
    if (c.journal && !c.expectNewJournal) {
        for (std::size_t r = 1; r < c.journal->size(); ++r) {
            if (static_cast<int>(r) + 1 == c.expectedRow) continue;
            EXPECT_EQ(after[r], Padded((*c.journal)[r])) << "row " << r + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recorder, ResultRows, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<RowCase>& tested) {
                             return std::string(tested.param.name);
                         });

// Argument 18 given as the no-value mark: the journal is protected without a password, so that
// any password lifts the protection.
TEST(ResultProtection, TheNoValueMarkAsPasswordProtectsWithoutOne) {
    const TemporaryFolder folder("ledgra-protection");
    const std::string journal = folder / "group.xls";

    const RecorderReport report =
        RunRecorder(Arguments(journal, Student).Set(18, NoValueMark).list);

    ASSERT_EQ(report.recorder.code, 0) << report.errors;
    workbook::Workbook book = workbook::Workbook::Open(journal);
    workbook::Worksheet& sheet = book.Sheet(1);
    EXPECT_TRUE(sheet.IsProtected());
    EXPECT_NO_THROW(sheet.Unprotect("any password at all"));
    EXPECT_FALSE(sheet.IsProtected());
}

}  // namespace
}  // namespace recorder_program
