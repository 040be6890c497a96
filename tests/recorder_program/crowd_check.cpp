#include "crowd_check.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "journal_files.h"
#include "recorder_host.h"

namespace recorder_program {

void ExpectACrowdToRecordEachRowOnce(const std::filesystem::path& folder, int recorders) {
    const std::string journal = (folder / "group.xls").string();
    std::vector<std::vector<std::string>> lists;
    for (int i = 0; i < recorders; ++i) {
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
    EXPECT_EQ(Listing(folder), std::set<std::string>{"group.xls"});

    const Sheet after = ReadJournal(journal);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(recorders + 1));
    EXPECT_EQ(after[0], Row(Headers.begin(), Headers.end()));
    std::map<std::string, int> rowsOf;
    for (std::size_t r = 1; r < after.size(); ++r) {
        ++rowsOf[after[r][2]];
        EXPECT_EQ(after[r], ExpectedRow(after[r][2])) << "row " << r + 1;
    }
    for (int i = 0; i < recorders; ++i) {
        EXPECT_EQ(rowsOf["Студент " + std::to_string(i + 1)], 1) << "student " << i + 1;
    }
}

}  // namespace recorder_program
