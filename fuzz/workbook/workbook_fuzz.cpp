// libFuzzer target for the workbook reader: open the bytes as a workbook and read every cell
// of every sheet up to its last used row and column. A corrupt file must end in workbook::Error;
// anything else (a crash, a sanitizer report, another exception) is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "workbook/format_error.h"
#include "workbook/workbook.h"

namespace {

// A tiny file can claim a cell at row 65536, column 256: past this many cells per input only
// the last used row and column are read, so that one input cannot take minutes.
constexpr long long kCellBudget = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    try {
        const workbook::Workbook book = workbook::Workbook::FromBytes(bytes);
        long long budget = kCellBudget;
        std::size_t total = 0;
        for (int n = 1; n <= book.SheetCount(); ++n) {
            total += book.SheetName(n).size();
            const workbook::Worksheet& sheet = book.Sheet(n);
            const int rows = sheet.LastUsedRow();
            const int columns = sheet.LastUsedColumn();
            if (static_cast<long long>(rows) * columns <= budget) {
                budget -= static_cast<long long>(rows) * columns;
                for (int r = 1; r <= rows; ++r) {
                    for (int c = 1; c <= columns; ++c) total += sheet.CellText(r, c).size();
                }
            } else {
                for (int c = 1; c <= columns; ++c) total += sheet.CellText(rows, c).size();
                for (int r = 1; r <= rows; ++r) total += sheet.CellText(r, columns).size();
            }
        }
        if (total == static_cast<std::size_t>(-1)) return 1;  // keep the reads observable
    } catch (const workbook::Error&) {
    }
    return 0;
}
