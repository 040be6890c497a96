/*
 * Builds a journal workbook in memory, without running a recorder: the header texts first, then
 * one row per sample result, all saved in one step at the end. With results = 0 the journal holds
 * the header alone.
 */
#include "sample_journal.h"

#include <cstddef>
#include <vector>

#include "ledgra_host_samples.h"
#include "recorder/journal_layout.h"
#include "workbook/workbook.h"

namespace sample_journal {

void WriteSampleJournal(const std::string& journal, int results) {
    workbook::Workbook book = workbook::Workbook::New();
    workbook::Worksheet& sheet = book.Sheet(1);
    for (int column = 1; column <= recorder::JournalColumns; ++column) {
        // Sheet columns count from 1, the header array from 0.
        sheet.SetCellText(1, column, recorder::JournalHeaders[column - 1]);
    }
    for (int result = 0; result < results; ++result) {
        const std::vector<std::string> arguments = ledgra_host::SampleResult(result, journal);
        // Columns 1 to 13 come from arguments 4 to 16 (the list starts at argument 3).
        for (int column = 1; column <= 13; ++column) {
            sheet.SetCellText(result + 2, column, arguments[static_cast<std::size_t>(column)]);
        }
    }
    sheet.Protect("");
    book.SaveAs(journal);
}

}  // namespace sample_journal
