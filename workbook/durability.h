#pragma once

namespace workbook {

// Whether a save waits until the new file and its folder entry are on the disk. Either way the
// replacement is atomic; without the flush a crash may bring back the old contents.
enum class Durability { FlushToDisk, LeaveToSystem };

}  // namespace workbook
