#pragma once

#include <string>

namespace sample_journal {

// Writes `journal` as the engine writes a new one: the journal's header in row 1, then sample
// results 0 to `results` - 1 in rows 2 to `results` + 1, the sheet protected with no password.
void WriteSampleJournal(const std::string& journal, int results);

}  // namespace sample_journal
