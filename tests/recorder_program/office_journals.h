#pragma once

#include <map>
#include <string>
#include <vector>

#include "journal_files.h"

namespace recorder_program {

// False when LibreOffice (soffice and python3-uno) is not installed.
bool OfficeAvailable();

// Makes <folder>/libreoffice.xls (BIFF8 by LibreOffice, its sheet protected with the password
// returned) and <folder>/gnumeric.xls (BIFF5 by Gnumeric, without a password): journals with
// results in rows 2, 3, 4 and 6, a comment but no student in row 5. Throws when the programs fail.
std::string MakeForeignJournals(const std::string& folder);

struct OfficeView {
    std::string filter;  // LibreOffice's import filter
    Sheet rows;          // sheet 1's used range, as LibreOffice shows it
};

// How LibreOffice reads each file, by path. Throws when it cannot.
std::map<std::string, OfficeView> ReadWithLibreOffice(const std::vector<std::string>& paths);

}  // namespace recorder_program
