// Ledgra.exe on a computer where "Excel.Application" is registered: the test's Excel stand-in, a
// local server (another process, as Excel is), which handles files as Excel does. Open holds its
// file for reading and writing and refuses one another handle may write; SaveAs onto an existing
// name prompts; a prompt waits for ever in an invisible Excel. Every path of the run goes through
// it: a new journal, one appended to, a year's journal, one set aside (old layout, wrong
// password), ten recorders at once, and an Excel that cannot finish (a File Block policy,
// Protected View, a call or a prompt that blocks), whose row the engine records.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "error_box_watcher.h"
#include "journal_files.h"
#include "recorder_host.h"
#include "temporary_folder.h"
#include "winapi/windows_api.h"

namespace recorder_program {
namespace {

using namespace std::chrono_literals;
using testing_support::ReadTextFile;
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
    const std::string before = ReadTextFile(journal);

    ExpectRecorded(RunRecorder(Arguments(journal, Student).Set(18, c.passwordArg).list));

    EXPECT_EQ(log.Count("Application create"), 2);
    EXPECT_EQ(log.CountStartingWith("Prompt "), 0);
    std::vector<std::string> backups;
    for (const std::string& name : Listing(folder.Path())) {
        if (name.starts_with("groupOld")) backups.push_back(name);
    }
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(ReadTextFile(folder / backups[0]) == before) << "the backup differs";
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

// Each recorder's Excel may take a while to start when ten start at once: under Wine on two cores
// some took longer than the recorder waits for Excel's start (ExcelStartDeadline), and those
// record with the engine, as they must. Every run that Excel began, it finished: each journal
// Excel opened or made, it saved, with no prompt and no failure that handed the run on.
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
    const long begun =
        log.Count("Workbooks call Add()") + log.CountStartingWith("Workbooks call Open(");
    const long saved =
        log.Count("Workbook call Save()") + log.CountStartingWith("Workbook call SaveAs(");
    EXPECT_GE(begun, 1) << "no recorder went through Excel";
    EXPECT_LE(log.Count("Application create"), Recorders);
    EXPECT_EQ(saved, begun);
    EXPECT_EQ(log.CountStartingWith("Prompt "), 0);
    EXPECT_EQ(log.CountStartingWith("Save failed"), 0);
    EXPECT_EQ(log.CountStartingWith("Refused "), 0);
    const Sheet after = ReadJournal(journal);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(Recorders + 1));
    std::vector<std::string> students;
    for (std::size_t row = 1; row < after.size(); ++row) students.push_back(after[row].at(2));
    std::sort(students.begin(), students.end());
    EXPECT_EQ(std::unique(students.begin(), students.end()), students.end());
    ExpectOnlyTheJournal(folder);
}

// A year's journal goes through Excel like a short one: Excel reads column 3 only to confirm the
// row the journal's bytes propose, not once per row.
TEST(RecorderThroughExcel, AYearsJournalIsRecordedWithTwoReadsOfColumn3) {
    constexpr int Rows = 10'000;
    const TemporaryFolder folder("ledgra-excel-year");
    const CallLog log(folder);
    const std::string journal = folder / "group.xls";
    std::vector<Row> results;
    for (int i = 0; i < Rows; ++i) results.push_back(ExpectedRow("Студент " + std::to_string(i)));
    Sheet sheet = JournalWith(results);
    MakeJournal(journal, sheet);

    ExpectRecorded(RunRecorder(Arguments(journal, Student).list));

    // Column 3 of the new row: its read, then the three look-ups of its font; above it one read.
    const std::string newRow = std::to_string(Rows + 2);
    EXPECT_EQ(log.CountCalls("Worksheet get Cells(", ", I4&=3)"), 1 + 1 + 3);
    EXPECT_EQ(log.Count("Worksheet get Cells(I4&=" + std::to_string(Rows + 1) + ", I4&=3)"), 1);
    EXPECT_EQ(log.Count("Worksheet get Cells(I4&=" + newRow + ", I4&=3)"), 1 + 3);
    EXPECT_EQ(log.Count("Workbook call Save()"), 1);
    sheet.push_back(ExpectedRow(Student));
    EXPECT_EQ(ReadJournal(journal), sheet);
    ExpectOnlyTheJournal(folder);
}

// ---- an Excel that cannot finish: the engine records instead ----

// The host's recorders give up after 190 ticks of 300 ms (57 s) from their first tick; a
// recorder that gives up answers -1 then, a little after 57 s from its start.
constexpr auto HostLimit = 57s + 3s;

// What makes the stand-ins started while it lives fail or hang as an Excel can.
struct TroubleCase {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> environment;
    bool existingJournal;
    std::string logged;  // the start of the stand-in's log line that shows the trouble
    bool hangs;          // Excel never answers: its temporary workbook may stay behind it
};

void PrintTo(const TroubleCase& c, std::ostream* out) { *out << c.name; }

class ExcelThatCannotFinish : public testing::TestWithParam<TroubleCase> {};

// The engine records the row from the journal's bytes, the host hears 0 well within its limit,
// no error box asks anybody anything, and the next recorder appends to that journal as usual.
TEST_P(ExcelThatCannotFinish, CostsNoRow) {
    const TroubleCase& c = GetParam();
    const TemporaryFolder folder("ledgra-excel-trouble");
    const CallLog log(folder);
    const std::string journal = folder / "group.xls";
    std::vector<Row> rows;
    if (c.existingJournal) {
        rows.push_back(ExpectedRow("Иванов Иван"));
        MakeJournal(journal, JournalWith(rows));
    }

    RecorderReport report;
    std::vector<std::string> boxes;
    {
        std::vector<std::unique_ptr<ScopedVariable>> variables;
        for (const auto& [name, value] : c.environment) {
            variables.push_back(std::make_unique<ScopedVariable>(name.c_str(), value));
        }
        const ScopedVariable once(L"LEDGRA_STANDIN_PROMPT_ONCE",
                                  (folder.Path() / "prompted").wstring());
        ErrorBoxWatcher watcher;
        report = RunRecorder(Arguments(journal, Student).list);
        boxes = watcher.StopAndTakeTexts();
    }

    ExpectRecorded(report);
    EXPECT_LT(report.recorder.answerTime, HostLimit);
    EXPECT_TRUE(report.recorder.ended);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    EXPECT_GE(log.CountStartingWith(c.logged), 1) << "the stand-in did not fail as planned";
    rows.push_back(ExpectedRow(Student));
    EXPECT_EQ(ReadJournal(journal), JournalWith(rows));
    EXPECT_FALSE(Listing(folder.Path()).contains(".group.xls.rbk"));

    // The temporary workbook that Excel held when the engine took over is the next run's to
    // remove, unless the hung Excel holds it still.
    ExpectRecorded(RunRecorder(Arguments(journal, "Петрова Анна").list));
    rows.push_back(ExpectedRow("Петрова Анна"));
    EXPECT_EQ(ReadJournal(journal), JournalWith(rows));
    if (!c.hangs) ExpectOnlyTheJournal(folder, {"prompted"});
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, ExcelThatCannotFinish,
    testing::Values(
        // An administrator's File Block policy forbids saving Excel 95 workbooks.
        TroubleCase{"FileBlockedNewJournal",
                    {{L"LEDGRA_STANDIN_FILE_BLOCK", L"XL95Workbooks"}},
                    false,
                    "Refused SaveAs",
                    false},
        TroubleCase{"FileBlockedExistingJournal",
                    {{L"LEDGRA_STANDIN_FILE_BLOCK", L"XL95Workbooks"}},
                    true,
                    "Refused Save",
                    false},
        // A share outside the intranet zone: the opened workbook is no member of Workbooks.
        TroubleCase{"ProtectedView",
                    {{L"LEDGRA_STANDIN_PROTECTED_VIEW", L"1"}},
                    true,
                    "Protected View",
                    false},
        // A call that never returns, as one waiting for an answer nobody sees.
        TroubleCase{
            "BlockedCellCall",
            {{L"LEDGRA_STANDIN_BLOCK_ON", L"Cells"}, {L"LEDGRA_STANDIN_BLOCK_SECONDS", L"75"}},
            true,
            "Blocked Cells",
            true},
        // An Excel that waits at its start for a sign-in or activation window nobody sees.
        TroubleCase{"StartBlocks",
                    {{L"LEDGRA_STANDIN_BLOCK_ON", L"Application"},
                     {L"LEDGRA_STANDIN_BLOCK_SECONDS", L"75"}},
                    true,
                    "Blocked Application",
                    true},
        TroubleCase{"PromptBlocksTheSave",
                    {{L"LEDGRA_STANDIN_PROMPTS", L"block"},
                     {L"LEDGRA_STANDIN_BLOCK_SECONDS", L"75"},
                     {L"LEDGRA_STANDIN_PROMPT_ON", L"Save"}},
                    true,
                    "Prompt Compatibility Checker blocks",
                    true}),
    [](const testing::TestParamInfo<TroubleCase>& tested) {
        return std::string(tested.param.name);
    });

// Four recorders started with the one whose Excel hangs all record within the host's limit: the
// hung one through the engine, the others through Excel once the journal is free again.
TEST(RecorderThroughHungExcel, EveryRecorderOfTheCrowdRecords) {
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
        const ScopedVariable mode(L"LEDGRA_STANDIN_PROMPTS", L"block");
        const ScopedVariable seconds(L"LEDGRA_STANDIN_BLOCK_SECONDS", L"75");
        const ScopedVariable on(L"LEDGRA_STANDIN_PROMPT_ON", L"Save");
        const ScopedVariable once(L"LEDGRA_STANDIN_PROMPT_ONCE",
                                  (folder.Path() / "prompted").wstring());
        ErrorBoxWatcher watcher;
        run = RunRecorders(lists);
        EXPECT_EQ(watcher.StopAndTakeTexts(), std::vector<std::string>{});
    }

    std::vector<std::string> recorded;
    for (const RecorderReport& report : run.recorders) {
        const std::string& student = lists.at(report.recorder.number - 1).at(5);
        ExpectRecorded(report);
        EXPECT_LT(report.recorder.answerTime, HostLimit) << student;
        recorded.push_back(student);
    }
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
