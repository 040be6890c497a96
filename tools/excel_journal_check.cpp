#include "excel_journal_check.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/argument_list.h"
#include "common/duration_text.h"
#include "common/launch_marker.h"
#include "ledgra_host_samples.h"
#include "platform/automation.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "recorder/exceling/automation_excel.h"
#include "recorder/journal_arguments.h"
#include "recorder/journal_layout.h"
#include "recorder/watched_excel.h"

namespace ledgra_host {

namespace {

using Clock = std::chrono::steady_clock;

// What the check's thread is doing, for the thread that waits for it: the step, and since when an
// Excel operation has been waited for.
class Progress final : public recorder::ExcelCallWatch {
  public:
    void Step(std::string step) {
        const std::lock_guard lock(mutex_);
        step_ = std::move(step);
    }

    void ExcelCallBegins() override {
        const std::lock_guard lock(mutex_);
        callStarted_ = Clock::now();
    }
    void ExcelCallReturned() override {
        const std::lock_guard lock(mutex_);
        callStarted_.reset();
    }

    // The check ends, having failed with `failure` in its current step, or without one.
    void Finish(const std::string& failure) {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
            if (!failure.empty()) failure_ = step_ + ": " + failure;
        }
        finished_.notify_all();
    }

    // Waits until the check has finished, or an operation has not returned within `limit`; the
    // failure's text then, empty for a check that worked.
    std::string Wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        while (!done_) {
            finished_.wait_for(lock, std::chrono::milliseconds(100));
            if (!done_ && callStarted_ && Clock::now() - *callStarted_ > limit) {
                return step_ + ": Excel did not answer within " + common::SecondsText(limit) +
                       " (it may be waiting for an answer nobody can see, such as a prompt); "
                       "Excel is left as it is";
            }
        }
        return failure_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::string step_ = "starting Excel";
    std::optional<Clock::time_point> callStarted_;
    bool done_ = false;
    std::string failure_;
};

recorder::JournalArguments SampleArguments(int index, const std::string& journal) {
    std::vector<std::string> list{std::string(common::LaunchMarker), "0"};
    for (std::string& argument : SampleResult(index, journal)) list.push_back(std::move(argument));
    return recorder::JournalArguments(common::ArgumentList("ledgra-host", list));
}

// The recorder's two kinds of run through Excel, one after the other.
void RecordTwoResults(const std::string& journal, Progress& progress) {
    const platform::AutomationApartment apartment;
    const auto automation = exceling::CreateAutomationExcel();
    recorder::WatchedExcel excel(*automation, progress);
    const std::string password;

    progress.Step("making a new journal");
    excel.ExcelNewWorkbook();
    excel.ExcelSelectSheet(1);
    recorder::WriteHeaderRow(excel);
    recorder::WriteResultRow(excel, SampleArguments(0, journal), 2);
    excel.ExcelProtectSheet(password);
    progress.Step("saving a new journal in the Excel 5.0/95 format (SaveAs)");
    excel.ExcelSaveWorkbookAs(journal);
    excel.ExcelCloseWorkbook();

    progress.Step("opening the journal");
    excel.ExcelOpenWorkbook(journal);
    excel.ExcelSelectSheet(1);
    excel.ExcelUnprotectSheet(password);
    if (excel.ExcelGetCell(1, recorder::LayoutMarkerColumn) != recorder::LayoutMarker()) {
        throw std::runtime_error("the journal Excel saved does not read back as saved");
    }
    progress.Step("appending a result");
    const int row = recorder::FindFreeRow(excel);
    recorder::WriteResultRow(excel, SampleArguments(1, journal), row);
    excel.ExcelProtectSheet(password);
    progress.Step("saving the journal in place (Save)");
    excel.ExcelSaveWorkbook();
    excel.ExcelCloseWorkbook();
    progress.Step("releasing Excel");
}

}  // namespace

std::string ExcelRecordsInFolder(const std::string& folder, std::chrono::milliseconds callLimit) {
    // A name where no file stands: Excel's SaveAs onto an existing file would ask first.
    platform::File created = platform::CreateUniqueFile(folder, "ledgra-check-excel-", ".xls");
    created.Close();
    const std::string journal = created.Path();
    platform::DeleteFile(journal);

    // Shared with the thread, which may outlive this call when Excel does not answer.
    const auto progress = std::make_shared<Progress>();
    const Clock::time_point start = Clock::now();
    std::thread([journal, progress] {
        try {
            RecordTwoResults(journal, *progress);
            progress->Finish({});
        } catch (const std::exception& error) {
            progress->Finish(error.what());
        }
    }).detach();
    const std::string failure = progress->Wait(callLimit);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (!failure.empty()) {
        platform::TryDeleteFile(journal);
        throw ExcelCannotRecord(failure);
    }
    platform::DeleteFile(journal);
    return "Excel made a journal, saved it, opened it again and appended to it in " +
           std::to_string(took) + " ms";
}

}  // namespace ledgra_host
