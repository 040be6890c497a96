// Cell lookups start from where the last one ended; they must find every cell whatever order
// they come in, and saving copies untouched cells in runs while edited ones in between change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_builder.h"
#include "workbook/workbook.h"

namespace {

using workbook_test::BiffBuilder;

constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kEof = 0x000A;
constexpr int kRows = 60;
constexpr int kColumns = 6;

std::string Expected(int row, int column) {
    // Columns 3 and 6 are left empty on odd rows, so lookups also miss.
    if (column % 3 == 0 && row % 2 == 1) return "";
    return "r" + std::to_string(row) + "c" + std::to_string(column);
}

std::vector<std::byte> GridFile() {
    BiffBuilder b(false);
    b.StandardGlobals();
    b.Record(kEof, {});
    b.SheetStart();
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const std::string text = Expected(row, column);
            if (text.empty()) continue;
            auto label = BiffBuilder::CellHead(row - 1, column - 1);
            BiffBuilder::AddU16(label, static_cast<unsigned>(text.size()));
            for (char c : text) label.push_back(static_cast<std::uint8_t>(c));
            b.Record(kLabel, label);
        }
    }
    b.Record(kEof, {});
    return b.File();
}

TEST(CellLookupTest, EveryOrderOfLookupsFindsTheSameCells) {
    const workbook::Workbook book = workbook::Workbook::FromBytes(GridFile());
    const workbook::Worksheet& sheet = book.Sheet(1);
    struct Visit {
        int row;
        int column;
    };
    std::vector<Visit> forward, backward, scattered, columnWise;
    for (int row = 1; row <= kRows + 2; ++row) {
        for (int column = 1; column <= kColumns + 1; ++column) forward.push_back({row, column});
    }
    backward.assign(forward.rbegin(), forward.rend());
    for (std::size_t i = 0; i < forward.size(); ++i) {
        scattered.push_back(forward[(i * 97) % forward.size()]);  // 97 is prime to the count
    }
    for (int column = 1; column <= kColumns; ++column) {
        for (int row = kRows; row >= 1; row -= 3) columnWise.push_back({row, column});
    }
    const std::pair<const char*, const std::vector<Visit>*> orders[] = {
        {"forward", &forward},
        {"backward", &backward},
        {"scattered", &scattered},
        {"column by column, upwards", &columnWise},
    };
    for (const auto& [name, visits] : orders) {
        for (const Visit& v : *visits) {
            const std::string expected =
                v.row <= kRows && v.column <= kColumns ? Expected(v.row, v.column) : std::string();
            ASSERT_EQ(sheet.CellText(v.row, v.column), expected)
                << name << ": row " << v.row << ", column " << v.column;
        }
    }
}

TEST(CellLookupTest, SavingCopiesUntouchedNeighboursOfEditedCellsUnchanged) {
    workbook::Workbook book = workbook::Workbook::FromBytes(GridFile());
    workbook::Worksheet& sheet = book.Sheet(1);
    sheet.SetCellFontBold(10, 2, true);     // a new XF inside a run of copied cells
    sheet.SetCellText(10, 4, "changed");    // a rewritten cell inside the same row
    sheet.SetCellText(11, 3, "filled in");  // a new cell in a gap
    const workbook::Workbook reopened = workbook::Workbook::FromBytes(book.Serialize());
    const workbook::Worksheet& copy = reopened.Sheet(1);
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            std::string expected = Expected(row, column);
            if (row == 10 && column == 4) expected = "changed";
            if (row == 11 && column == 3) expected = "filled in";
            ASSERT_EQ(copy.CellText(row, column), expected) << row << "," << column;
            EXPECT_EQ(copy.StyleOf(row, column).bold, row == 10 && column == 2)
                << row << "," << column;
        }
    }
}

TEST(CellLookupTest, SavedSheetKeepsItsRowRecordsAndAddsOneOnlyForAnEditedRow) {
    BiffBuilder b(false);
    b.StandardGlobals();
    b.Record(kEof, {});
    b.SheetStart();
    // ROW records for rows 1 and 5 (row 5 formatted, without cells); cells in rows 1, 3 and 8.
    for (const int row : {0, 4}) {
        std::vector<std::uint8_t> body(16, 0);
        body[0] = static_cast<std::uint8_t>(row);
        body[6] = 0xFF;
        body[12] = row == 4 ? 0x80 : 0;
        body[13] = 0x01;
        body[14] = 15;
        b.Record(0x0208, body);
    }
    for (const int row : {0, 2, 7}) {
        auto label = BiffBuilder::CellHead(row, 0);
        BiffBuilder::AddU16(label, 1);
        label.push_back('x');
        b.Record(kLabel, label);
    }
    b.Record(kEof, {});
    workbook::Workbook book = workbook::Workbook::FromBytes(b.File());
    book.Sheet(1).SetCellText(10, 2, "new");  // row 10, so the sheet is written anew

    const auto stream = workbook_test::WorkbookStream(book.Serialize());
    const auto globals = workbook_test::Substream(stream, 0);
    const auto sheet =
        workbook_test::Substream(stream, globals.back().offset + 4 + globals.back().body.size());
    std::vector<int> rowRecords;
    for (const auto& record : sheet) {
        if (record.id == 0x0208) rowRecords.push_back(record.body[0] | (record.body[1] << 8));
    }
    // Rows 3 and 8 had cells but no ROW record, and were not edited: they still have none.
    EXPECT_EQ(rowRecords, (std::vector<int>{0, 4, 9}));
}

}  // namespace
