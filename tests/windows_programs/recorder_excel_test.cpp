// Ledgra.exe on a computer where "Excel.Application" is registered (the test's Excel stand-in, an
// in-process server): the program drives it through automation, from joining the object model
// before its form exists to releasing the worksheet and then the application at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal_files.h"
#include "platform/win32/windows_api.h"
#include "recorder_host.h"
#include "temporary_folder.h"

namespace recorder_program {
namespace {

using testing_support::TemporaryFolder;

const std::string Student = "Зайцев Олег";

// Points the stand-in of every recorder started from now on at a call log in `folder`.
class CallLog {
  public:
    explicit CallLog(const TemporaryFolder& folder) : path_(folder.Path() / "calls.log") {
        ::SetEnvironmentVariableW(L"LEDGRA_STANDIN_LOG", path_.wstring().c_str());
    }
    ~CallLog() { ::SetEnvironmentVariableW(L"LEDGRA_STANDIN_LOG", nullptr); }
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    std::vector<std::string> Lines() const {
        std::ifstream in(path_, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    long Count(const std::string& line) const {
        const std::vector<std::string> lines = Lines();
        return std::count(lines.begin(), lines.end(), line);
    }

  private:
    std::filesystem::path path_;
};

void ExpectRecorded(const RecorderReport& report) {
    EXPECT_TRUE(report.recorder.answered) << report.recorder.number;
    EXPECT_EQ(report.recorder.code, 0) << report.recorder.number << ": " << report.errors;
    EXPECT_EQ(report.recorder.exitStatus, 0) << report.recorder.number;
}

// A new journal is made by Excel and saved under the temporary workbook's name in format 39; the
// next recorder opens it, saves it in place and closes it. Each run ends by releasing its
// worksheet and then its application.
TEST(RecorderThroughExcel, MakesAJournalAndAppendsToIt) {
    const TemporaryFolder folder("ledgra-excel");
    const CallLog log(folder);
    const std::string journal = folder / "group.xls";

    ExpectRecorded(RunRecorder(Arguments(journal, Student).list));
    EXPECT_EQ(log.Count("Workbooks call Add()"), 1);
    EXPECT_EQ(log.Count("Workbook call SaveAs(FileName:=BSTR&, FileFormat:=I4)"), 1);
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Worksheet release", "Application release"}));

    ExpectRecorded(RunRecorder(Arguments(journal, "Петрова Анна").list));
    EXPECT_EQ(log.Count("Workbooks call Open(BSTR&)"), 1);
    EXPECT_EQ(log.Count("Workbook call Save()"), 1);
    EXPECT_EQ(log.Count("Application create"), 2);
    lines = log.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Worksheet release", "Application release"}));

    EXPECT_EQ(ReadJournal(journal),
              JournalWith({ExpectedRow(Student), ExpectedRow("Петрова Анна")}));
}

TEST(RecorderThroughExcel, TenAtOnceAllRecordThroughExcel) {
    constexpr int Recorders = 10;
    const TemporaryFolder folder("ledgra-excel-crowd");
    const CallLog log(folder);
    const std::string journal = folder / "group.xls";
    std::vector<std::vector<std::string>> lists;
    for (int i = 0; i < Recorders; ++i) {
        lists.push_back(Arguments(journal, "Студент " + std::to_string(i + 1)).list);
    }

    const RunReport run = RunRecorders(lists);

    for (const RecorderReport& report : run.recorders) ExpectRecorded(report);
    EXPECT_EQ(log.Count("Application create"), Recorders);
    const Sheet after = ReadJournal(journal);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(Recorders + 1));
    std::vector<std::string> students;
    for (std::size_t row = 1; row < after.size(); ++row) students.push_back(after[row].at(2));
    std::sort(students.begin(), students.end());
    EXPECT_EQ(std::unique(students.begin(), students.end()), students.end());
}

}  // namespace
}  // namespace recorder_program
