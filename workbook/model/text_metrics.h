#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace workbook {

namespace advance_detail {
// Advance widths in 1/1000 em of every character below kTableEnd, regular and bold; every
// character beyond them is kOtherWidth wide.
inline constexpr char32_t kTableEnd = 0x460;
inline constexpr std::uint16_t kOtherWidth = 667;
extern const std::array<std::array<std::uint16_t, kTableEnd>, 2> kAdvances;
}  // namespace advance_detail

// Advance width of character `c` in Arial (regular or bold), in 1/1000 em; 0 for control
// characters. Inline: AutoFit asks it for every character of a column.
inline int AdvanceUnits(char32_t c, bool bold) {
    using namespace advance_detail;
    return c < kTableEnd ? kAdvances[bold ? 1 : 0][c] : kOtherWidth;
}

inline bool IsLineBreak(char32_t c) { return c == U'\n' || c == U'\r'; }

// Measures text in Arial's advance widths, line by line: the result is the widest line, in
// 1/1000 em. Widths are whole units, so their sums are exact whatever the order of adding.
class LineMeasure {
  public:
    explicit LineMeasure(bool bold) : bold_(bold) {}
    [[gnu::always_inline]] void Add(char32_t c) {
        if (IsLineBreak(c)) {
            EndLine();
        } else {
            current_ += static_cast<std::uint32_t>(AdvanceUnits(c, bold_));
        }
    }
    // Adds a width measured elsewhere to the current line.
    void AddUnits(std::uint32_t units) { current_ += units; }
    void EndLine() {
        widest_ = std::max(widest_, current_);
        current_ = 0;
    }
    std::uint32_t WidestUnits() const { return std::max(widest_, current_); }

  private:
    bool bold_;
    std::uint32_t widest_ = 0;
    std::uint32_t current_ = 0;
};

// The width in pixels (96 dpi) of `units` 1/1000 em of a font of `points` size.
double UnitsToPixels(std::uint32_t units, double points);

// Width in pixels (96 dpi) of the digit zero in Arial of `points` size: the unit of column
// widths is 1/256 of it.
int DigitWidthPixels(double points);

// The column width (in 1/256 of the digit width) that shows text `textPixels` wide, capped at
// Excel's limit of 255 characters.
int ColumnWidthForText(double textPixels, int digitPixels);

}  // namespace workbook
