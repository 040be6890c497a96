#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// "Студент" in UTF-8 and in Windows-1251.
const std::string kStudentUtf8 = "\xD0\xA1\xD1\x82\xD1\x83\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x82";
const std::string kStudent1251 = "\xD1\xF2\xF3\xE4\xE5\xED\xF2";

TEST(CodePage, Windows1251RoundTrip) {
    EXPECT_EQ(platform::Utf8ToCodePage(kStudentUtf8, 1251), kStudent1251);
    EXPECT_EQ(platform::CodePageToUtf8(kStudent1251, 1251), kStudentUtf8);
}

TEST(CodePage, CharacterTheCodePageCannotHoldBecomesQuestionMark) {
    // "a€b" fits 1251 (0x88 is the euro sign); "a中b" and a malformed byte do not.
    EXPECT_EQ(platform::Utf8ToCodePage("a\xE2\x82\xAC"
                                       "b",
                                       1251),
              "a\x88"
              "b");
    EXPECT_EQ(platform::Utf8ToCodePage("a\xE4\xB8\xAD"
                                       "b",
                                       1251),
              "a?b");
    EXPECT_EQ(platform::Utf8ToCodePage("a\xFF"
                                       "b",
                                       1251),
              "a?b");
}

TEST(CodePage, UnknownCodePageIsRefused) {
    EXPECT_THROW(platform::Utf8ToCodePage("a", 424242), std::invalid_argument);
}

}  // namespace
