#pragma once

// A record-level comparison of two workbook streams: which records a save changed, and which of
// those the edit that preceded it does not explain.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace workbook_test {

struct Record {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> body;
    bool operator==(const Record&) const = default;
};

// The records of each substream of a workbook stream: the globals first, then the sheets in the
// order of their BOUNDSHEET records.
std::vector<std::vector<Record>> SubstreamRecords(const std::vector<std::byte>& stream);

// The records only `before` has and those only `after` has, the rest being the longest run of
// records both have in the same order.
struct RecordChanges {
    std::vector<Record> removed;
    std::vector<Record> added;
};
RecordChanges DiffRecords(const std::vector<Record>& before, const std::vector<Record>& after);

// What an edit of one sheet may change. Rows and columns count from 0.
struct EditExplains {
    int sheet = 1;                        // counting from 1
    std::set<std::pair<int, int>> cells;  // cells set or given another font: (row, column)
    std::set<int> rows;                   // rows whose ROW record the edit writes or adds
    std::set<int> columns;                // columns whose width or format the edit changed
    bool restyledColumns = false;         // cells of `columns` may have another XF
    bool protection = false;              // the edit protected or unprotected the sheet
    bool styles = false;                  // FONT and XF records may be added
    bool strings = false;                 // the shared string table may grow
};

// Every change from `before` to `after` (workbook streams) that `edit` does not explain, one
// line each; besides what it lists, only the row index (INDEX, DBCELL), DIMENSIONS and the
// positions in BOUNDSHEET and EXTSST may change.
std::vector<std::string> UnexplainedChanges(const std::vector<std::byte>& before,
                                            const std::vector<std::byte>& after,
                                            const EditExplains& edit);

}  // namespace workbook_test
