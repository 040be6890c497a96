// Ledgra.exe on a computer where "Excel.Application" is registered: the test's Excel stand-in, a
// local server (another process, as Excel is), which handles files as Excel does. Open holds its
// file for reading and writing and refuses one another handle may write; SaveAs onto an existing
// name prompts; a prompt waits for ever in an invisible Excel. Every path of the run goes through
// it: a new journal, one appended to, one set aside (old layout, wrong password), ten recorders at
// once, and an Excel that hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "error_box_watcher.h"
#include "journal_files.h"
#include "recorder_host.h"
#include "temporary_folder.h"
#include "winapi/windows_api.h"

namespace recorder_program {
namespace {

using namespace std::chrono_literals;
using testing_support::TemporaryFolder;
using windows_programs::ErrorBoxWatcher;

const std::string Student = "Зайцев Олег";

// Sets an environment variable for every recorder (and so every stand-in) started while it lives.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        ::SetEnvironmentVariableW(name_, value.c_str());
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* name_;
};

// Points the stand-in of every recorder started from now on at a call log in `folder`.
class CallLog {
  public:
    explicit CallLog(const TemporaryFolder& folder)
        : path_(folder.Path() / "calls.log"), variable_(L"LEDGRA_STANDIN_LOG", path_.wstring()) {}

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

    // Lines that begin with `start` and end with `end`: a call whose argument is a path the
    // recorder chose.
    long CountCalls(const std::string& start, const std::string& end) const {
        const std::vector<std::string> lines = Lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(start) && line.ends_with(end);
        });
    }

    long CountStartingWith(const std::string& start) const { return CountCalls(start, ""); }

  private:
    std::filesystem::path path_;
    ScopedVariable variable_;
};

void ExpectRecorded(const RecorderReport& report) {
    EXPECT_TRUE(report.recorder.answered) << report.recorder.number;
    EXPECT_EQ(report.recorder.code, 0) << report.recorder.number << ": " << report.errors;
    EXPECT_EQ(report.recorder.exitStatus, 0) << report.recorder.number;
}

// Only the journal (and the test's own files) stay in the folder: no temporary workbook, no
// rollback copy, no file of Excel's.
void ExpectOnlyTheJournal(const TemporaryFolder& folder, const std::set<std::string>& also = {}) {
    for (const std::string& name : Listing(folder.Path())) {
        EXPECT_TRUE(name == "group.xls" || name == "calls.log" || also.contains(name))
            << name << " left behind";
    }
}

// A new journal is made by Excel and saved under a name where no file stood, ending in ".xls", in
// format 39; the next recorder hands Excel a copy it has closed, which Excel saves in place and
// closes without saving again. No prompt is ever raised. Each run ends by releasing its worksheet
// and then its application.
TEST(RecorderThroughExcel, MakesAJournalAndAppendsToIt) {
    const TemporaryFolder folder("ledgra-excel");
    const CallLog log(folder);
    const std::string journal = folder / "group.xls";

    ExpectRecorded(RunRecorder(Arguments(journal, Student).list));
    EXPECT_EQ(log.Count("Workbooks call Add()"), 1);
    EXPECT_EQ(log.CountCalls("Workbook call SaveAs(FileName:=BSTR&=\"" + (folder / "tempfrt"),
                             "group.xls.xls\", FileFormat:=I4=39)"),
              1);
    EXPECT_EQ(log.Count("Workbook call Close(BOOL=False)"), 1);
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Worksheet release", "Application release"}));

    ExpectRecorded(RunRecorder(Arguments(journal, "Петрова Анна").list));
    EXPECT_EQ(
        log.CountCalls("Workbooks call Open(BSTR&=\"" + (folder / "tempfrt"), "group.xls.xls\")"),
        1);
    EXPECT_EQ(log.Count("Workbook call Save()"), 1);
    EXPECT_EQ(log.Count("Workbook call Close(BOOL=False)"), 2);
    EXPECT_EQ(log.Count("Application create"), 2);
    EXPECT_EQ(log.CountStartingWith("Prompt "), 0);
    lines = log.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Worksheet release", "Application release"}));

    EXPECT_EQ(ReadJournal(journal),
              JournalWith({ExpectedRow(Student), ExpectedRow("Петрова Анна")}));
    ExpectOnlyTheJournal(folder);
}

// A journal named without ".xls" is still saved by Excel where the recorder reads it back.
TEST(RecorderThroughExcel, AJournalNamedWithoutTheExtensionIsRecorded) {
    const TemporaryFolder folder("ledgra-excel-noext");
    const CallLog log(folder);
    const std::string journal = folder / "group";

    ExpectRecorded(RunRecorder(Arguments(journal, Student).list));
    ExpectRecorded(RunRecorder(Arguments(journal, "Петрова Анна").list));

    EXPECT_EQ(ReadJournal(journal),
              JournalWith({ExpectedRow(Student), ExpectedRow("Петрова Анна")}));
    EXPECT_EQ(Listing(folder.Path()), (std::set<std::string>{"calls.log", "group"}));
}

struct SetAsideCase {
    const char* name;
    std::string header11;     // column 11 of the old journal's header
    std::string password;     // the old journal's
    std::string passwordArg;  // argument 18
};

void PrintTo(const SetAsideCase& c, std::ostream* out) { *out << c.name; }

class SetAsideThroughExcel : public testing::TestWithParam<SetAsideCase> {};

// Excel opens the copy, cannot take the row (old layout, or a password it cannot unprotect
// with), closes it without saving; the copy becomes the backup, byte for byte, and a new journal
// made by Excel takes its place.
TEST_P(SetAsideThroughExcel, KeepsTheOldJournalAndBeginsANewOne) {
    const SetAsideCase& c = GetParam();
    const TemporaryFolder folder("ledgra-excel-aside");
    const CallLog log(folder);
    const std::string journal = folder / "group.xls";
    Sheet old = JournalWith({ExpectedRow("Иванов Иван")});
    if (!c.header11.empty()) old[0][10] = c.header11;
    MakeJournal(journal, old, c.password);
    const std::string before = FileBytes(journal);

    ExpectRecorded(RunRecorder(Arguments(journal, Student).Set(18, c.passwordArg).list));

    EXPECT_EQ(log.Count("Application create"), 2);
    EXPECT_EQ(log.CountStartingWith("Prompt "), 0);
    std::vector<std::string> backups;
    for (const std::string& name : Listing(folder.Path())) {
        if (name.starts_with("groupOld")) backups.push_back(name);
    }
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(FileBytes(folder / backups[0]) == before) << "the backup differs";
    EXPECT_EQ(ReadJournal(journal), JournalWith({ExpectedRow(Student)}));
    ExpectOnlyTheJournal(folder, {backups[0]});
}

INSTANTIATE_TEST_SUITE_P(Recorder, SetAsideThroughExcel,
                         testing::Values(SetAsideCase{"OldLayout", OldLayoutHeader11, "",
                                                      NoValueMark},
                                         SetAsideCase{"WrongPassword", "", "secret", "wrong"}),
                         [](const testing::TestParamInfo<SetAsideCase>& tested) {
                             return std::string(tested.param.name);
                         });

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
    EXPECT_EQ(log.CountStartingWith("Prompt "), 0);
    const Sheet after = ReadJournal(journal);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(Recorders + 1));
    std::vector<std::string> students;
    for (std::size_t row = 1; row < after.size(); ++row) students.push_back(after[row].at(2));
    std::sort(students.begin(), students.end());
    EXPECT_EQ(std::unique(students.begin(), students.end()), students.end());
    ExpectOnlyTheJournal(folder);
}

// ---- an Excel that hangs ----

// The host's recorders give up after 190 ticks of 300 ms (57 s) from their first tick; a
// recorder that gives up answers -1 then, a little after 57 s from its start.
constexpr auto HostLimit = 57s + 3s;

// Makes the first save of the stand-ins started while it lives raise a prompt that blocks, as an
// invisible Excel's does: that recorder's Excel never answers.
class OneHungExcel {
  public:
    explicit OneHungExcel(const TemporaryFolder& folder)
        : mode_(L"LEDGRA_STANDIN_PROMPTS", L"block"),
          seconds_(L"LEDGRA_STANDIN_BLOCK_SECONDS", L"75"),
          on_(L"LEDGRA_STANDIN_PROMPT_ON", L"Save"),
          once_(L"LEDGRA_STANDIN_PROMPT_ONCE", (folder.Path() / "prompted").wstring()) {}

  private:
    ScopedVariable mode_, seconds_, on_, once_;
};

// The run whose Excel hangs is given up by its watchdog: the host hears -1 within its limit, the
// error box says why, and the journal is byte for byte as before; the next recorder records.
TEST(RecorderThroughHungExcel, IsGivenUpAndTheJournalStaysAsItWas) {
    const TemporaryFolder folder("ledgra-excel-hung");
    const CallLog log(folder);
    const std::string journal = folder / "group.xls";
    MakeJournal(journal, JournalWith({ExpectedRow("Иванов Иван")}));
    const std::string before = FileBytes(journal);

    RecorderReport hung;
    std::vector<std::string> boxes;
    {
        const OneHungExcel hangs(folder);
        ErrorBoxWatcher watcher;
        hung = RunRecorder(Arguments(journal, Student).list);
        boxes = watcher.StopAndTakeTexts();
    }

    EXPECT_TRUE(hung.recorder.answered);
    EXPECT_EQ(hung.recorder.code, -1);
    EXPECT_LT(hung.recorder.answerTime, HostLimit);
    EXPECT_TRUE(hung.recorder.ended);
    EXPECT_EQ(hung.recorder.exitStatus, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with("Could not record in \"" + journal + "\": Excel did not"))
        << boxes[0];
    EXPECT_EQ(log.CountStartingWith("Prompt Compatibility Checker blocks"), 1);
    EXPECT_TRUE(FileBytes(journal) == before) << "the journal changed";

    ExpectRecorded(RunRecorder(Arguments(journal, "Петрова Анна").list));
    EXPECT_EQ(ReadJournal(journal),
              JournalWith({ExpectedRow("Иванов Иван"), ExpectedRow("Петрова Анна")}));
}

// Three recorders started with the one whose Excel hangs each record or answer -1 within the
// host's limit; every row answered 0 is in the journal once, beside the rows it had.
TEST(RecorderThroughHungExcel, TheRecordersBehindItAnswerInTime) {
    const TemporaryFolder folder("ledgra-excel-hung-crowd");
    const CallLog log(folder);
    const std::string journal = folder / "group.xls";
    MakeJournal(journal, JournalWith({ExpectedRow("Иванов Иван")}));
    std::vector<std::vector<std::string>> lists;
    for (int i = 0; i < 4; ++i) {
        lists.push_back(Arguments(journal, "Студент " + std::to_string(i + 1)).list);
    }

    RunReport run;
    {
        const OneHungExcel hangs(folder);
        ErrorBoxWatcher watcher;
        run = RunRecorders(lists);
    }

    int failed = 0;
    std::vector<std::string> recorded;
    for (const RecorderReport& report : run.recorders) {
        const std::string& student = lists.at(report.recorder.number - 1).at(5);
        EXPECT_TRUE(report.recorder.answered) << student;
        EXPECT_LT(report.recorder.answerTime, HostLimit) << student;
        if (report.recorder.code == 0) {
            recorded.push_back(student);
        } else {
            ++failed;
        }
    }
    EXPECT_GE(failed, 1) << "the hung one";
    EXPECT_EQ(log.CountStartingWith("Prompt Compatibility Checker blocks"), 1);
    const Sheet after = ReadJournal(journal);
    ASSERT_EQ(after.size(), 2 + recorded.size());
    EXPECT_EQ(after[1], ExpectedRow("Иванов Иван"));
    std::vector<std::string> students;
    for (std::size_t row = 2; row < after.size(); ++row) students.push_back(after[row].at(2));
    std::sort(students.begin(), students.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(students, recorded);
}

}  // namespace
}  // namespace recorder_program
