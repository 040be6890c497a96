#pragma once

#include <cstddef>
#include <vector>

namespace workbook {

// The workbook stream of a new Excel 5.0/95 workbook in code page 1251: one empty worksheet
// "Sheet1", the five default fonts (Arial 10), the 15 style XFs and the default cell XF, the
// Normal style, window settings.
std::vector<std::byte> NewWorkbookStream();

}  // namespace workbook
