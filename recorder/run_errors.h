#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace recorder {

// A run that cannot go on: it fails as a whole (host -1, error shown, program ends), before or
// after its claim, and the engine does not take over from Excel for it.
class RunRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A fault of the program, never of the journal or the disk: a state change out of order, or a
// state whose files are not as it needs them. It is not handled as a failed run. Other logic
// errors (an engine's out-of-range read of a damaged workbook) still fail the run as any error
// does.
class RunOrderError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// The backend whose step this was no longer owns the run (another took it over, or the watchdog
// gave the run up): the thread that met it leaves the run to its owner.
class RunAbandoned : public std::runtime_error {
  public:
    RunAbandoned() : std::runtime_error("the update run was given up by its watchdog") {}
};

// Why the watchdog takes the run from Excel: a call that has not returned within its deadline
// (`callPending`), or a run that has not finished within its own.
std::string HungExcelReason(bool callPending);

// The watchdog gives the run up: the engine has not finished in its place either.
std::runtime_error NotEditedInTime();

// The error a run shows: the journal at `path` named in a prefix, and the cause in its own words
// and with its own file names; a cause about the temporary workbook `temp` (or about the file a
// save goes through, whose name holds the temporary workbook's) says that it is about it. When
// the engine failed after Excel had, with `excelFailure`, both causes are told, Excel's first.
std::runtime_error ErrorNamingTheJournal(const std::string& path, const std::string& temp,
                                         const std::string& excelFailure,
                                         const std::exception& error);

}  // namespace recorder
