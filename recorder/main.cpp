#include "platform/application.h"
#include "platform/process_arguments.h"
#include "recorder/exceling/engine_excel.h"
#include "recorder/journal_arguments.h"
#include "recorder/unit_ledgra.h"

int main(int argc, char** argv) {
    const recorder::JournalArguments args(
        platform::ProcessArguments(argc, argv, platform::ArgumentText::Utf8));
    platform::Application application("Ledgra");
    const auto excel = exceling::CreateEngineExcel();
    recorder::TForm1 form(application, args, *excel);
    application.Run();
    return 0;
}
