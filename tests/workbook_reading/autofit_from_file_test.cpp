// AutoFit measures text read from the file straight from its bytes (BIFF5 code-page text, BIFF8
// shared strings); text written in the session goes through the general character path. Both
// must give the same width for the same text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_builder.h"
#include "workbook/workbook.h"

namespace {

using workbook_test::BiffBuilder;

constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kEof = 0x000A;

// Each text is fitted twice: in column 2i+1 as read from the file, in column 2i+2 as written by
// SetCellText; the widths must agree, and be wider than an empty column.
void ExpectFileAndSessionWidthsAgree(workbook::Worksheet& sheet,
                                     const std::vector<std::string>& texts) {
    const int empty = sheet.ColumnWidth(200);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const int fromFile = static_cast<int>(2 * i + 1);
        const int written = fromFile + 1;
        ASSERT_EQ(sheet.CellText(1, fromFile), texts[i]) << "case " << i;
        sheet.SetCellText(1, written, texts[i]);
        sheet.AutoFitColumn(fromFile);
        sheet.AutoFitColumn(written);
        EXPECT_EQ(sheet.ColumnWidth(fromFile), sheet.ColumnWidth(written)) << "case " << i;
        EXPECT_GT(sheet.ColumnWidth(fromFile), empty) << "case " << i;
    }
}

TEST(AutoFitFromFileTest, Biff5CodePageTextMeasuresLikeWrittenText) {
    // Windows-1251 bytes: "Студент" = D1 F2 F3 E4 E5 ED F2.
    const std::string student = "\xD1\xF2\xF3\xE4\xE5\xED\xF2";
    std::string manyLines;
    for (int i = 0; i < 120; ++i) manyLines += "i\n";  // within the 255 characters of BIFF5
    manyLines += "WWWWWWWWWWWW";
    struct Case {
        std::string bytes;  // as stored, Windows-1251
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"iiiiiiiiiiiiWWWWWWWWWWWW", "iiiiiiiiiiiiWWWWWWWWWWWW"},
        {student + " " + student + " " + student, "Студент Студент Студент"},
        {"WWWWWWWWWWWWWW\nii", "WWWWWWWWWWWWWW\nii"},
        {"ii\r\nWWWWWWWWWWWWWW\nii", "ii\r\nWWWWWWWWWWWWWW\nii"},
        {manyLines, manyLines},
    };
    BiffBuilder b(false);
    b.StandardGlobals();
    b.Record(kEof, {});
    b.SheetStart();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto label = BiffBuilder::CellHead(0, static_cast<int>(2 * i));
        BiffBuilder::AddU16(label, static_cast<unsigned>(cases[i].bytes.size()));
        for (char c : cases[i].bytes) label.push_back(static_cast<std::uint8_t>(c));
        b.Record(kLabel, label);
    }
    b.Record(kEof, {});

    workbook::Workbook book = workbook::Workbook::FromBytes(b.File());
    std::vector<std::string> texts;
    for (const Case& c : cases) texts.push_back(c.utf8);
    ExpectFileAndSessionWidthsAgree(book.Sheet(1), texts);
}

void AddString8(std::vector<std::uint8_t>& sst, const std::string& ascii) {
    BiffBuilder::AddU16(sst, static_cast<unsigned>(ascii.size()));
    sst.push_back(0);
    for (char c : ascii) sst.push_back(static_cast<std::uint8_t>(c));
}

void AddString16(std::vector<std::uint8_t>& sst, const std::u16string& text) {
    BiffBuilder::AddU16(sst, static_cast<unsigned>(text.size()));
    sst.push_back(1);
    for (char16_t c : text) BiffBuilder::AddU16(sst, c);
}

TEST(AutoFitFromFileTest, Biff8SharedStringsMeasureAndReadLikeWrittenText) {
    std::vector<std::uint8_t> sst;
    BiffBuilder::AddU32(sst, 6);
    BiffBuilder::AddU32(sst, 6);
    AddString8(sst, "iiiiiiiiiiiiWWWWWWWWWWWW");  // 0: 8-bit
    AddString16(sst, u"Студент\nЖЖЖЖЖЖЖЖЖЖЖЖ");   // 1: 16-bit, two lines
    // 2: rich text (two runs) and a phonetic block, both to be skipped: the strings after it
    // must still be found.
    BiffBuilder::AddU16(sst, 14);
    sst.push_back(0x0C);
    BiffBuilder::AddU16(sst, 2);
    BiffBuilder::AddU32(sst, 3);
    for (char c : std::string("WWWWWWWiiiiiii")) sst.push_back(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 8; ++i) sst.push_back(0);    // runs
    sst.insert(sst.end(), {1, 2, 3});                // phonetic block
    AddString16(sst, u"a\U0001F600bWWWWWWWWWWWWW");  // 3: a surrogate pair
    AddString16(sst, u"\xD800WWWWWWWWWWWWWWWW");     // 4: a lone high surrogate
    // 5: ten 'Ж', split after the fourth: the other six go on in a CONTINUE record, after a
    // fresh option byte.
    BiffBuilder::AddU16(sst, 10);
    sst.push_back(1);
    for (int i = 0; i < 4; ++i) BiffBuilder::AddU16(sst, u'Ж');
    std::vector<std::uint8_t> continued = {1};
    for (int i = 0; i < 6; ++i) BiffBuilder::AddU16(continued, u'Ж');

    BiffBuilder b(true);
    b.StandardGlobals();
    b.Record(kSst, sst);
    b.Record(kContinue, continued);
    b.Record(kEof, {});
    b.SheetStart();
    for (int i = 0; i < 6; ++i) {
        auto cell = BiffBuilder::CellHead(0, 2 * i);
        BiffBuilder::AddU32(cell, static_cast<std::uint32_t>(i));
        b.Record(kLabelSst, cell);
    }
    b.Record(kEof, {});

    workbook::Workbook book = workbook::Workbook::FromBytes(b.File());
    ExpectFileAndSessionWidthsAgree(
        book.Sheet(1), {"iiiiiiiiiiiiWWWWWWWWWWWW", "Студент\nЖЖЖЖЖЖЖЖЖЖЖЖ", "WWWWWWWiiiiiii",
                        "a\U0001F600bWWWWWWWWWWWWW", "\uFFFDWWWWWWWWWWWWWWWW", "ЖЖЖЖЖЖЖЖЖЖ"});
}

}  // namespace
