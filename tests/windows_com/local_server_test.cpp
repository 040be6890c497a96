// The Excel operations through the stand-in registered as a local server (another process, as
// Excel itself is): arguments by reference, named arguments, objects and errors cross the
// process boundary as the table says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "../exceling/excel_calls.h"
#include "recorder/exceling/automation_excel.h"
#include "recorder/exceling/engine_excel.h"
#include "recorder/run_timing.h"
#include "standin_fixture.h"

namespace exceling::testing {
namespace {

// The operations whose arguments cross by reference, by name, or come back as objects or text.
std::vector<ExcelCallCase> CrossProcessCases() {
    std::vector<ExcelCallCase> chosen;
    for (const ExcelCallCase& callCase : ExcelCallCases()) {
        for (std::string_view name : {"OpenWorkbook", "CellFont", "GetCell", "SetCell",
                                      "SaveWorkbookAs", "UnprotectSheet"}) {
            if (name == callCase.name) chosen.push_back(callCase);
        }
    }
    return chosen;
}

class LocalServerCalls : public StandInFixture,
                         public ::testing::WithParamInterface<ExcelCallCase> {};

TEST_P(LocalServerCalls, AreTheCallsOfTheTable) { ExpectTheCallsOf(GetParam()); }

INSTANTIATE_TEST_SUITE_P(AcrossProcesses, LocalServerCalls,
                         ::testing::ValuesIn(CrossProcessCases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(StandInFixture, ARecorderRunThroughALocalServerWritesTheEnginesJournal) {
    const std::string throughExcel = folder_ / "through-excel.xls";
    const std::string throughEngine = folder_ / "through-engine.xls";
    // Started ahead as Ledgra starts Excel: on a thread of its own, within one call's deadline.
    RunRecorder(throughExcel, "Сидоров", CreateAutomationExcel(recorder::ExcelStartDeadline));
    RunRecorder(throughEngine, "Сидоров", nullptr);
    EXPECT_EQ(JournalFacts(throughExcel), JournalFacts(throughEngine));
}

}  // namespace
}  // namespace exceling::testing
