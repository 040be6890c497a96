#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "tests/windows/excel_standin/book_file.h"
#include "tests/windows/excel_standin/call_log.h"

namespace excel_standin {

// Workbook.Save of a workbook that has a file, done the way Excel does it: the whole workbook is
// written to a new file in the same folder, named with eight random hexadecimal characters and no
// extension; then Excel lets go of the original, deletes it, renames the new file to the
// original's name and holds that file as Workbooks.Open holds one. A handle someone else kept on
// the original stays on the deleted file. When the original cannot be deleted (another program
// has it open without allowing that), both files stay, the failure is logged ("Save failed:
// ...") and std::runtime_error says where the changes went.
void SaveOverItsFile(BookFile& file, std::span<const std::byte> bytes, CallLog& log);

// Workbook.SaveAs's rule for a name: one that does not end in ".xls" (in any case) gets ".xls"
// added, as Excel adds the extension of the file format 39.
std::string NameForExcel5(const std::string& name);

}  // namespace excel_standin
