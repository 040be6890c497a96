#pragma once

namespace workbook {

// The BIFF version of a workbook stream: Excel 5.0/95 or Excel 97-2003.
enum class Format { Biff5, Biff8 };

}  // namespace workbook
