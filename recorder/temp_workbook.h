#pragma once

#include <string>

#include "platform/file.h"

namespace recorder {

// The temporary workbook of a run: "tempfrt", six random characters, the results file's own name
// and ".xls", beside the results file ("group.xls" gets "tempfrtk3x9q0group.xls.xls", "group"
// gets "tempfrtk3x9q0group.xls"). Excel saves format 39 only under a name ending in ".xls", so
// the name always ends so, whatever the journal is called. The name tells whose it is, so that a
// run holding the results file's run lock knows every other temporary workbook of that file for
// one a killed run left behind; no two results files share such names.

// The temporary workbook's path for the results file at `path`, its random part as "XXXXXX":
// exactly as long as the real one will be.
std::string TempWorkbookPattern(const std::string& path);

// Creates a new temporary workbook for the results file at `path`, owner-only, and returns it
// open for writing. Throws OsError.
platform::File CreateTempWorkbook(const std::string& path);

// A temporary workbook's name for the results file at `path` under which no file stands: Excel's
// SaveAs onto an existing file would ask for a confirmation that nobody can give. The name is
// taken by creating the file and deleting it again. Throws OsError.
std::string FreeTempWorkbookName(const std::string& path);

// True when `entryName` is the name of a temporary workbook of the results file named
// `resultsName`, or of the hidden file the engine saves one through ("." + its name + "." and
// six random characters).
bool IsTempWorkbookOf(const std::string& entryName, const std::string& resultsName);

// Deletes every temporary workbook of the results file at `path` in its folder; only a run that
// holds the file's run lock and has made none of its own may call it. Failures are ignored.
void RemoveLeftTempWorkbooks(const std::string& path) noexcept;

}  // namespace recorder
