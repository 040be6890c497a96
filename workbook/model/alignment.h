#pragma once

namespace workbook {

// A cell format's alignments, numbered as an XF record stores them.
enum class HorizontalAlignment { General, Left, Center, Right, Fill, Justify, CenterAcross };
enum class VerticalAlignment { Top, Center, Bottom, Justify };

}  // namespace workbook
