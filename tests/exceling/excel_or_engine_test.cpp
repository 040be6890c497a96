// Excel where "Excel.Application" is registered, the embedded engine where it is not: decided by
// the run's first application object (the one started ahead of the claim, when that works), and
// kept for the run. Only the engine keeps its workbooks in memory.
#include "recorder/exceling/excel_or_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation.h"
#include "recorder/exceling/engine_excel.h"

namespace exceling::testing {
namespace {

// What creating an application object does on a machine, one outcome per creation in turn.
enum class Creation { Works, NotRegistered, Fails };

// Excel as the choice sees it: creations with planned outcomes; cells it remembers as "excel".
class PlannedExcel final : public ExcelAutomation {
  public:
    explicit PlannedExcel(std::vector<Creation> plan) : plan_(std::move(plan)) {}

    // As Excel's: the application started ahead serves the first workbook.
    void ExcelStartApplication() override {
        Create();
        started_ = true;
    }
    void ExcelNewWorkbook() override { TakeOrCreate(); }
    void ExcelOpenWorkbook(const std::string&) override { TakeOrCreate(); }
    void ExcelSelectSheet(int) override {}
    void ExcelColumnAsText(int) override {}
    void ExcelRowAlignH(int, int) override {}
    void ExcelColumnAlignV(int, int) override {}
    void ExcelCellFont(int, int, const std::string&, int, bool) override {}
    void ExcelAutoFitColumn(int) override {}
    std::string ExcelGetCell(int, int) override { return "excel"; }
    void ExcelSetCell(int, int, const std::string&) override {}
    void ExcelSaveWorkbook() override {}
    void ExcelSaveWorkbookAs(const std::string&) override {}
    void ExcelCloseWorkbook() override {}
    void ExcelProtectSheet(const std::string&) override {}
    void ExcelUnprotectSheet(const std::string&) override {}

  private:
    void TakeOrCreate() {
        if (std::exchange(started_, false)) return;
        Create();
    }

    void Create() {
        const Creation outcome = plan_.at(next_++);
        if (outcome == Creation::NotRegistered) {
            throw platform::AutomationClassNotRegistered("Invalid class string");
        }
        if (outcome == Creation::Fails) throw platform::AutomationError("Server execution failed");
    }

    std::vector<Creation> plan_;
    std::size_t next_ = 0;
    bool started_ = false;
};

// With the application started ahead or not, one workbook after another; what each gives:
// "excel", "engine" (the engine's empty new cell, its workbooks in memory), or the error's text.
std::vector<std::string> Outcomes(std::vector<Creation> plan, bool startAhead, std::size_t books) {
    auto excel = CreateExcelOrEngine([&plan] { return std::make_unique<PlannedExcel>(plan); },
                                     CreateEngineExcel);
    if (startAhead) excel->ExcelStartApplication();  // never throws
    std::vector<std::string> outcomes;
    for (std::size_t i = 0; i < books; ++i) {
        try {
            excel->ExcelNewWorkbook();
            excel->ExcelSelectSheet(1);
            const std::string cell = excel->ExcelGetCell(1, 1);
            const bool inMemory = excel->InMemory() != nullptr;
            outcomes.push_back(cell == "excel" ? (inMemory ? "excel in memory?" : "excel")
                                               : (inMemory ? "engine" : "engine on files?"));
        } catch (const std::exception& error) {
            outcomes.push_back(error.what());
        }
    }
    return outcomes;
}

struct ChoiceCase {
    const char* name;
    std::vector<Creation> plan;
    std::vector<std::string> outcomes;
    bool startAhead = false;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ExcelOrEngineChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ExcelOrEngineChoice, IsMadeByTheFirstCreation) {
    EXPECT_EQ(Outcomes(GetParam().plan, GetParam().startAhead, GetParam().outcomes.size()),
              GetParam().outcomes);
}

INSTANTIATE_TEST_SUITE_P(
    Creations, ExcelOrEngineChoice,
    ::testing::Values(
        ChoiceCase{"ExcelRegistered", {Creation::Works, Creation::Works}, {"excel", "excel"}},
        // Not registered: the engine for the rest of the run; Excel is not asked again.
        ChoiceCase{
            "ExcelNotRegistered", {Creation::NotRegistered, Creation::Works}, {"engine", "engine"}},
        // Any other failure is an error, and Excel stays the choice.
        ChoiceCase{"ExcelFailsToStart",
                   {Creation::Fails, Creation::Works},
                   {"Server execution failed", "excel"}},
        // Once Excel has worked, its registration vanishing later is an error, not a switch.
        ChoiceCase{"RegistrationGoneLater",
                   {Creation::Works, Creation::NotRegistered},
                   {"excel", "Invalid class string"}},
        // Started ahead: that creation decides, and the first workbook creates nothing more.
        ChoiceCase{
            "StartedAheadWithExcel", {Creation::Works, Creation::Works}, {"excel", "excel"}, true},
        ChoiceCase{
            "StartedAheadWithoutExcel", {Creation::NotRegistered}, {"engine", "engine"}, true},
        // A failed start decides nothing: the first workbook tries again and reports its own.
        ChoiceCase{"StartAheadFails",
                   {Creation::Fails, Creation::Fails, Creation::Works},
                   {"Server execution failed", "excel"},
                   true}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The real choice on a system where "Excel.Application" is not registered (Linux has no
// automation at all): the run gets the engine.
TEST(ExcelOrEngineOnThisSystem, GivesTheEngineWhereExcelIsNotRegistered) {
    const auto excel = CreateExcelOrEngine();
    excel->ExcelNewWorkbook();
    excel->ExcelSelectSheet(1);
    excel->ExcelSetCell(1, 1, "kept");
    EXPECT_EQ(excel->ExcelGetCell(1, 1), "kept");
}

}  // namespace
}  // namespace exceling::testing
