// The Excel operations through real automation calls, against the test's Excel stand-in
// registered as "Excel.Application" (an in-process server here): the calls it receives, the
// errors it raises, and a whole recorder run through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../exceling/excel_calls.h"
#include "platform/automation.h"
#include "recorder/exceling/automation_excel.h"
#include "recorder/exceling/engine_excel.h"
#include "recorder/run_timing.h"
#include "standin_fixture.h"
#include "workbook/workbook.h"

namespace exceling::testing {
namespace {

class StandInCalls : public StandInFixture, public ::testing::WithParamInterface<ExcelCallCase> {};

TEST_P(StandInCalls, AreTheCallsOfTheTable) { ExpectTheCallsOf(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryOperation, StandInCalls, ::testing::ValuesIn(ExcelCallCases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(StandInFixture, EndOfRunReleasesTheWorksheetBeforeTheApplication) {
    auto excel = CreateAutomationExcel();
    excel->ExcelNewWorkbook();
    excel->ExcelSelectSheet(1);
    log_.Mark();
    excel.reset();
    EXPECT_EQ(log_.Lines(), EndOfRunCalls);
}

// Cell texts, numbers included, come back as text; texts beyond the ANSI code page survive.
TEST_F(StandInFixture, CellsReadBackAsText) {
    auto excel = CreateAutomationExcel();
    excel->ExcelNewWorkbook();
    excel->ExcelSelectSheet(1);
    const std::vector<std::string> texts = {"Иванов Пётр", "", "42", "a\nb"};
    for (int column = 1; column <= static_cast<int>(texts.size()); ++column) {
        excel->ExcelSetCell(3, column, texts[column - 1]);
    }
    for (int column = 1; column <= static_cast<int>(texts.size()); ++column) {
        EXPECT_EQ(excel->ExcelGetCell(3, column), texts[column - 1]) << "column " << column;
    }
    EXPECT_EQ(excel->ExcelGetCell(9, 9), "");
}

// Excel's own description of an error is the operation's error text.
TEST_F(StandInFixture, ErrorsCarryExcelsDescription) {
    auto excel = CreateAutomationExcel();
    excel->ExcelNewWorkbook();
    excel->ExcelSelectSheet(1);
    excel->ExcelProtectSheet("right");
    try {
        excel->ExcelUnprotectSheet("wrong");
        FAIL() << "a wrong password unprotected the sheet";
    } catch (const platform::AutomationError& error) {
        EXPECT_STREQ(error.what(),
                     "The password you supplied is not correct. Verify that the CAPS LOCK key is "
                     "off and be sure to use the correct capitalization.");
    }
    excel->ExcelUnprotectSheet("right");

    const std::string missing = folder_ / "missing.xls";
    try {
        excel->ExcelOpenWorkbook(missing);
        FAIL() << "a missing file was opened";
    } catch (const platform::AutomationError& error) {
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
    }
}

// A whole recorder run through Excel leaves the journal that a run through the embedded engine
// leaves: the same format, code page, sheets, protection and cells.
TEST_F(StandInFixture, ARecorderRunThroughExcelWritesTheEnginesJournal) {
    const std::string throughExcel = folder_ / "through-excel.xls";
    const std::string throughEngine = folder_ / "through-engine.xls";
    // The second run starts Excel ahead as Ledgra does: an in-process server has no local server
    // to wait for, and is created on the run's own thread.
    RunRecorder(throughExcel, "Иванов", CreateAutomationExcel());
    RunRecorder(throughExcel, "Петров", CreateAutomationExcel(recorder::ExcelStartDeadline));
    for (const char* student : {"Иванов", "Петров"}) RunRecorder(throughEngine, student, nullptr);
    const std::vector<std::string> facts = JournalFacts(throughExcel);
    EXPECT_EQ(facts, JournalFacts(throughEngine));
    const std::vector<std::string> expectedStart = {"format: BIFF5", "codepage: 1251",
                                                    "sheets: Sheet1", "protected: yes"};
    ASSERT_EQ(facts.size(), expectedStart.size() + 3);  // the header and two rows
    EXPECT_EQ(std::vector<std::string>(facts.begin(), facts.begin() + 4), expectedStart);
    EXPECT_NE(facts.back().find("Петров"), std::string::npos) << facts.back();
}

}  // namespace
}  // namespace exceling::testing
