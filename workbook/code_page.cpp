/*
 * Converts text between a numbered code page and UTF-8. For single-byte pages the constructor
 * decodes the byte values once into a table, which ToUtf8 then indexes byte by byte; without a
 * complete table it calls the common converter. FromUtf8 uses the converter for every page.
 */
#include "workbook/code_page.h"

#include <stdexcept>

#include "common/text.h"
#include "workbook/format_error.h"

namespace workbook {

namespace {

// Code pages whose bytes each stand for one character.
bool IsSingleByte(int number) {
    return (number >= 1250 && number <= 1258) || number == 874 || number == 437 ||
           number == 850 || number == 866 || number == 10000 || number == 367 || number == 32768;
}

int ConverterNumber(int number) {
    // 32768 is how old workbooks name Mac Roman; 367 is plain ASCII.
    if (number == 32768) return 10000;
    // 1252 agrees with ASCII below 0x80; higher bytes are read as 1252 characters.
    if (number == 367) return 1252;
    return number;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

CodePage::CodePage(int number) : number_(number) {
    if (!IsSingleByte(number)) return;
    std::string all;
    // Byte 0 is left out, so the first decoded character belongs to entry 1.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string utf8;
    try {
        utf8 = common::CodePageToUtf8(all, ConverterNumber(number));
    } catch (const std::invalid_argument&) {
        return;
    }
    std::size_t next = 1;
    ForEachUtf8Char(utf8, [&](char32_t c) {
        // Counting goes on past the table's end, so that surplus characters are noticed below
        // without being stored.
        if (next < 256) table_[next] = c;
        ++next;
    });
    // Exactly 255 characters must come out, or entries would not line up with byte values.
    singleByte_ = next == 256;
}

std::string CodePage::ToUtf8(std::string_view bytes) const {
    std::string out;
    if (singleByte_) {
        out.reserve(bytes.size() * 2);
        // Where char is signed, byte 0xE9 would otherwise index entry -23.
        for (char b : bytes) AppendUtf8(out, table_[static_cast<unsigned char>(b)]);
        return out;
    }
    try {
        return common::CodePageToUtf8(bytes, ConverterNumber(number_));
    } catch (const std::invalid_argument&) {
        return common::CodePageToUtf8(bytes, 1252);
    }
}

std::string CodePage::FromUtf8(std::string_view utf8) const {
    try {
        return common::Utf8ToCodePage(utf8, ConverterNumber(number_));
    } catch (const std::invalid_argument&) {
        // Unlike ToUtf8, this does not fall back to 1252: such bytes could be misread under
        // number_.
        throw Error("cannot write text in code page " + std::to_string(number_));
    }
}

}  // namespace workbook
