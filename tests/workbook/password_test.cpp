#include <gtest/gtest.h>

#include "workbook/workbook.h"

namespace {

using workbook::PasswordHash;

struct HashCase {
    const char* password;
    std::uint16_t hash;
};

TEST(PasswordHashTest, MatchesKnownValues) {
    const HashCase cases[] = {
        {"", 0xCE4B},
        {"password", 0x83AF},
        {"0", 0xCE2A},
        {"0123", 0xCC4B},
        {"This is a longer phrase", 0xD14E},
        {"abcdefghij", 0xFEF1},
        {"test", 0xCBEB},
        {"zzyw", 0xCBEB},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordHash(c.password), c.hash) << '"' << c.password << '"';
    }
}

TEST(PasswordHashTest, HashesCyrillicAsCodePageBytes) {
    // One byte per letter in cp1251: the hash of "пароль" is that of its six cp1251 bytes,
    // computed here by the rule itself.
    const unsigned char bytes[] = {0xEF, 0xE0, 0xF0, 0xEE, 0xEB, 0xFC};
    std::uint16_t expected = 0;
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << (i + 1);
        expected ^= static_cast<std::uint16_t>((v & 0x7FFF) | (v >> 15));
    }
    expected ^= 6 ^ 0xCE4B;
    EXPECT_EQ(PasswordHash("пароль", 1251), expected);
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

}  // namespace
