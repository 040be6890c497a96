// Excel where "Excel.Application" is registered, the embedded engine where it is not: decided by
// the run's first application object, and kept for the run.
#include "recorder/exceling/excel_or_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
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

    void ExcelNewWorkbook() override { Create(); }
    void ExcelOpenWorkbook(const std::string&) override { Create(); }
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
    void Create() {
        const Creation outcome = plan_.at(next_++);
        if (outcome == Creation::NotRegistered) {
            throw platform::AutomationClassNotRegistered("Invalid class string");
        }
        if (outcome == Creation::Fails) throw platform::AutomationError("Server execution failed");
    }

    std::vector<Creation> plan_;
    std::size_t next_ = 0;
};

// One creation after another; what each gives: "excel", "engine" (the engine's empty new cell),
// or the error's text.
std::vector<std::string> Outcomes(std::vector<Creation> plan) {
    const std::size_t creations = plan.size();
    auto excel = CreateExcelOrEngine([&plan] { return std::make_unique<PlannedExcel>(plan); },
                                     CreateEngineExcel);
    std::vector<std::string> outcomes;
    for (std::size_t i = 0; i < creations; ++i) {
        try {
            excel->ExcelNewWorkbook();
            excel->ExcelSelectSheet(1);
            const std::string cell = excel->ExcelGetCell(1, 1);
            outcomes.push_back(cell == "excel" ? "excel" : "engine");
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
};

class ExcelOrEngineChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ExcelOrEngineChoice, IsMadeByTheFirstCreation) {
    EXPECT_EQ(Outcomes(GetParam().plan), GetParam().outcomes);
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
                   {"excel", "Invalid class string"}}),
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
