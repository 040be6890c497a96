#pragma once

namespace workbook {

// Measures text in Arial's advance widths, line by line: the result is the widest line.
class LineMeasure {
public:
    LineMeasure(double points, bool bold) : points_(points), bold_(bold) {}
    void Add(char32_t c);
    double WidestPixels() const;

private:
    double points_;
    bool bold_;
    double widest_ = 0;
    double current_ = 0;
};

// Width in pixels (96 dpi) of the digit zero in Arial of `points` size: the unit of column
// widths is 1/256 of it.
int DigitWidthPixels(double points);

// The column width (in 1/256 of the digit width) that shows text `textPixels` wide, capped at
// Excel's limit of 255 characters.
int ColumnWidthForText(double textPixels, int digitPixels);

}  // namespace workbook
