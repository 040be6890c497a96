/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, and the UTF-8 validity test,
 * on well-formed and malformed input.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

// "Студент" in UTF-8 and in Windows-1251.
const std::string kStudentUtf8 = "\xD0\xA1\xD1\x82\xD1\x83\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x82";
const std::string kStudent1251 = "\xD1\xF2\xF3\xE4\xE5\xED\xF2";

TEST(Text, Utf16RoundTripIncludingSurrogatePairs) {
    const std::string text = kStudentUtf8 + " \xF0\x9F\x98\x80 x";
    const std::u16string utf16 = common::Utf8ToUtf16(text);
    // Seven letters, a blank, two units for the character beyond U+FFFF, then a blank and x: 12
    // units.
    EXPECT_EQ(utf16.size(), 7u + 1 + 2 + 2);
    EXPECT_EQ(common::Utf16ToUtf8(utf16), text);
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
    EXPECT_EQ(common::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    // Neither byte can stand in valid UTF-8 here, and each becomes its own U+FFFD.
    EXPECT_EQ(common::Utf8ToUtf16("\xC0\xAF"), std::u16string(u"\uFFFD\uFFFD"));
}

TEST(Text, Utf8Validity) {
    EXPECT_TRUE(common::IsValidUtf8(kStudentUtf8));
    EXPECT_FALSE(common::IsValidUtf8(kStudent1251));
    EXPECT_FALSE(common::IsValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
}

}  // namespace
