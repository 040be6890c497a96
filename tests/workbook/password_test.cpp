#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_builder.h"
#include "workbook/workbook.h"

namespace {

using workbook::PasswordHash;

struct HashCase {
    const char* password;
    int codePage;
    std::uint16_t hash;
};

// Known values of the legacy sheet-protection hash, worked out once apart from this code from the
// published algorithm over the password's bytes in the code page.
TEST(PasswordHashTest, MatchesKnownValues) {
    const HashCase cases[] = {
        {"", 1251, 0xCE4B},
        {"password", 1251, 0x83AF},
        {"0", 1251, 0xCE2A},
        {"0123", 1251, 0xCC4B},
        {"This is a longer phrase", 1251, 0xD14E},
        {"abcdefghij", 1251, 0xFEF1},
        {"test", 1251, 0xCBEB},
        {"zzyw", 1251, 0xCBEB},
        {"пароль", 1251, 0xE713},
        {"пароль", 866, 0xEE13},
        {"ЖУРНАЛ", 1251, 0xEC1D},
        {"ЖУРНАЛ", 866, 0xF39D},
        {"Grüße", 1252, 0xC9B8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordHash(c.password, c.codePage), c.hash)
            << '"' << c.password << "\" in code page " << c.codePage;
    }
}

struct UnprotectCase {
    const char* protectWith;  // nullptr: never protected
    const char* unprotectWith;
    bool accepted;
};

TEST(UnprotectTest, FollowsExcelRules) {
    const UnprotectCase cases[] = {
        {nullptr, "anything", true},  // unprotected sheet
        {"secret", "secret", true},  {"secret", "Secret", false},
        {"secret", "", false},       {"test", "zzyw", true},  // same hash unlocks
        {"", "whatever", true},                               // protected without a password
        {"пароль", "пароль", true},  {"пароль", "парол", false},
    };
    for (const auto& c : cases) {
        auto book = workbook::Workbook::New();
        auto& sheet = book.Sheet(1);
        if (c.protectWith != nullptr) sheet.Protect(c.protectWith);
        if (c.accepted) {
            EXPECT_NO_THROW(sheet.Unprotect(c.unprotectWith)) << c.unprotectWith;
            EXPECT_FALSE(sheet.IsProtected());
        } else {
            EXPECT_THROW(sheet.Unprotect(c.unprotectWith), workbook::WrongPasswordError)
                << c.unprotectWith;
            EXPECT_TRUE(sheet.IsProtected());
        }
    }
}

struct ProtectRecordCase {
    bool biff8;
    std::uint16_t value;  // of the sheet's PROTECT record
    bool protectedSheet;
};

// The sheet's PROTECT record decides by its value: 0 is an unprotected sheet even when a PASSWORD
// record follows, which then guards nothing.
TEST(ProtectRecordTest, ZeroMeansUnprotected) {
    const ProtectRecordCase cases[] = {
        {false, 0, false},
        {false, 1, true},
        {true, 0, false},
        {true, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.biff8 ? "BIFF8" : "BIFF5") + ", PROTECT " +
                     std::to_string(c.value));
        workbook_test::BiffBuilder b(c.biff8);
        b.StandardGlobals();
        b.Record(0x000A, {});  // EOF
        b.SheetStart();
        auto cell = workbook_test::BiffBuilder::CellHead(0, 0);
        workbook_test::BiffBuilder::AddF64(cell, 1);
        b.Record(0x0203, cell);  // NUMBER
        std::vector<std::uint8_t> protect, password;
        workbook_test::BiffBuilder::AddU16(protect, c.value);
        workbook_test::BiffBuilder::AddU16(password, PasswordHash("secret"));
        b.Record(0x0012, protect);   // PROTECT
        b.Record(0x0013, password);  // PASSWORD
        b.Record(0x000A, {});

        auto book = workbook::Workbook::FromBytes(b.File());
        auto& sheet = book.Sheet(1);
        EXPECT_EQ(sheet.IsProtected(), c.protectedSheet);
        if (c.protectedSheet) {
            EXPECT_THROW(sheet.Unprotect("guess"), workbook::WrongPasswordError);
            EXPECT_NO_THROW(sheet.Unprotect("secret"));
        } else {
            EXPECT_NO_THROW(sheet.Unprotect("guess"));
        }
        EXPECT_FALSE(sheet.IsProtected());
    }
}

}  // namespace
