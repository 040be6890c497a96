/*
 * Describes a font independently of the file version, with usable defaults and comparison field by
 * field.
 */
#pragma once

#include <cstdint>
#include <string>

namespace workbook {

// A FONT record's contents.
struct Font {
    // 200 twips are 10 points.
    std::uint16_t height = 200;  // twips
    std::uint16_t options = 0;
    std::uint16_t color = 0x7FFF;
    std::uint16_t weight = 400;
    std::uint16_t escapement = 0;
    std::uint8_t underline = 0;
    std::uint8_t family = 0;
    std::uint8_t charset = 0;
    std::string name;  // UTF-8

    // Normal is 400, bold usually 700.
    bool Bold() const { return weight >= 600; }
    bool operator==(const Font&) const = default;
};

}  // namespace workbook
