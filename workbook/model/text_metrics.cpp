/*
 * Turns text widths into column widths using fixed Arial metrics, so no font has to be installed
 * or loaded. Four width lists are merged at compile time into kAdvances, which AdvanceUnits and
 * LineMeasure read for each character. The resulting sum in 1/1000 em goes through UnitsToPixels,
 * and ColumnWidthForText then expresses the pixels in 1/256 of the digit width that
 * DigitWidthPixels supplies.
 */
#include "workbook/model/text_metrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "workbook/records/code_page.h"

namespace workbook {

namespace {

// Advance widths of Arial (and Liberation Sans, which shares them) in 1/1000 em, regular and
// bold, for U+0020..U+00FF and the Cyrillic block U+0400..U+045F.
constexpr std::array<std::uint16_t, 224> kRegularLatin{
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278,  278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667,  667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611,  722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556,  556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500,  334, 260, 334, 584,
    750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750,  750,  750, 750, 750, 750,
    750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750,  278,  333, 556, 556, 556,
    556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 552, 400, 549, 333,  333,  333, 576, 537, 333,
    333, 333, 365, 556, 834, 834, 834, 611, 667, 667, 667, 667, 667, 667,  1000, 722, 667, 667, 667,
    667, 278, 278, 278, 278, 722, 722, 778, 778, 778, 778, 778, 584, 778,  722,  722, 722, 722, 667,
    667, 611, 556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556,  278,  278, 278, 278, 556,
    556, 556, 556, 556, 556, 556, 549, 611, 556, 556, 556, 556, 500, 556,  500,
};

// Indexed by c - 0x20, like the regular list: 'A' (0x41) is entry 33, 722 here against 667 in
// regular.
constexpr std::array<std::uint16_t, 224> kBoldLatin{
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278,  278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722,  722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611,  722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611,  611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500,  389, 280, 389, 584,
    750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750,  750, 750, 750, 750,
    750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 278,  333, 556, 556, 556,
    556, 280, 556, 333, 737, 370, 556, 584, 333, 737, 552, 400, 549, 333, 333,  333, 576, 556, 333,
    333, 333, 365, 556, 834, 834, 834, 611, 722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667,
    667, 278, 278, 278, 278, 722, 722, 778, 778, 778, 778, 778, 584, 778, 722,  722, 722, 722, 667,
    667, 611, 556, 556, 556, 556, 556, 556, 889, 556, 556, 556, 556, 556, 278,  278, 278, 278, 611,
    611, 611, 611, 611, 611, 611, 549, 611, 611, 611, 611, 611, 556, 611, 556,
};

// Indexed by c - 0x400, so U+0410 is entry 16, the first of the second row.
constexpr std::array<std::uint16_t, 96> kRegularCyrillic{
    667, 667, 865, 542, 719, 667, 278, 278, 500, 1057, 1010, 854, 583, 719, 635,  719,
    667, 656, 667, 542, 677, 667, 923, 604, 719, 719,  583,  656, 833, 722, 778,  719,
    667, 722, 611, 635, 760, 667, 740, 667, 917, 938,  792,  885, 656, 719, 1010, 722,
    556, 573, 531, 365, 583, 556, 669, 458, 559, 559,  438,  583, 688, 552, 556,  542,
    556, 500, 458, 500, 823, 500, 573, 521, 802, 823,  625,  719, 521, 510, 750,  542,
    556, 556, 556, 365, 510, 500, 222, 278, 222, 906,  812,  556, 438, 559, 500,  552,
};

constexpr std::array<std::uint16_t, 96> kBoldCyrillic{
    667, 669, 885, 567, 711, 667, 278, 276, 556,  1094, 1062, 875, 610, 719, 622,  719,
    722, 719, 722, 567, 712, 667, 904, 626, 719,  719,  610,  702, 833, 722, 778,  719,
    667, 722, 611, 622, 854, 667, 730, 703, 1005, 1019, 870,  979, 719, 711, 1031, 719,
    556, 618, 615, 417, 635, 556, 709, 497, 615,  615,  500,  635, 740, 604, 611,  604,
    611, 556, 490, 556, 875, 556, 615, 581, 833,  844,  729,  854, 615, 552, 854,  583,
    556, 556, 611, 417, 552, 556, 278, 281, 278,  969,  906,  611, 500, 615, 556,  604,
};

using advance_detail::kOtherWidth;
using advance_detail::kTableEnd;

// One table for every character below kTableEnd: control characters take no room, characters
// outside Latin-1 and Cyrillic take the width of a typical capital.
constexpr std::array<std::uint16_t, kTableEnd> AdvanceTable(
    const std::array<std::uint16_t, 224>& latin, const std::array<std::uint16_t, 96>& cyrillic) {
    // The two input lists and kTableEnd must agree: 0x400 plus 96 entries ends exactly at 0x460.
    // Raising kTableEnd without extending the Cyrillic lists would index past their end.
    std::array<std::uint16_t, kTableEnd> table{};
    for (char32_t c = 0; c < kTableEnd; ++c) {
        if (c < 0x20) {
            table[c] = 0;
        } else if (c < 0x100) {
            table[c] = latin[c - 0x20];
        } else if (c >= 0x400) {
            table[c] = cyrillic[c - 0x400];
        } else {
            // Reached for U+0100 to U+03FF, the gap between the two lists; AdvanceUnits gives the
            // same width to characters from kTableEnd on.
            table[c] = kOtherWidth;
        }
    }
    return table;
}

// A point is 1/72 inch and the screen is taken as 96 dpi, so 10 points give 13.33 pixels.
double PixelsPerEm(double points) { return points * 96.0 / 72.0; }

}  // namespace

// Regular comes first and bold second, matching the index bold ? 1 : 0 in AdvanceUnits. As
// constinit data the table is ready before any dynamic initializer runs.
constinit const std::array<std::array<std::uint16_t, kTableEnd>, 2> advance_detail::kAdvances = {
    AdvanceTable(kRegularLatin, kRegularCyrillic), AdvanceTable(kBoldLatin, kBoldCyrillic)};

// The result stays fractional, so rounding happens once, in ColumnWidthForText. For example, 5560
// units at 10 points are 74.13 pixels.
double UnitsToPixels(std::uint32_t units, double points) {
    return units / 1000.0 * PixelsPerEm(points);
}

// Rounds to whole pixels: at 10 points, 0.556 * 13.33 = 7.41 gives 7. The minimum of 1 keeps tiny
// sizes from yielding a zero divisor in ColumnWidthForText.
int DigitWidthPixels(double points) {
    return std::max(
        1, static_cast<int>(std::lround(kRegularLatin['0' - 0x20] / 1000.0 * PixelsPerEm(points))));
}

// digitPixels must be positive and belong to the font that defines the column unit, which need not
// be the font of the measured text.
int ColumnWidthForText(double textPixels, int digitPixels) {
    // Two pixels of margin on each side and one for the grid line, as Excel lays out a cell.
    const double columnPixels = std::ceil(textPixels) + 5;
    // Rounding up keeps the column from ending narrower than the text. With 74.13 pixels and a
    // digit of 7, 75 + 5 = 80 pixels, and 80 * 256 / 7 = 2925.7 becomes 2926.
    const double width = std::ceil(columnPixels * 256.0 / digitPixels);
    // The cap of 65280 is applied while the value is still a double, so a very long text cannot
    // overflow the conversion to int.
    return static_cast<int>(std::min(width, 255.0 * 256.0));
}

}  // namespace workbook
