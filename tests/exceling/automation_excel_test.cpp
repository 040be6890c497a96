// The Excel operations as automation calls, against a small model of Excel's objects that logs
// every call, argument values included, in the notation of excel_calls.h.
#include "recorder/exceling/automation_excel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "call_notation.h"
#include "excel_calls.h"
#include "platform/automation.h"

namespace exceling::testing {
namespace {

using platform::AutomationArgument;
using platform::AutomationObject;
using platform::InvokeKind;
using platform::InvokeResult;
using platform::NamedArgument;
using platform::ResultUse;

// An argument in the log's notation: its automation type, & when by reference, = and its value.
std::string Logged(const AutomationArgument& argument) {
    // The value is tried as a number, then as text; what remains must be a boolean, since std::get
    // throws for another alternative. The number 3 passed by value is logged as I4=3, and by
    // reference as I4&=3.
    const std::string reference = argument.byReference ? "&=" : "=";
    if (const auto* number = std::get_if<std::int32_t>(&argument.value)) {
        return "I4" + reference + std::to_string(*number);
    }
    if (const auto* text = std::get_if<std::string>(&argument.value)) {
        return "BSTR" + reference + call_notation::QuotedText(*text);
    }
    return "BOOL" + reference + call_notation::BooleanWord(std::get<bool>(argument.value));
}

bool SameName(std::string_view a, std::string_view b) {
    // The form of std::equal with both ends also compares the lengths, so "Work" does not match
    // "Workbooks". The casts keep negative char values away from tolower, where they are
    // undefined.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Which member of which object gives which object: Excel's object model as far as the recorder
// uses it. Names are matched without regard to case, as automation does.
struct ObjectMember {
    const char* object;
    const char* member;
    // Positional arguments the entry takes, not counting the value of a property put or named
    // arguments. It is part of the match: Workbooks on the application gives the collection with 0
    // and a single workbook with 1.
    std::size_t indices;
    const char* result;  // nullptr: no object
};
// No two entries agree in object, member and index count, so a call matches at most one. A call
// that fits no entry fails, so an operation that starts using another member needs a new entry
// here.
constexpr ObjectMember ObjectModel[] = {
    {"Application", "Workbooks", 0, "Workbooks"},
    {"Application", "Workbooks", 1, "Workbook"},
    {"Workbooks", "Add", 0, "Workbook"},
    {"Workbooks", "Open", 1, "Workbook"},
    {"Workbook", "Worksheets", 1, "Worksheet"},
    {"Workbook", "Save", 0, nullptr},
    {"Workbook", "SaveAs", 0, nullptr},
    {"Workbook", "Close", 1, nullptr},
    {"Worksheet", "Columns", 1, "Range"},
    {"Worksheet", "Rows", 1, "Range"},
    {"Worksheet", "Cells", 2, "Range"},
    {"Worksheet", "Protect", 1, nullptr},
    {"Worksheet", "Unprotect", 1, nullptr},
    {"Range", "Font", 0, "Font"},
    {"Range", "AutoFit", 0, nullptr},
    {"Range", "NumberFormat", 0, nullptr},
    {"Range", "HorizontalAlignment", 0, nullptr},
    {"Range", "VerticalAlignment", 0, nullptr},
    {"Font", "Name", 0, nullptr},
    {"Font", "Size", 0, nullptr},
    {"Font", "Bold", 0, nullptr},
    {"Range", "[value]", 0, nullptr},
};

// One object of the model, known only by its kind, which selects its entries in the table. Objects
// created from it write to the same log, so the log shows calls and releases in their true order.
// The log is held by reference and must outlive them all.
class ModelObject final : public AutomationObject {
  public:
    ModelObject(std::string kind, std::vector<std::string>& log)
        : kind_(std::move(kind)), log_(log) {}
    ~ModelObject() override { log_.push_back(kind_ + " release"); }

    InvokeResult Invoke(std::string_view member, InvokeKind kind,
                        std::span<const AutomationArgument> positional,
                        std::span<const NamedArgument> named, ResultUse use) override {
        std::span<const AutomationArgument> indices = positional;
        // A property put carries its new value as the last positional argument, so that one is no
        // index. It must be present: with an empty list the subtraction would wrap around.
        if (kind == InvokeKind::PropertyPut) indices = positional.first(positional.size() - 1);
        const ObjectMember* found = nullptr;
        for (const ObjectMember& entry : ObjectModel) {
            if (kind_ == entry.object && SameName(member, entry.member) &&
                indices.size() == entry.indices) {
                found = &entry;
            }
        }
        // Thrown before the line is logged, so a call the model does not know leaves no entry.
        if (found == nullptr)
            throw platform::AutomationError("Unknown name: " + std::string(member));

        // The line takes the member's spelling from the table, not from the caller, so a
        // difference in case does not show in the log.
        std::string line = kind_ +
                           (kind == InvokeKind::PropertyGet   ? " get "
                            : kind == InvokeKind::PropertyPut ? " put "
                                                              : " call ") +
                           found->member + "(";
        // Empty until the first argument is written, then kept across both loops, so a named
        // argument after a positional one also gets its comma.
        std::string separator;
        for (const AutomationArgument& index : indices) {
            line += separator + Logged(index);
            separator = ", ";
        }
        for (const NamedArgument& argument : named) {
            line += separator + argument.name + ":=" + Logged(argument.argument);
            separator = ", ";
        }
        line += ")";
        if (kind == InvokeKind::PropertyPut) line += " = " + Logged(positional.back());
        log_.push_back(line);

        InvokeResult result;
        // Nothing to hand out: the entry gives no object, or the call was a put. Asking for an
        // object here is an error, raised after the call has been logged.
        if (found->result == nullptr || kind == InvokeKind::PropertyPut) {
            if (use == ResultUse::Object) throw platform::AutomationError("not an object");
            return result;
        }
        // The object is made whatever the caller wants. Unless it is moved into the result it dies
        // on return, so its release is logged right after the call. For text its [value] is read
        // first, giving the order get Cells, get [value], release.
        auto object = std::make_unique<ModelObject>(found->result, log_);
        if (use == ResultUse::Object) result.object = std::move(object);
        if (use == ResultUse::Text) object->Invoke("[value]", InvokeKind::PropertyGet, {}, {}, use);
        return result;
    }

  private:
    std::string kind_;
    std::vector<std::string>& log_;
};

class AutomationExcelCalls : public ::testing::TestWithParam<ExcelCallCase> {
  protected:
    // The factory logs the creation itself, as the model's constructor logs nothing. The objects
    // write to the fixture's log, so the returned Excel must be gone before the fixture is.
    std::unique_ptr<ExcelAutomation> NewExcel() {
        return CreateAutomationExcel([this] {
            log_.push_back("Application create");
            return std::make_unique<ModelObject>("Application", log_);
        });
    }
    std::vector<std::string> log_;
};

TEST_P(AutomationExcelCalls, MakeTheCallsOfTheTable) {
    const ExcelCallCase& callCase = GetParam();
    const CallCaseFiles files{"journal.xls", "saved.xls"};
    auto excel = NewExcel();
    StartCase(*excel, callCase.start, files);
    // Drops the calls that brought Excel to the starting state, so that the comparison sees the
    // operation's own calls alone.
    log_.clear();
    callCase.operation(*excel, files);
    // Compared while excel is still alive; what it releases at its own end comes too late to
    // count.
    EXPECT_EQ(log_, ExpectedCalls(callCase, files));
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, AutomationExcelCalls,
                         ::testing::ValuesIn(ExcelCallCases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(AutomationExcelEnd, ReleasesTheWorksheetBeforeTheApplication) {
    // Declared before excel, because the model objects still write to it while excel is destroyed.
    std::vector<std::string> log;
    auto excel =
        CreateAutomationExcel([&log] { return std::make_unique<ModelObject>("Application", log); });
    excel->ExcelNewWorkbook();
    excel->ExcelSelectSheet(1);
    // From here on only the reset can add entries, so the log holds the order of the releases and
    // nothing of the set-up.
    log.clear();
    excel.reset();
    EXPECT_EQ(log, EndOfRunCalls);
}

// The failure of a call is the operation's error, with the callee's own description, and the
// objects met on the way are released all the same.
TEST(AutomationExcelErrors, CarryTheDescriptionAndReleaseWhatWasObtained) {
    // Gives an object for Workbooks and refuses the other members, so ExcelNewWorkbook gets as far
    // as the collection and fails at Add.
    class Refusing final : public AutomationObject {
      public:
        explicit Refusing(std::vector<std::string>& log) : log_(log) {}
        ~Refusing() override { log_.push_back("release"); }
        InvokeResult Invoke(std::string_view member, InvokeKind,
                            std::span<const AutomationArgument>, std::span<const NamedArgument>,
                            ResultUse) override {
            if (member == "Workbooks") {
                InvokeResult result;
                result.object = std::make_unique<Refusing>(log_);
                return result;
            }
            throw platform::AutomationError("'" + std::string(member) + "' refused by Excel");
        }

      private:
        std::vector<std::string>& log_;
    };
    std::vector<std::string> log;
    auto excel = CreateAutomationExcel([&log] { return std::make_unique<Refusing>(log); });
    try {
        excel->ExcelNewWorkbook();
        // Reached only if nothing was thrown; without it a swallowed error would skip the check of
        // the message.
        FAIL() << "the refused Add was not reported";
    } catch (const platform::AutomationError& error) {
        EXPECT_STREQ(error.what(), "'Add' refused by Excel");
    }
    // The application object would log the same word, so the single entry also shows that excel
    // still holds it after the failure.
    EXPECT_EQ(log, std::vector<std::string>{"release"});  // the Workbooks collection
}

}  // namespace
}  // namespace exceling::testing
