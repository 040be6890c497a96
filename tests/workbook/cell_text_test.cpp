#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_builder.h"
#include "workbook/workbook.h"

namespace {

using workbook_test::BiffBuilder;

struct CellCase {
    int row;  // from 1
    int column;
    const char* text;
};

// Cells of every kind that holds a value; the same layout in BIFF5 and BIFF8.
void AddCommonCells(BiffBuilder& b, bool biff8) {
    auto body = BiffBuilder::CellHead(1, 0);
    BiffBuilder::AddF64(body, 72.5);
    b.Record(0x0203, body);  // NUMBER

    body = BiffBuilder::CellHead(1, 1);
    BiffBuilder::AddU32(body, (12345u << 2) | 2);
    b.Record(0x027E, body);  // RK integer

    body = BiffBuilder::CellHead(1, 2);
    BiffBuilder::AddU32(body, (1234u << 2) | 3);
    b.Record(0x027E, body);  // RK integer / 100

    body = BiffBuilder::CellHead(1, 3);  // MULRK over columns 4 and 5
    body.resize(4);
    BiffBuilder::AddU16(body, 15);
    BiffBuilder::AddU32(body, (1u << 2) | 2);
    BiffBuilder::AddU16(body, 15);
    BiffBuilder::AddU32(body, static_cast<std::uint32_t>(-3 * 4) | 2);
    BiffBuilder::AddU16(body, 4);
    b.Record(0x00BD, body);

    auto formula = [&](int column, std::vector<std::uint8_t> result) {
        auto f = BiffBuilder::CellHead(2, column);
        f.insert(f.end(), result.begin(), result.end());
        BiffBuilder::AddU16(f, 0);  // options
        BiffBuilder::AddU32(f, 0);  // not used
        BiffBuilder::AddU16(f, 1);  // formula size
        f.push_back(0x1D);          // tBool (content irrelevant here)
        b.Record(0x0006, f);
    };
    std::vector<std::uint8_t> number;
    BiffBuilder::AddF64(number, 145);
    formula(0, number);
    formula(1, {0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF});  // text result in STRING
    if (biff8) {
        b.Record(0x0207, {4, 0, 0, 'a', 'b', 'c', 'd'});
    } else {
        b.Record(0x0207, {4, 0, 'a', 'b', 'c', 'd'});
    }
    formula(2, {0x01, 0, 1, 0, 0, 0, 0xFF, 0xFF});     // TRUE
    formula(3, {0x02, 0, 0x07, 0, 0, 0, 0xFF, 0xFF});  // #DIV/0!
    formula(4, {0x03, 0, 0, 0, 0, 0, 0xFF, 0xFF});     // empty text

    body = BiffBuilder::CellHead(3, 0);
    body.push_back(0);
    body.push_back(0);
    b.Record(0x0205, body);  // BOOLERR FALSE
    body = BiffBuilder::CellHead(3, 1);
    body.push_back(0x2A);
    body.push_back(1);
    b.Record(0x0205, body);                         // BOOLERR #N/A
    b.Record(0x0201, BiffBuilder::CellHead(3, 2));  // BLANK
    body = BiffBuilder::CellHead(3, 3);
    body.resize(4);
    BiffBuilder::AddU16(body, 15);
    BiffBuilder::AddU16(body, 15);
    BiffBuilder::AddU16(body, 4);
    b.Record(0x00BE, body);  // MULBLANK
}

const CellCase kCommonCases[] = {
    {2, 1, "72.5"},    {2, 2, "12345"}, {2, 3, "12.34"}, {2, 4, "1"},
    {2, 5, "-3"},      {3, 1, "145"},   {3, 2, "abcd"},  {3, 3, "TRUE"},
    {3, 4, "#DIV/0!"}, {3, 5, ""},      {4, 1, "FALSE"}, {4, 2, "#N/A"},
    {4, 3, ""},        {4, 4, ""},      {4, 5, ""},      {9, 9, ""},
};

TEST(CellTextTest, Biff8CellsOfEveryKind) {
    BiffBuilder b(true);
    b.StandardGlobals();
    // Shared strings: "Студент" in 16-bit characters, then "abcdefghij" whose last six
    // characters continue in a CONTINUE record, now 16-bit, after a repeated option byte.
    std::vector<std::uint8_t> sst;
    BiffBuilder::AddU32(sst, 2);
    BiffBuilder::AddU32(sst, 2);
    const std::u16string student = u"Студент";
    BiffBuilder::AddU16(sst, static_cast<unsigned>(student.size()));
    sst.push_back(1);
    for (char16_t c : student) BiffBuilder::AddU16(sst, c);
    BiffBuilder::AddU16(sst, 10);
    sst.push_back(0);
    for (char c : std::string("abcd")) sst.push_back(static_cast<std::uint8_t>(c));
    b.Record(0x00FC, sst);
    std::vector<std::uint8_t> rest = {1};
    for (char c : std::string("efghij")) BiffBuilder::AddU16(rest, static_cast<unsigned>(c));
    b.Record(0x003C, rest);
    b.Record(0x000A, {});
    b.SheetStart();
    for (int i = 0; i < 2; ++i) {
        auto body = BiffBuilder::CellHead(0, i);
        BiffBuilder::AddU32(body, static_cast<std::uint32_t>(i));
        b.Record(0x00FD, body);  // LABELSST
    }
    auto label = BiffBuilder::CellHead(0, 2);  // BIFF8 LABEL, 16-bit characters
    BiffBuilder::AddU16(label, 2);
    label.push_back(1);
    BiffBuilder::AddU16(label, u'Ж');
    BiffBuilder::AddU16(label, u'!');
    b.Record(0x0204, label);
    AddCommonCells(b, true);
    b.Record(0x000A, {});

    const auto book = workbook::Workbook::FromBytes(b.File());
    EXPECT_EQ(book.FileFormat(), workbook::Format::Biff8);
    const auto& sheet = book.Sheet(1);
    EXPECT_EQ(sheet.CellText(1, 1), "Студент");
    EXPECT_EQ(sheet.CellText(1, 2), "abcdefghij");
    EXPECT_EQ(sheet.CellText(1, 3), "Ж!");
    for (const auto& c : kCommonCases) {
        EXPECT_EQ(sheet.CellText(c.row, c.column), c.text) << c.row << "," << c.column;
    }
    EXPECT_EQ(sheet.LastUsedRow(), 4);
    EXPECT_EQ(sheet.LastUsedColumn(), 5);
}

struct SplitStringCase {
    const char* name;
    std::uint8_t flags;      // option flags of the split string: 0x08 rich text, 0x04 phonetic
    std::size_t splitAfter;  // bytes of the string's characters and trailing part before the cut
};

// A shared string with formatting runs or a phonetic block, cut by a CONTINUE record inside its
// characters or inside the part after them, then a plain string: both read back exactly, so the
// reader skipped just the parts the flags announce, wherever the cut fell.
TEST(CellTextTest, Biff8SharedStringsWithRichTextOrPhoneticPartsAcrossContinue) {
    const std::u16string split = u"Студенты";  // 16-bit characters, 16 bytes
    const SplitStringCase cases[] = {
        {"RichTextCutInTheCharacters", 0x08, 6},
        {"RichTextCutInTheRuns", 0x08, 16 + 5},
        {"PhoneticCutInTheCharacters", 0x04, 6},
        {"PhoneticCutInTheBlock", 0x04, 16 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The string's characters and the trailing part its flags announce: two runs of four
        // bytes, or a phonetic block of five bytes.
        std::vector<std::uint8_t> body;
        for (char16_t ch : split) BiffBuilder::AddU16(body, ch);
        const std::size_t trailing = c.flags == 0x08 ? 8 : 5;
        for (std::size_t i = 0; i < trailing; ++i)
            body.push_back(static_cast<std::uint8_t>(0xA0 + i));

        std::vector<std::uint8_t> sst;
        BiffBuilder::AddU32(sst, 2);
        BiffBuilder::AddU32(sst, 2);
        BiffBuilder::AddU16(sst, static_cast<unsigned>(split.size()));
        sst.push_back(static_cast<std::uint8_t>(c.flags | 0x01));
        if (c.flags == 0x08) BiffBuilder::AddU16(sst, 2);  // runs
        if (c.flags == 0x04) BiffBuilder::AddU32(sst, 5);  // phonetic block size
        for (std::size_t i = 0; i < c.splitAfter; ++i) sst.push_back(body[i]);
        std::vector<std::uint8_t> rest;
        // A cut inside the characters repeats the option byte: 16-bit characters go on.
        if (c.splitAfter < 2 * split.size()) rest.push_back(0x01);
        for (std::size_t i = c.splitAfter; i < body.size(); ++i) rest.push_back(body[i]);
        BiffBuilder::AddU16(rest, 5);  // the plain string after it
        rest.push_back(0);
        for (char ch : std::string("after")) rest.push_back(static_cast<std::uint8_t>(ch));

        BiffBuilder b(true);
        b.StandardGlobals();
        b.Record(0x00FC, sst);   // SST
        b.Record(0x003C, rest);  // CONTINUE
        b.Record(0x000A, {});
        b.SheetStart();
        for (int i = 0; i < 2; ++i) {
            auto cell = BiffBuilder::CellHead(0, i);
            BiffBuilder::AddU32(cell, static_cast<std::uint32_t>(i));
            b.Record(0x00FD, cell);  // LABELSST
        }
        b.Record(0x000A, {});

        try {
            const auto book = workbook::Workbook::FromBytes(b.File());
            EXPECT_EQ(book.Sheet(1).CellText(1, 1), "Студенты");
            EXPECT_EQ(book.Sheet(1).CellText(1, 2), "after");
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(CellTextTest, Biff5CellsOfEveryKind) {
    BiffBuilder b(false);
    b.StandardGlobals();
    b.Record(0x000A, {});
    b.SheetStart();
    auto label = BiffBuilder::CellHead(0, 0);
    BiffBuilder::AddU16(label, 3);
    for (std::uint8_t c : {0xC6, 0xE8, 0xF0}) label.push_back(c);  // "Жир" in cp1251
    b.Record(0x0204, label);
    auto rich = BiffBuilder::CellHead(0, 1);
    BiffBuilder::AddU16(rich, 2);
    rich.push_back('o');
    rich.push_back('k');
    rich.push_back(1);  // one formatting run
    rich.push_back(0);
    rich.push_back(0);
    b.Record(0x00D6, rich);  // RSTRING
    AddCommonCells(b, false);
    b.Record(0x000A, {});

    const auto book = workbook::Workbook::FromBytes(b.File());
    EXPECT_EQ(book.FileFormat(), workbook::Format::Biff5);
    EXPECT_EQ(book.CodePage(), 1251);
    const auto& sheet = book.Sheet(1);
    EXPECT_EQ(sheet.CellText(1, 1), "Жир");
    EXPECT_EQ(sheet.CellText(1, 2), "ok");
    for (const auto& c : kCommonCases) {
        EXPECT_EQ(sheet.CellText(c.row, c.column), c.text) << c.row << "," << c.column;
    }
}

TEST(CellTextTest, FilesOfOtherProgramsReadAsTheyShowThem) {
    struct FixtureCase {
        const char* file;
        workbook::Format format;
        const char* stringFormula;  // LibreOffice stores the uncalculated result of the .fods
    };
    const FixtureCase fixtures[] = {
        {"libreoffice97.xls", workbook::Format::Biff8, "0"},
        {"gnumeric95.xls", workbook::Format::Biff5, "abcd"},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.file);
        const auto book = workbook::Workbook::Open(std::string(WORKBOOK_FIXTURES) + "/" + f.file);
        EXPECT_EQ(book.FileFormat(), f.format);
        ASSERT_EQ(book.SheetCount(), 2);
        EXPECT_EQ(book.SheetName(1), "Journal");
        EXPECT_EQ(book.SheetName(2), "Other");
        const auto& sheet = book.Sheet(1);
        const CellCase cases[] = {
            {1, 1, "Студент"},       {1, 2, "72.5"},    {1, 3, "12345"},  {1, 4, "145"},
            {1, 5, f.stringFormula}, {1, 7, "#DIV/0!"}, {1, 8, "TRUE"},   {2, 1, "merged"},
            {2, 3, "line1\nline2"},  {2, 4, "-3"},      {3, 3, "Петров"},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(sheet.CellText(c.row, c.column), c.text) << c.row << "," << c.column;
        }
        EXPECT_EQ(sheet.LastUsedRow(), 3);
        EXPECT_EQ(book.Sheet(2).CellText(1, 2), "1.25");
    }
}

}  // namespace
