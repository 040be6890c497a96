#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "biff_builder.h"
#include "journal_headers.h"
#include "temporary_folder.h"
#include "workbook/workbook.h"

namespace {

using workbook::HorizontalAlignment;
using workbook::VerticalAlignment;
using workbook::Workbook;
using workbook::Worksheet;

using testing_support::JournalHeaderTexts;

using testing_support::TemporaryFolder;

void WriteHeader(Worksheet& sheet) {
    for (int c = 1; c <= 15; ++c) sheet.SetColumnTextFormat(c);
    for (int c = 1; c <= 15; ++c) sheet.SetCellText(1, c, JournalHeaderTexts[c - 1]);
    for (int c = 1; c <= 15; ++c) {
        sheet.SetCellFontName(1, c, "Arial Cyr");
        sheet.SetCellFontSize(1, c, 8);
        sheet.SetCellFontBold(1, c, true);
    }
    for (int c = 1; c <= 15; ++c) sheet.SetColumnVerticalAlignment(c, VerticalAlignment::Center);
    sheet.SetRowHorizontalAlignment(1, HorizontalAlignment::Center);
}

void WriteRow(Worksheet& sheet, int row, const std::string& student) {
    for (int c = 1; c <= 15; ++c) {
        if (c != 4) sheet.SetCellText(row, c, c == 3 ? student : "значение " + std::to_string(c));
        sheet.SetCellFontName(row, c, "Arial Cyr");
        sheet.SetCellFontSize(row, c, 8);
        sheet.SetCellFontBold(row, c, false);
    }
    for (int c = 1; c <= 15; ++c) {
        if (c != 11) sheet.AutoFitColumn(c);
    }
}

TEST(JournalRoundTripTest, NewJournalKeepsTextsFontsFormatsAlignmentAndProtection) {
    const TemporaryFolder folder("workbook-journal");
    const std::string path = folder / "journal.xls";
    {
        Workbook book = Workbook::New();
        WriteHeader(book.Sheet(1));
        WriteRow(book.Sheet(1), 2, "Иванов И.И.");
        book.Sheet(1).Protect("секрет");
        book.SaveAs(path);
    }
    Workbook book = Workbook::Open(path);
    EXPECT_EQ(book.FileFormat(), workbook::Format::Biff5);
    EXPECT_EQ(book.CodePage(), 1251);
    const Worksheet& sheet = book.Sheet(1);
    for (int c = 1; c <= 15; ++c) EXPECT_EQ(sheet.CellText(1, c), JournalHeaderTexts[c - 1]) << c;
    EXPECT_EQ(sheet.CellText(2, 3), "Иванов И.И.");
    EXPECT_EQ(sheet.CellText(2, 4), "");
    EXPECT_EQ(sheet.LastUsedRow(), 2);
    EXPECT_EQ(sheet.LastUsedColumn(), 15);

    const auto header = sheet.StyleOf(1, 7);
    EXPECT_EQ(header.fontName, "Arial Cyr");
    EXPECT_EQ(header.fontPoints, 8);
    EXPECT_TRUE(header.bold);
    EXPECT_EQ(header.numberFormat, "@");
    EXPECT_EQ(header.horizontal, HorizontalAlignment::Center);
    EXPECT_EQ(header.vertical, VerticalAlignment::Center);

    // The empty cell of column 4 got the row's font as a formatted blank.
    for (int c : {3, 4}) {
        const auto result = sheet.StyleOf(2, c);
        EXPECT_EQ(result.fontName, "Arial Cyr") << c;
        EXPECT_EQ(result.fontPoints, 8) << c;
        EXPECT_FALSE(result.bold) << c;
        EXPECT_EQ(result.numberFormat, "@") << c;
        EXPECT_EQ(result.horizontal, HorizontalAlignment::General) << c;
        EXPECT_EQ(result.vertical, VerticalAlignment::Center) << c;
    }
    // An untouched cell below the journal still has the column's format.
    EXPECT_EQ(sheet.StyleOf(50, 2).numberFormat, "@");
    EXPECT_TRUE(sheet.IsProtected());
    Workbook reopened = Workbook::Open(path);
    EXPECT_THROW(reopened.Sheet(1).Unprotect("wrong"), workbook::WrongPasswordError);
    EXPECT_NO_THROW(reopened.Sheet(1).Unprotect("секрет"));
}

TEST(JournalRoundTripTest, AutoFitFollowsTheWidestLineAndKeepsOtherColumns) {
    Workbook book = Workbook::New();
    Worksheet& sheet = book.Sheet(1);
    WriteHeader(sheet);
    const int untouched = sheet.ColumnWidth(11);
    const int empty = sheet.ColumnWidth(20);
    sheet.AutoFitColumn(20);
    EXPECT_EQ(sheet.ColumnWidth(20), empty) << "a column without text keeps its width";

    sheet.SetCellText(2, 16, "WWWWWWWWWWWWWWWWWWWW");
    sheet.SetCellText(3, 17, "WWWWWWWWWWWWWWWWWWWW\niii");
    sheet.SetCellText(3, 18, "iii\nWWWWWWWWWWWWWWWWWWWW");
    sheet.SetCellText(2, 19, "iiiiiiiiiiiiiiiiiiii");
    for (int c = 16; c <= 19; ++c) sheet.AutoFitColumn(c);
    EXPECT_EQ(sheet.ColumnWidth(16), sheet.ColumnWidth(17));
    EXPECT_EQ(sheet.ColumnWidth(16), sheet.ColumnWidth(18));
    EXPECT_GT(sheet.ColumnWidth(16), 3 * sheet.ColumnWidth(19));
    // 20 capital W in Arial 10 (944/1000 em at 13.33 px) are 252 pixels, 257 with the cell
    // margins: 36.7 widths of the 7-pixel digit.
    EXPECT_NEAR(sheet.ColumnWidth(16) / 256.0, 36.7, 0.1);

    // Bold and size count: the bold 8-point header is narrower than the same text at 16 points.
    sheet.SetCellText(1, 21, "Комментарий");
    sheet.SetCellFontSize(1, 21, 16);
    sheet.AutoFitColumn(21);
    sheet.AutoFitColumn(14);
    EXPECT_GT(sheet.ColumnWidth(21), sheet.ColumnWidth(14) * 3 / 2);

    sheet.SetCellText(2, 22, std::string(300, 'W'));
    sheet.AutoFitColumn(22);
    EXPECT_EQ(sheet.ColumnWidth(22), 255 * 256) << "Excel's limit of 255 characters";
    EXPECT_EQ(sheet.ColumnWidth(11), untouched);
}

TEST(JournalRoundTripTest, ThousandAppendedRowsReuseFontsAndFormats) {
    const TemporaryFolder folder("workbook-journal");
    const std::string path = folder / "journal.xls";
    {
        Workbook book = Workbook::New();
        WriteHeader(book.Sheet(1));
        book.SaveAs(path);
    }
    for (int batch = 0; batch < 4; ++batch) {
        Workbook book = Workbook::Open(path);
        for (int i = 0; i < 250; ++i) {
            const int row = 2 + batch * 250 + i;
            WriteRow(book.Sheet(1), row, "Студент " + std::to_string(row));
        }
        book.Sheet(1).Protect("pw");
        book.Save();
        Workbook again = Workbook::Open(path);
        again.Sheet(1).Unprotect("pw");
        again.Save();
    }
    Workbook book = Workbook::Open(path);
    EXPECT_EQ(book.Sheet(1).LastUsedRow(), 1001);
    EXPECT_EQ(book.Sheet(1).CellText(1001, 3), "Студент 1001");
    EXPECT_EQ(book.Sheet(1).CellText(500, 15), "значение 15");

    const auto stream = workbook_test::WorkbookStream(book.Serialize());
    int xfs = 0, fonts = 0;
    for (const auto& record : workbook_test::Substream(stream, 0)) {
        xfs += record.id == 0x00E0;
        fonts += record.id == 0x0031;
    }
    // 16 standard XFs plus a handful of combinations of font, format and alignment.
    EXPECT_LE(xfs, 16 + 12);
    EXPECT_LE(fonts, 5 + 3);
}

TEST(JournalRoundTripTest, Biff5TextIsCutTo255Characters) {
    Workbook book = Workbook::New();
    std::string longText(200, 'a');
    for (int i = 0; i < 100; ++i) longText += "б";
    book.Sheet(1).SetCellText(1, 1, longText);
    book.Sheet(1).SetCellText(1, 2, std::string(255, 'x'));
    Workbook reread = Workbook::FromBytes(book.Serialize());
    std::string cut = std::string(200, 'a');
    for (int i = 0; i < 55; ++i) cut += "б";
    EXPECT_EQ(reread.Sheet(1).CellText(1, 1), cut);
    EXPECT_EQ(reread.Sheet(1).CellText(1, 2), std::string(255, 'x'));
}

TEST(JournalRoundTripTest, OperationsOutsideTheSheetAreErrors) {
    Workbook book = Workbook::New();
    EXPECT_THROW(book.Sheet(2), workbook::Error);
    EXPECT_THROW(book.Sheet(0), workbook::Error);
    EXPECT_THROW(book.Sheet(1).SetCellText(0, 1, "x"), workbook::Error);
    EXPECT_THROW(book.Sheet(1).SetCellText(1, 257, "x"), workbook::Error);
    EXPECT_THROW(book.Sheet(1).SetCellText(16385, 1, "x"), workbook::Error);
    EXPECT_THROW(book.Save(), workbook::Error) << "a new workbook has no file yet";
}

}  // namespace
