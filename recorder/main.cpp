#include "common/argument_list.h"
#include "platform/application.h"
#include "recorder/exceling/engine_excel.h"
#include "recorder/journal_arguments.h"
#include "recorder/unit_ledgra.h"

int main(int argc, char** argv) {
    const recorder::JournalArguments args(common::ArgumentList::FromMain(argc, argv));
    platform::Application application("Ledgra");
    const auto excel = exceling::CreateEngineExcel();
    recorder::TForm1 form(application, args, *excel);
    application.Run();
    return 0;
}
