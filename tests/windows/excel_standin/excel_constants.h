#pragma once

#include "workbook/model/alignment.h"

namespace excel_standin {

// Excel's alignment constants (xlLeft -4131, xlCenter -4108, xlTop -4160 ...) as the engine's
// alignments. Throws std::invalid_argument for a value the property does not take.
workbook::HorizontalAlignment HorizontalAlignmentFrom(int value);
workbook::VerticalAlignment VerticalAlignmentFrom(int value);

// The file format SaveAs writes: Excel 5.0/95 workbook (xlExcel5 = xlExcel7).
inline constexpr int kExcel5FileFormat = 39;

}  // namespace excel_standin
