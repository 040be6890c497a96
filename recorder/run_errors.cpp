#include "recorder/run_errors.h"

#include "common/duration_text.h"
#include "recorder/journal_paths.h"
#include "recorder/run_timing.h"

namespace recorder {

std::string HungExcelReason(bool callPending) {
    if (callPending) {
        return "Excel did not answer a call within " + common::SecondsText(ExcelCallDeadline) +
               " (it may be waiting for an answer nobody can see)";
    }
    return "Excel did not finish within " + common::SecondsText(UpdateRunDeadline);
}

std::runtime_error NotEditedInTime() {
    return std::runtime_error("the journal could not be edited within " +
                              common::SecondsText(UpdateRunDeadline) +
                              "; it has been left as it was");
}

std::runtime_error ErrorNamingTheJournal(const std::string& path, const std::string& temp,
                                         const std::string& excelFailure,
                                         const std::exception& error) {
    std::string cause = error.what();
    if (!excelFailure.empty()) {
        cause = excelFailure + "; the embedded engine could not record either: " + cause;
    }
    std::string text = "Could not record in \"" + path + "\"";
    if (!temp.empty() && cause.find(ExtractNamePart(temp)) != std::string::npos) {
        text += " (in its temporary workbook)";
    }
    return std::runtime_error(text + ": " + cause);
}

}  // namespace recorder
