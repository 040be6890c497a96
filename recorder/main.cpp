#include <exception>

#include "platform/application.h"
#include "platform/automation.h"
#include "platform/error_box.h"
#include "platform/process_arguments.h"
#include "recorder/exceling/automation_excel.h"
#include "recorder/exceling/engine_excel.h"
#include "recorder/journal_arguments.h"
#include "recorder/run_timing.h"
#include "recorder/unit_ledgra.h"

namespace {
constexpr const char* ProgramName = "Ledgra";
}

// Whatever fails, even the creation of the hidden form's window, is shown as the error box and
// the program ends with status 0: it never aborts.
int main(int argc, char** argv) {
    try {
        const recorder::JournalArguments args(
            platform::ProcessArguments(argc, argv, platform::ArgumentText::Utf8));
        // Joined before the form exists, left after Excel's objects have been released.
        const platform::AutomationApartment apartment;
        platform::Application application(ProgramName);
        // Excel where it is installed, the embedded engine where it is not or cannot finish.
        const auto excel = exceling::CreateAutomationExcel(recorder::ExcelStartDeadline);
        const auto engine = exceling::CreateEngineExcel();
        recorder::TForm1 form(application, args, {excel.get(), engine.get()});
        application.Run();
    } catch (const std::exception& error) {
        platform::ShowErrorBox(ProgramName, error.what());
    } catch (...) {
        platform::ShowErrorBox(ProgramName, "Unknown error");
    }
    return 0;
}
