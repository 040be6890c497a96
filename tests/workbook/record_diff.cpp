#include "record_diff.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

namespace workbook_test {

namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kBoundSheet = 0x0085;

unsigned U16(const std::vector<std::uint8_t>& body, std::size_t at) {
    return at + 2 <= body.size() ? body[at] | (body[at + 1] << 8) : 0;
}

std::uint32_t U32(const std::vector<std::uint8_t>& body, std::size_t at) {
    return U16(body, at) | (static_cast<std::uint32_t>(U16(body, at + 2)) << 16);
}

std::string Hex(unsigned id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

std::vector<Record> RecordsFrom(const std::vector<std::byte>& stream, std::size_t offset) {
    std::vector<Record> records;
    int depth = 0;
    do {
        if (offset + 4 > stream.size()) throw std::runtime_error("substream runs past the end");
        const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data() + offset);
        Record record{static_cast<std::uint16_t>(p[0] | (p[1] << 8)), {}};
        const std::size_t size = p[2] | (p[3] << 8);
        if (offset + 4 + size > stream.size()) throw std::runtime_error("record past the end");
        record.body.assign(p + 4, p + 4 + size);
        if (record.id == kBof) ++depth;
        if (record.id == kEof) --depth;
        offset += 4 + size;
        records.push_back(std::move(record));
    } while (depth > 0);
    return records;
}

// A cell as the records hold it, whichever record holds it: a MULRK's number reads as an RK
// record's, a MULBLANK's cell as a BLANK's. The XF and value bytes, after the record id.
using CellContent = std::vector<std::uint8_t>;
using CellMap = std::map<std::pair<int, int>, CellContent>;

bool AddCells(const Record& record, CellMap& cells) {
    const int row = static_cast<int>(U16(record.body, 0));
    const int column = static_cast<int>(U16(record.body, 2));
    auto content = [](std::uint16_t id, auto from, auto to) {
        CellContent bytes = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)};
        bytes.insert(bytes.end(), from, to);
        return bytes;
    };
    switch (record.id) {
        case 0x00BD:    // MULRK
        case 0x00BE: {  // MULBLANK
            const std::size_t width = record.id == 0x00BD ? 6 : 2;
            const std::uint16_t single = record.id == 0x00BD ? 0x027E : 0x0201;
            for (std::size_t at = 4, c = 0; at + width + 2 <= record.body.size();
                 at += width, ++c) {
                cells[{row, column + static_cast<int>(c)}] =
                    content(single, record.body.begin() + at, record.body.begin() + at + width);
            }
            return true;
        }
        case 0x0006:  // FORMULA
        case 0x00D6:  // RSTRING
        case 0x00FD:  // LABELSST
        case 0x0201:  // BLANK
        case 0x0203:  // NUMBER
        case 0x0204:  // LABEL
        case 0x0205:  // BOOLERR
        case 0x027E:  // RK
            cells[{row, column}] = content(record.id, record.body.begin() + 4, record.body.end());
            return true;
        default:
            return false;
    }
}

// Column settings as COLINFO records hold them: everything after the column range, so that the
// record's length counts too.
using ColumnMap = std::map<int, std::vector<std::uint8_t>>;

void AddColumns(const Record& record, ColumnMap& columns) {
    const int first = static_cast<int>(U16(record.body, 0));
    const int last = static_cast<int>(U16(record.body, 2));
    for (int c = first; c <= last; ++c) {
        columns[c].assign(record.body.begin() + std::min<std::size_t>(4, record.body.size()),
                          record.body.end());
    }
}

template <class Key, class Value>
std::set<Key> DifferingKeys(const std::map<Key, Value>& a, const std::map<Key, Value>& b) {
    std::set<Key> keys;
    for (const auto& [key, value] : a) {
        const auto other = b.find(key);
        if (other == b.end() || other->second != value) keys.insert(key);
    }
    for (const auto& [key, value] : b) {
        if (!a.contains(key)) keys.insert(key);
    }
    return keys;
}

// The body with the 32-bit fields from `first`, every `step` bytes, blanked: what is left once
// stream positions are taken out.
std::string WithoutPositions(std::vector<std::uint8_t> body, std::size_t first, std::size_t step) {
    for (std::size_t at = first; at + 4 <= body.size(); at += step) {
        std::fill(body.begin() + static_cast<std::ptrdiff_t>(at),
                  body.begin() + static_cast<std::ptrdiff_t>(at + 4), 0);
    }
    return std::string(body.begin(), body.end());
}

// Records of `id` removed and added that are the same but for their stream positions.
bool OnlyPositionsMoved(const RecordChanges& changes, std::uint16_t id, std::size_t first,
                        std::size_t step) {
    std::multiset<std::string> removed, added;
    for (const Record& r : changes.removed) {
        if (r.id == id) removed.insert(WithoutPositions(r.body, first, step));
    }
    for (const Record& r : changes.added) {
        if (r.id == id) added.insert(WithoutPositions(r.body, first, step));
    }
    return removed == added;
}

bool IsProtection(std::uint16_t id) {
    return id == 0x0012 || id == 0x0013 || id == 0x0063 || id == 0x00DD;
}

void CheckGlobals(const RecordChanges& changes, const EditExplains& edit,
                  std::vector<std::string>& found) {
    auto unexplained = [&](const char* how, const Record& r) {
        found.push_back(std::string("globals: record ") + Hex(r.id) + " " + how);
    };
    for (const auto* list : {&changes.removed, &changes.added}) {
        const bool removed = list == &changes.removed;
        for (const Record& r : *list) {
            const bool styles = (r.id == 0x0031 || r.id == 0x00E0) && !removed && edit.styles;
            const bool strings =
                (r.id == 0x00FC || r.id == 0x003C || r.id == 0x00FF) && edit.strings;
            const bool moved = r.id == kBoundSheet || r.id == 0x00FF;
            if (!styles && !strings && !moved) unexplained(removed ? "removed" : "added", r);
        }
    }
    if (!OnlyPositionsMoved(changes, kBoundSheet, 0, 1u << 30)) {
        found.push_back("globals: BOUNDSHEET changed beyond its sheet's position");
    }
    if (!edit.strings && !OnlyPositionsMoved(changes, 0x00FF, 2, 8)) {
        found.push_back("globals: EXTSST changed beyond its positions");
    }
}

void CheckSheet(int sheet, const RecordChanges& changes, const EditExplains& edit,
                std::vector<std::string>& found) {
    const std::string where = "sheet " + std::to_string(sheet) + ": ";
    const bool edited = sheet == edit.sheet;
    CellMap cellsBefore, cellsAfter;
    ColumnMap columnsBefore, columnsAfter;
    for (const auto* list : {&changes.removed, &changes.added}) {
        const bool removed = list == &changes.removed;
        for (const Record& r : *list) {
            if (r.id == 0x020B) continue;  // INDEX: positions, checked below for other sheets
            if (edited) {
                if (AddCells(r, removed ? cellsBefore : cellsAfter)) continue;
                if (r.id == 0x007D) {
                    AddColumns(r, removed ? columnsBefore : columnsAfter);
                    continue;
                }
                if (r.id == 0x00D7 || r.id == 0x0200) continue;  // DBCELL, DIMENSIONS
                if (r.id == 0x0208 && edit.rows.contains(static_cast<int>(U16(r.body, 0)))) {
                    continue;
                }
                if (IsProtection(r.id) && edit.protection) continue;
            }
            std::string what = where + "record " + Hex(r.id) + (removed ? " removed" : " added");
            if (r.id == 0x0208) what += " (row " + std::to_string(U16(r.body, 0) + 1) + ")";
            found.push_back(what);
        }
    }
    if (!edited && !OnlyPositionsMoved(changes, 0x020B, 8, 4)) {
        found.push_back(where + "INDEX changed beyond its positions");
    }
    for (const auto& [row, column] : DifferingKeys(cellsBefore, cellsAfter)) {
        if (edit.cells.contains({row, column})) continue;
        if (edit.restyledColumns && edit.columns.contains(column)) continue;
        found.push_back(where + "cell at row " + std::to_string(row + 1) + ", column " +
                        std::to_string(column + 1) + " changed");
    }
    for (const int column : DifferingKeys(columnsBefore, columnsAfter)) {
        if (!edit.columns.contains(column)) {
            found.push_back(where + "settings of column " + std::to_string(column + 1) +
                            " changed");
        }
    }
}

}  // namespace

std::vector<std::vector<Record>> SubstreamRecords(const std::vector<std::byte>& stream) {
    std::vector<std::vector<Record>> substreams;
    substreams.push_back(RecordsFrom(stream, 0));
    for (const Record& record : std::vector<Record>(substreams.front())) {
        if (record.id == kBoundSheet)
            substreams.push_back(RecordsFrom(stream, U32(record.body, 0)));
    }
    return substreams;
}

RecordChanges DiffRecords(const std::vector<Record>& before, const std::vector<Record>& after) {
    // Myers' shortest edit script, keeping each round's furthest reaches for the walk back.
    const int n = static_cast<int>(before.size());
    const int m = static_cast<int>(after.size());
    std::vector<std::vector<int>> rounds;  // round d: the reaches of diagonals -d..d
    std::vector<int> reach(2 * (n + m) + 3, 0);
    const int offset = n + m + 1;
    int last = -1;
    for (int d = 0; d <= n + m && last < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && reach[offset + k - 1] < reach[offset + k + 1]))
                        ? reach[offset + k + 1]
                        : reach[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && before[x] == after[y]) ++x, ++y;
            reach[offset + k] = x;
            if (x >= n && y >= m) last = d;
        }
        rounds.emplace_back(reach.begin() + offset - d, reach.begin() + offset + d + 1);
    }
    RecordChanges changes;
    int x = n, y = m;
    for (int d = last; d > 0; --d) {
        const std::vector<int>& previous = rounds[d - 1];  // diagonals -(d-1)..d-1
        auto at = [&](int k) { return previous[k + d - 1]; };
        const int k = x - y;
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const int previousK = down ? k + 1 : k - 1;
        const int previousX = at(previousK);
        const int previousY = previousX - previousK;
        if (down) {
            changes.added.push_back(after[previousY]);
        } else {
            changes.removed.push_back(before[previousX]);
        }
        x = previousX;
        y = previousY;
    }
    std::reverse(changes.removed.begin(), changes.removed.end());
    std::reverse(changes.added.begin(), changes.added.end());
    return changes;
}

std::vector<std::string> UnexplainedChanges(const std::vector<std::byte>& before,
                                            const std::vector<std::byte>& after,
                                            const EditExplains& edit) {
    const auto substreamsBefore = SubstreamRecords(before);
    const auto substreamsAfter = SubstreamRecords(after);
    if (substreamsBefore.size() != substreamsAfter.size()) return {"the number of sheets changed"};
    std::vector<std::string> found;
    CheckGlobals(DiffRecords(substreamsBefore[0], substreamsAfter[0]), edit, found);
    for (std::size_t s = 1; s < substreamsBefore.size(); ++s) {
        CheckSheet(static_cast<int>(s), DiffRecords(substreamsBefore[s], substreamsAfter[s]), edit,
                   found);
    }
    return found;
}

}  // namespace workbook_test
