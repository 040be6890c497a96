// Excel where it works, the engine where it does not: a run starts with Excel unless Excel is not
// installed, and when any Excel operation fails, or hangs until the watchdog fires, the embedded
// engine edits the journal anew from the work buffer and records the row without a word. Only a
// journal the engine refuses too fails the run, with both causes told.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "recorder/exceling/engine_excel.h"
#include "recorder/journal_layout.h"
#include "recorder/journal_paths.h"
#include "recorder/recorder_run.h"
#include "recorder_arguments.h"
#include "scripted_excel.h"
#include "temporary_folder.h"
#include "workbook/workbook.h"

namespace recorder {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedExcel;
using testing_support::ReadTextFile;
using testing_support::WriteTextFile;

// Hooks that keep what the run tells and shows, and hold the update run's watchdog for the test
// to fire, as the watchdog's thread would while the main thread is stuck inside Excel.
class WatchedHooks final : public RunHooks {
  public:
    std::vector<std::int32_t> notified;
    std::vector<std::string> errors;
    bool quit = false;
    bool endedNow = false;
    std::function<void()> watchdog;
    int callsBegun = 0, callsReturned = 0;
    std::vector<std::chrono::milliseconds> callLimits;

    void SettleWait(std::chrono::milliseconds) override {}
    void StopTimer() override {}
    void DelayNextTick(std::chrono::milliseconds) override {}
    void NotifyHost(std::int32_t code) override { notified.push_back(code); }
    void ShowError(const std::exception& error) override { errors.push_back(error.what()); }
    void Quit() override { quit = true; }
    void WatchUpdateRun(std::chrono::milliseconds, std::function<void()> expired) override {
        watchdog = std::move(expired);
    }
    void StopWatchingUpdateRun() override { watchdog = nullptr; }
    void ExcelCallBegins(std::chrono::milliseconds limit) override {
        ++callsBegun;
        callLimits.push_back(limit);
    }
    void ExcelCallReturned() override { ++callsReturned; }
    void EndProgramNow() override { endedNow = true; }
};

// One recorder whose Excel is scripted, with the engine to take over.
struct Recorder {
    Recorder(const std::string& path, const std::string& student, const std::string& password)
        : args(common::ArgumentList("Ledgra", RecorderArgs(path, student, password))),
          work(1 << 20),
          save(1 << 20),
          run(args, {&excel, engine.get()}, hooks, {work, save}, 0x11111111, 7) {}

    void TickUntilDone() {
        for (int i = 0; i < TickLimit && !hooks.quit && !hooks.endedNow; ++i) run.ClaimTick();
    }

    JournalArguments args;
    ScriptedExcel excel;
    std::unique_ptr<exceling::EngineExcel> engine = exceling::CreateEngineExcel();
    WatchedHooks hooks;
    std::vector<std::byte> work, save;
    RecorderRun run;
};

enum class Journal { None, CurrentLayout, OldLayout, WrongPassword };

// A journal of the given kind with `students` from row 2 on, saved by the engine in format 39.
void MakeJournal(const std::string& path, Journal kind, const std::vector<std::string>& students) {
    workbook::Workbook book = workbook::Workbook::New();
    workbook::Worksheet& sheet = book.Sheet(1);
    for (int column = 1; column <= JournalColumns; ++column) {
        sheet.SetCellText(1, column, JournalHeaders[column - 1]);
    }
    if (kind == Journal::OldLayout) sheet.SetCellText(1, LayoutMarkerColumn, "Spent");
    for (std::size_t i = 0; i < students.size(); ++i) {
        sheet.SetCellText(static_cast<int>(i) + 2, StudentColumn, students[i]);
    }
    sheet.Protect(kind == Journal::WrongPassword ? "secret" : "");
    book.SaveAs(path);
}

std::vector<std::string> Students(const std::string& path) {
    const workbook::Workbook book = workbook::Workbook::Open(path);
    const workbook::Worksheet& sheet = book.Sheet(1);
    std::vector<std::string> students;
    for (int row = 2; !sheet.CellText(row, StudentColumn).empty(); ++row) {
        students.push_back(sheet.CellText(row, StudentColumn));
    }
    return students;
}

class EngineTakeover : public ::testing::Test {
  protected:
    void SetUp() override { journal_ = (folder_ / "journal.xls").string(); }

    // The files beside the journal, backups apart.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (entry.path() != journal_ && !name.starts_with("journalOld")) names.push_back(name);
        }
        return names;
    }

    std::vector<std::string> Backups() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("journalOld")) names.push_back(name);
        }
        return names;
    }

    const testing_support::TemporaryFolder temporary_{"engine-takeover"};
    const fs::path folder_ = temporary_.Path();
    std::string journal_;
};

// How the scripted Excel operation goes wrong.
enum class Fault {
    Throws,          // Excel raises an error (File Block, Protected View, a busy Excel given up)
    Hangs,           // the call never returns: the watchdog fires while it waits
    HangsThenFails,  // the watchdog fires, then the call fails after all
};

struct FailureCase {
    const char* name;
    Journal journal;
    std::string failing;  // the Excel operation that fails
    Fault fault;
    bool backup;  // an old journal is kept beside the new one
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ExcelFailure : public EngineTakeover, public ::testing::WithParamInterface<FailureCase> {};

// The row is recorded, exactly once, the host hears 0, nothing is shown, and nothing is left
// beside the journal but the backup of a journal that had to be set aside (one, never two).
TEST_P(ExcelFailure, TheEngineRecordsTheRowInstead) {
    const FailureCase& c = GetParam();
    const std::vector<std::string> before{"Anna", "Carl"};
    if (c.journal != Journal::None) MakeJournal(journal_, c.journal, before);
    const std::string old = c.journal == Journal::None ? std::string() : ReadTextFile(journal_);
    Recorder a(journal_, "Boris", c.journal == Journal::WrongPassword ? "guess" : "&_metka_no");
    bool faulted = false;
    a.excel.before[c.failing] = [&] {
        if (std::exchange(faulted, true)) return;  // once
        if (c.fault != Fault::Throws) {
            ASSERT_TRUE(a.hooks.watchdog) << "Excel is called while nothing watches the run";
            a.hooks.watchdog();
            if (c.fault == Fault::Hangs) return;
        }
        throw platform::AutomationError("Excel cannot do " + c.failing);
    };
    a.run.StartExcelAhead();
    a.TickUntilDone();

    ASSERT_TRUE(faulted) << c.failing << " was never called";
    EXPECT_EQ(a.hooks.notified, std::vector<std::int32_t>{0});
    EXPECT_EQ(a.hooks.errors, std::vector<std::string>{});
    EXPECT_TRUE(a.run.EngineTookOver());
    EXPECT_EQ(a.hooks.endedNow, c.fault != Fault::Throws);
    EXPECT_FALSE(a.run.Holding());
    const bool appended = c.journal == Journal::CurrentLayout;
    std::vector<std::string> expected = appended ? before : std::vector<std::string>{};
    expected.push_back("Boris");
    EXPECT_EQ(Students(journal_), expected);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    const std::vector<std::string> backups = Backups();
    ASSERT_EQ(backups.size(), c.backup ? 1u : 0u);
    if (c.backup) {
        EXPECT_EQ(ReadTextFile(folder_ / backups[0]), old);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcelFailure,
    ::testing::Values(
        // An administrator's File Block policy refuses to save format 39.
        FailureCase{"NewJournalSaveAsRefused", Journal::None, "SaveWorkbookAs", Fault::Throws,
                    false},
        FailureCase{"ExistingJournalSaveRefused", Journal::CurrentLayout, "SaveWorkbook",
                    Fault::Throws, false},
        // Protected View: the opened workbook is no member of Workbooks.
        FailureCase{"OpenedWorkbookNotInWorkbooks", Journal::CurrentLayout, "SelectSheet",
                    Fault::Throws, false},
        FailureCase{"OpenFails", Journal::CurrentLayout, "OpenWorkbook", Fault::Throws, false},
        FailureCase{"ExcelCannotStart", Journal::None, "NewWorkbook", Fault::Throws, false},
        FailureCase{"CellReadFails", Journal::CurrentLayout, "GetCell", Fault::Throws, false},
        FailureCase{"FontFailsAfterAnOldJournalWasSetAside", Journal::OldLayout, "CellFont",
                    Fault::Throws, true},
        FailureCase{"SaveAsRefusedAfterALockedJournalWasSetAside", Journal::WrongPassword,
                    "SaveWorkbookAs", Fault::Throws, true},
        FailureCase{"HungOpen", Journal::CurrentLayout, "OpenWorkbook", Fault::Hangs, false},
        FailureCase{"HungSaveAsFailsLater", Journal::None, "SaveWorkbookAs", Fault::HangsThenFails,
                    false},
        FailureCase{"HungSaveFailsLater", Journal::CurrentLayout, "SaveWorkbook",
                    Fault::HangsThenFails, false},
        FailureCase{"HungAfterAnOldJournalWasSetAside", Journal::OldLayout, "AutoFitColumn",
                    Fault::Hangs, true},
        // A hung unprotect that fails at last is no wrong password: the journal is not set aside.
        FailureCase{"HungUnprotectFailsLater", Journal::CurrentLayout, "UnprotectSheet",
                    Fault::HangsThenFails, false}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
        return std::string(param.param.name);
    });

// How Excel is kept out of a run: it fails where the test says, with that text.
struct ExcelOut {
    const char* name;
    std::string failing;  // the Excel operation
    std::function<void()> fail;
    std::string told;  // what the run tells of Excel's failure, if anything
};

void PrintTo(const ExcelOut& c, std::ostream* out) { *out << c.name; }

const ExcelOut OpenRefused{
    "OpenRefused", "OpenWorkbook",
    [] { throw platform::AutomationError("Excel cannot open the file 'journal.xls'"); },
    "Excel cannot open the file 'journal.xls'"};
// An Excel that waits at its start for an answer nobody gives is not waited for again.
const ExcelOut StartTimedOut{
    "StartTimedOut", "StartApplication",
    [] { throw platform::AutomationStartTimedOut("Excel.Application did not start in time"); },
    "Excel.Application did not start in time"};

class EngineRefusesToo : public EngineTakeover, public ::testing::WithParamInterface<ExcelOut> {};

// The engine cannot read what Excel could not open either: the run fails as a whole, the journal
// as it was, and the one error tells Excel's cause and then the engine's.
TEST_P(EngineRefusesToo, TheRunFailsWithBothCauses) {
    const ExcelOut& c = GetParam();
    const std::string damaged = std::string("\xD0\xCF\x11\xE0", 4) + " not a workbook";
    WriteTextFile(journal_, damaged);
    Recorder a(journal_, "Boris", "&_metka_no");
    a.excel.before[c.failing] = c.fail;
    a.run.StartExcelAhead();
    a.TickUntilDone();
    EXPECT_EQ(a.hooks.notified, std::vector<std::int32_t>{-1});
    ASSERT_EQ(a.hooks.errors.size(), 1u);
    const std::string& error = a.hooks.errors[0];
    EXPECT_TRUE(error.starts_with("Could not record in \"" + journal_ + "\": " + c.told +
                                  "; the embedded engine could not record either: "))
        << error;
    EXPECT_NE(error.find("not an Excel workbook or is damaged"), std::string::npos) << error;
    EXPECT_EQ(ReadTextFile(journal_), damaged);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineRefusesToo, ::testing::Values(OpenRefused, StartTimedOut),
                         [](const ::testing::TestParamInfo<ExcelOut>& param) {
                             return std::string(param.param.name);
                         });

class ExcelNotStarted : public EngineTakeover, public ::testing::WithParamInterface<ExcelOut> {};

// Where Excel is not installed, or did not start in the time allowed, the engine edits from the
// start: Excel is asked nothing else, and nothing is shown. Only an installed Excel that failed
// counts as one the engine took over from.
TEST_P(ExcelNotStarted, TheEngineEditsFromTheStart) {
    const ExcelOut& c = GetParam();
    MakeJournal(journal_, Journal::CurrentLayout, {"Anna"});
    Recorder a(journal_, "Boris", "&_metka_no");
    a.excel.before[c.failing] = c.fail;
    a.run.StartExcelAhead();
    a.TickUntilDone();
    EXPECT_EQ(a.hooks.notified, std::vector<std::int32_t>{0});
    EXPECT_EQ(a.hooks.errors, std::vector<std::string>{});
    EXPECT_EQ(a.excel.calls, std::vector<std::string>{"StartApplication"});
    EXPECT_EQ(a.run.EngineTookOver(), !c.told.empty());
    EXPECT_EQ(Students(journal_), (std::vector<std::string>{"Anna", "Boris"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcelNotStarted,
    ::testing::Values(
        ExcelOut{"NotInstalled", "StartApplication",
                 [] { throw platform::AutomationClassNotRegistered("Invalid class string"); }, ""},
        StartTimedOut),
    [](const ::testing::TestParamInfo<ExcelOut>& param) { return std::string(param.param.name); });

// Excel that works records by itself, every operation watched with the per-call deadline; it
// reads column 3 only to confirm the row the journal's bytes propose, and a fresh journal not at
// all.
TEST_F(EngineTakeover, AWorkingExcelRecordsWithEveryCallWatched) {
    std::vector<std::string> students;
    for (int i = 0; i < 300; ++i) students.push_back("Student " + std::to_string(i));
    MakeJournal(journal_, Journal::CurrentLayout, students);
    Recorder a(journal_, "Boris", "&_metka_no");
    a.run.StartExcelAhead();
    a.TickUntilDone();
    EXPECT_EQ(a.hooks.notified, std::vector<std::int32_t>{0});
    EXPECT_FALSE(a.run.EngineTookOver());
    students.push_back("Boris");
    EXPECT_EQ(Students(journal_), students);
    EXPECT_EQ(a.excel.Count("GetCell"),
              3);  // the layout marker, then the proposed row and the one above
    EXPECT_EQ(a.hooks.callsBegun, static_cast<int>(a.excel.calls.size()) - 1);  // all but the start
    EXPECT_EQ(a.hooks.callsReturned, a.hooks.callsBegun);
    EXPECT_TRUE(std::all_of(a.hooks.callLimits.begin(), a.hooks.callLimits.end(),
                            [](auto limit) { return limit == ExcelCallDeadline; }));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    fs::remove(journal_);
    Recorder b(journal_, "Clara", "&_metka_no");
    b.run.StartExcelAhead();
    b.TickUntilDone();
    EXPECT_EQ(b.hooks.notified, std::vector<std::int32_t>{0});
    EXPECT_EQ(b.excel.Count("GetCell"), 0);
    EXPECT_EQ(Students(journal_), std::vector<std::string>{"Clara"});
}

}  // namespace
}  // namespace recorder
