/*
 * Runs recorders under a host session and checks what they leave in a journal on disk. RunAtOnce
 * labels each recorder with its student, and StudentsIn counts the students in the saved workbook,
 * so callers can match answers to rows. PrepareJournal uses both: it has all but one row written
 * directly, lets a single recorder add the last, then counts the rows.
 */
#include "recorder_crowd.h"

#include <stdlib.h>

#include <stdexcept>

#include "common/launch_marker.h"
#include "ledgra_host_samples.h"
#include "platform/application.h"
#include "sample_journal.h"
#include "workbook/workbook.h"

namespace recorder_crowd {

namespace fs = std::filesystem;

namespace {

constexpr int StudentColumn = 3;

}  // namespace

WorkFolder::WorkFolder(const fs::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + ".XXXXXX")).string();
    // mkdtemp creates the folder and replaces the six X's in place, so pattern holds the real path
    // only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder in " + parent.string());
    }
    path_ = pattern;
}

WorkFolder::~WorkFolder() {
    // The error_code overload keeps a failed removal from throwing, which would end the program if
    // it left a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

double Ms(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::vector<ledgra_host::Recorder> RunAtOnce(const std::string& hostName, const std::string& ledgra,
                                             const std::vector<std::vector<std::string>>& lists) {
    platform::Application application(hostName);
    ledgra_host::HostSession session(application, ledgra);
    for (const std::vector<std::string>& list : lists) {
        ledgra_host::RecorderLaunch launch;
        launch.arguments = {std::string(common::LaunchMarker),
                            std::to_string(session.HandleForNextRecorder())};
        launch.arguments.insert(launch.arguments.end(), list.begin(), list.end());
        launch.stderrPath = "/dev/null";
        // Index 3 is argument 6, which the journal keeps in column 3 (StudentColumn), so a label
        // can be looked up in the result of StudentsIn.
        launch.label = list.at(3);
        session.Start(launch);
    }
    session.Run();
    return session.Recorders();
}

std::map<std::string, int> StudentsIn(const fs::path& journal) {
    std::map<std::string, int> students;
    if (!fs::exists(journal)) return students;
    const workbook::Workbook book = workbook::Workbook::Open(journal.string());
    const workbook::Worksheet& sheet = book.Sheet(1);
    for (int row = 2; row <= sheet.LastUsedRow(); ++row) {
        const std::string student = sheet.CellText(row, StudentColumn);
        if (!student.empty()) ++students[student];
    }
    return students;
}

void PrepareJournal(const std::string& hostName, const std::string& ledgra, const fs::path& journal,
                    int rows) {
    // With rows = 1000 this writes sample results 0 to 998 in sheet rows 2 to 1000; the recorder
    // then adds result 999, and the count below must be 1000.
    sample_journal::WriteSampleJournal(journal.string(), rows - 1);

    const auto recorders =
        RunAtOnce(hostName, ledgra, {ledgra_host::SampleResult(rows - 1, journal.string())});
    if (!recorders.front().answered || recorders.front().code != 0) {
        throw std::runtime_error("the recorder could not record into the prepared journal");
    }
    int found = 0;
    for (const auto& [student, count] : StudentsIn(journal)) found += count;
    if (found != rows) {
        throw std::runtime_error("the prepared journal has " + std::to_string(found) + " rows");
    }
}

}  // namespace recorder_crowd
