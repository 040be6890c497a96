// Many recorders started at the same moment on one journal take turns: every one records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "journal_files.h"
#include "recorder_host.h"
#include "temporary_folder.h"

namespace recorder_program {

using testing_support::TemporaryFolder;
namespace {

TEST(ManyRecorders, ThirtyAtOnceAllRecordEachRowExactlyOnce) {
    constexpr int Recorders = 30;
    const TemporaryFolder folder("ledgra-stress");
    const std::string journal = folder / "group.xls";
    std::vector<std::vector<std::string>> lists;
    for (int i = 0; i < Recorders; ++i) {
        lists.push_back(Arguments(journal, "Студент " + std::to_string(i + 1)).list);
    }

    const RunReport run = RunRecorders(lists);

    for (const RecorderReport& report : run.recorders) {
        EXPECT_TRUE(report.recorder.answered) << report.recorder.number;
        EXPECT_EQ(report.recorder.code, 0) << report.recorder.number;
        EXPECT_EQ(report.recorder.messages, 1) << report.recorder.number;
        EXPECT_EQ(report.errors, "") << report.recorder.number;
    }
    EXPECT_EQ(run.strayMessages, 0);
    EXPECT_EQ(Listing(folder.Path()), std::set<std::string>{"group.xls"});

    const Sheet after = ReadJournal(journal);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(Recorders + 1));
    EXPECT_EQ(after[0], Row(Headers.begin(), Headers.end()));
    std::map<std::string, int> rowsOf;
    for (std::size_t r = 1; r < after.size(); ++r) {
        ++rowsOf[after[r][2]];
        EXPECT_EQ(after[r], ExpectedRow(after[r][2])) << "row " << r + 1;
    }
    for (int i = 0; i < Recorders; ++i) {
        EXPECT_EQ(rowsOf["Студент " + std::to_string(i + 1)], 1) << "student " << i + 1;
    }
}

}  // namespace
}  // namespace recorder_program
