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

// Windows-1258 writes a Vietnamese letter as a base letter and a combining mark, so a converter
// holds each base letter back until it knows whether a mark follows. The last one must still come
// out, also just before a byte that has no meaning there.
TEST(CodePage, Windows1258KeepsTheLastBaseLetter) {
#ifdef _WIN32
    GTEST_SKIP() << "iconv's 1258 converter: Windows' own neither splits nor joins Vietnamese "
                    "letters and reads an undefined byte as a C1 control";
#endif
    struct Case {
        std::string utf8;
        std::string cp1258;
    };
    const Case cases[] = {
        {"a", "a"},
        {"Vi\xE1\xBB\x87t Nam", "Vi\xEA\xF2t Nam"},          // "Việt Nam": ê and the dot below
        {"Vi\xE1\xBB\x87", "Vi\xEA\xF2"},                    // "Việ": ends on a mark
        {"\xC4\x83", "\xE3"},                                // "ă", a base letter alone
        {"ti\xE1\xBA\xBFng \xC6\xAF", "ti\xEA\xECng \xDD"},  // "tiếng Ư"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Utf8ToCodePage(c.utf8, 1258), c.cp1258) << c.utf8;
        EXPECT_EQ(platform::CodePageToUtf8(c.cp1258, 1258), c.utf8) << c.utf8;
    }
    // 0x81 means nothing in Windows-1258.
    EXPECT_EQ(platform::CodePageToUtf8("a\x81"
                                       "b",
                                       1258),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
