// A save changes only the records its edit needs: each case edits a workbook made by another
// program (or built record by record as other writers lay it out), saves it and compares the
// workbook streams record by record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_builder.h"
#include "journal_writer.h"
#include "record_diff.h"
#include "result_row_explains.h"
#include "workbook/workbook.h"

namespace {

using workbook_test::BiffBuilder;
using workbook_test::EditExplains;
using workbook_test::Record;
using workbook_test::UnexplainedChanges;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The recorder's edit of a journal: one result in the first free row, its fonts, AutoFit of
// every journal column but the unfitted one, protection.
struct RecorderEdit {
    int row = 0;  // the row written, from 1
    EditExplains explains;
};

RecorderEdit AppendResult(workbook::Workbook& book) {
    workbook::Worksheet& sheet = book.Sheet(1);
    sheet.Unprotect("secret");
    RecorderEdit edit;
    edit.row = journal_writer::FindFreeRow(sheet);
    std::vector<std::string> values(journal_writer::kColumns, "значение");
    values[2] = "Новиков Олег";
    journal_writer::WriteResultRow(sheet, edit.row, values);
    sheet.Protect("secret");
    edit.explains =
        journal_writer::ResultRowExplains(edit.row, book.FileFormat() == workbook::Format::Biff8);
    return edit;
}

TEST(SaveChangesOnlyTest, RecorderEditOfJournalsByOtherPrograms) {
    for (const char* name : {"libreoffice97.xls", "gnumeric95.xls"}) {
        SCOPED_TRACE(name);
        auto book = workbook::Workbook::Open(std::string(WORKBOOK_FIXTURES) + "/" + name);
        const auto before = workbook_test::WorkbookStream(book.Serialize());
        const RecorderEdit edit = AppendResult(book);
        const auto after = workbook_test::WorkbookStream(book.Serialize());
        EXPECT_EQ(Joined(UnexplainedChanges(before, after, edit.explains)), "");

        const auto reread = workbook::Workbook::FromBytes(book.Serialize());
        EXPECT_EQ(reread.Sheet(1).CellText(edit.row, 3), "Новиков Олег");
        EXPECT_TRUE(reread.Sheet(1).IsProtected());
    }
}

std::vector<std::uint8_t> Text(bool biff8, int row, int column, const std::string& text) {
    auto body = BiffBuilder::CellHead(row, column);
    BiffBuilder::AddU16(body, static_cast<unsigned>(text.size()));
    if (biff8) body.push_back(0);
    body.insert(body.end(), text.begin(), text.end());
    return body;
}

std::vector<std::uint8_t> ColInfo(int first, int last, int width, std::size_t size) {
    std::vector<std::uint8_t> body;
    for (const int value : {first, last, width, 15, 0, 0}) {
        BiffBuilder::AddU16(body, static_cast<unsigned>(value));
    }
    body.resize(size);
    return body;
}

std::vector<std::uint8_t> RowRecord(int row, int options) {
    std::vector<std::uint8_t> body(16, 0);
    body[0] = static_cast<std::uint8_t>(row);
    body[4] = 7;
    body[6] = 0xFF;
    body[12] = static_cast<std::uint8_t>(options);
    body[13] = 0x01;
    body[14] = 15;
    return body;
}

std::vector<std::uint8_t> Dimensions(bool biff8, int rowEnd, int columnEnd) {
    std::vector<std::uint8_t> body;
    if (biff8) {
        BiffBuilder::AddU32(body, 0);
        BiffBuilder::AddU32(body, static_cast<std::uint32_t>(rowEnd));
    } else {
        BiffBuilder::AddU16(body, 0);
        BiffBuilder::AddU16(body, static_cast<unsigned>(rowEnd));
    }
    for (const int value : {0, columnEnd, 0})
        BiffBuilder::AddU16(body, static_cast<unsigned>(value));
    return body;
}

// Two sheets laid out as other writers do, with what the engine keeps without modelling it
// fully: column settings past column IV (256), an 11-byte COLINFO, a PROTECT record saying
// "not protected", a hidden row, a row with cells but no ROW record, a MULRK of one cell, a
// formula, a merged range, no row index.
std::vector<std::byte> ForeignWorkbook(bool biff8) {
    BiffBuilder b(biff8);
    b.StandardGlobals();
    b.ExtraSheet("Other");
    b.Record(0x000A, {});

    b.SheetStart();
    b.Record(0x0055, {8, 0});                      // DEFCOLWIDTH
    b.Record(0x007D, ColInfo(0, 0, 3000, 12));     // column A
    b.Record(0x007D, ColInfo(1, 3, 2500, 11));     // B:D, 11 bytes
    b.Record(0x007D, ColInfo(20, 299, 4000, 12));  // U to past IV
    b.Record(0x0012, {0, 0});                      // PROTECT 0
    b.Record(0x0200, Dimensions(biff8, 5, 7));
    b.Record(0x0208, RowRecord(0, 0x20));  // hidden
    b.Record(0x0208, RowRecord(1, 0));
    b.Record(0x0208, RowRecord(2, 0x20));  // hidden, no cells
    b.Record(0x0204, Text(biff8, 0, 0, "hidden row"));
    auto blanks = BiffBuilder::CellHead(1, 0);
    for (int c = 1; c < 6; ++c) BiffBuilder::AddU16(blanks, 15);
    BiffBuilder::AddU16(blanks, 5);
    b.Record(0x00BE, blanks);  // MULBLANK A2:F2
    auto number = BiffBuilder::CellHead(1, 6);
    BiffBuilder::AddU32(number, (42u << 2) | 2);
    b.Record(0x027E, number);
    b.Record(0x0204, Text(biff8, 3, 0, "no ROW record"));
    auto one = BiffBuilder::CellHead(3, 1);
    BiffBuilder::AddU32(one, (7u << 2) | 2);
    BiffBuilder::AddU16(one, 1);
    b.Record(0x00BD, one);  // MULRK of one cell
    auto formula = BiffBuilder::CellHead(4, 0);
    BiffBuilder::AddF64(formula, 7);
    BiffBuilder::AddU16(formula, 0);
    BiffBuilder::AddU32(formula, 0);
    BiffBuilder::AddU16(formula, 3);
    for (const std::uint8_t ptg : {0x1E, 7, 0}) formula.push_back(ptg);  // =7
    b.Record(0x0006, formula);
    std::vector<std::uint8_t> window(biff8 ? 18 : 10, 0);
    window[0] = 0xB6;
    b.Record(0x023E, window);
    std::vector<std::uint8_t> merged;
    for (const int value : {1, 3, 4, 1, 2})
        BiffBuilder::AddU16(merged, static_cast<unsigned>(value));
    b.Record(0x00E5, merged);  // B4:C5
    b.Record(0x000A, {});

    b.SheetStart();
    b.Record(0x0200, Dimensions(biff8, 1, 1));
    b.Record(0x0208, RowRecord(0, 0));
    b.Record(0x0204, Text(biff8, 0, 0, "keep"));
    b.Record(0x000A, {});
    return b.File();
}

TEST(SaveChangesOnlyTest, EditOfForeignWorkbookKeepsWhatItDoesNotChange) {
    struct Case {
        bool biff8;
        bool protect;
    };
    for (const Case c :
         {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.biff8 ? "BIFF8" : "BIFF5") + (c.protect ? ", protected" : ""));
        auto book = workbook::Workbook::FromBytes(ForeignWorkbook(c.biff8));
        const auto before = workbook_test::WorkbookStream(book.Serialize());
        auto& sheet = book.Sheet(1);
        sheet.SetCellText(2, 3, "новый текст в строке два");  // inside the MULBLANK
        sheet.SetCellFontBold(2, 3, true);
        sheet.AutoFitColumn(1);  // its own COLINFO
        sheet.AutoFitColumn(3);  // inside the 11-byte COLINFO of B:D
        if (c.protect) sheet.Protect("pw");
        const auto after = workbook_test::WorkbookStream(book.Serialize());

        EditExplains explains;
        explains.cells = {{1, 2}};
        explains.rows = {1};
        explains.columns = {0, 2};
        explains.protection = c.protect;
        explains.styles = true;
        explains.strings = c.biff8;
        EXPECT_EQ(Joined(UnexplainedChanges(before, after, explains)), "");

        // The edits themselves are there.
        const auto records = workbook_test::SubstreamRecords(after)[1];
        std::vector<std::vector<std::uint8_t>> columnRecords;
        for (const Record& r : records) {
            if (r.id == 0x007D) columnRecords.push_back(r.body);
        }
        ASSERT_EQ(columnRecords.size(), 5u);
        EXPECT_EQ(columnRecords[1].size(), 11u);  // B, cut from B:D
        EXPECT_EQ(columnRecords[2].size(), 12u);  // C, fitted
        EXPECT_EQ(columnRecords[3].size(), 11u);  // D
        EXPECT_EQ(columnRecords[4], ColInfo(20, 299, 4000, 12));
        const auto reread = workbook::Workbook::FromBytes(book.Serialize());
        EXPECT_EQ(reread.Sheet(1).CellText(2, 3), "новый текст в строке два");
        EXPECT_TRUE(reread.Sheet(1).StyleOf(2, 3).bold);
        EXPECT_NE(reread.Sheet(1).ColumnWidth(1), 3000);
        EXPECT_NE(reread.Sheet(1).ColumnWidth(3), 2500);
        EXPECT_EQ(reread.Sheet(1).ColumnWidth(4), 2500);
        EXPECT_EQ(reread.Sheet(1).IsProtected(), c.protect);
        EXPECT_EQ(reread.Sheet(1).CellText(4, 2), "7");
        EXPECT_EQ(reread.Sheet(2).CellText(1, 1), "keep");
    }
}

TEST(SaveChangesOnlyTest, ComparisonReportsChangesTheEditDoesNotExplain) {
    const auto file = ForeignWorkbook(false);
    const auto stream = workbook_test::WorkbookStream(file);
    const auto records = workbook_test::SubstreamRecords(stream);
    // Streams built from changed record lists, each with the sheets where BiffBuilder puts them.
    auto rebuilt = [&](auto change) {
        auto substreams = records;
        change(substreams);
        std::vector<std::byte> out;
        std::vector<std::size_t> boundSheets;
        for (auto& substream : substreams) {
            if (&substream != &substreams.front()) {
                const std::size_t at = out.size();
                for (std::size_t field : boundSheets) {
                    if (field != 0) {
                        for (int k = 0; k < 4; ++k)
                            out[field + k] = std::byte((at >> (8 * k)) & 0xFF);
                        boundSheets.erase(boundSheets.begin());
                        break;
                    }
                }
            }
            for (const Record& r : substream) {
                if (r.id == 0x0085) boundSheets.push_back(out.size() + 4);
                for (const unsigned value :
                     {unsigned{r.id}, static_cast<unsigned>(r.body.size())}) {
                    out.push_back(std::byte(value & 0xFF));
                    out.push_back(std::byte(value >> 8));
                }
                for (std::uint8_t x : r.body) out.push_back(std::byte(x));
            }
        }
        return out;
    };
    struct Case {
        const char* what;
        void (*change)(std::vector<std::vector<Record>>&);
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, ""},
        {"a cell elsewhere", [](auto& s) { s[1][13].body[8] = 'Y'; },
         "sheet 1: cell at row 4, column 1 changed\n"},
        {"a column's width", [](auto& s) { s[1][3].body[4] = 9; },
         "sheet 1: settings of column 2 changed\nsheet 1: settings of column 3 changed\n"
         "sheet 1: settings of column 4 changed\n"},
        {"a record moved", [](auto& s) { std::swap(s[1][16], s[1][17]); },
         "sheet 1: record 0x023E removed\nsheet 1: record 0x023E added\n"},
        {"a ROW record", [](auto& s) { s[1][9].body[12] = 0; },
         "sheet 1: record 0x0208 removed (row 3)\nsheet 1: record 0x0208 added (row 3)\n"},
        {"the other sheet", [](auto& s) { s[2][3].body[8] = 'X'; },
         "sheet 2: record 0x0204 removed\nsheet 2: record 0x0204 added\n"},
    };
    EditExplains explains;
    explains.cells = {{1, 2}};
    explains.rows = {1};
    explains.columns = {0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Joined(UnexplainedChanges(stream, rebuilt(c.change), explains)), c.expected);
    }
}

}  // namespace
