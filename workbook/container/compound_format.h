#pragma once

// Internal to the compound file reader and writer: the on-disk constants of [MS-CFB] and the
// little helpers both sides share. Not part of the engine's interface.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/little_endian.h"

namespace workbook::cfb {

// Special sector numbers (MS-CFB 2.1).
inline constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;  // the largest ordinary sector number
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;     // a DIFAT sector, in the FAT
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;     // a FAT sector, in the FAT
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;  // "no entry" in sibling and child links

inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kHeaderDifatEntries = 109;
inline constexpr std::size_t kHeaderDifatOffset = 76;
inline constexpr std::size_t kDirEntrySize = 128;
inline constexpr std::uint32_t kMiniSectorShift = 6;
inline constexpr std::uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;
inline constexpr std::size_t kMaxNameUnits = 31;  // UTF-16 code units, without the terminator

inline constexpr std::array<std::uint8_t, 8> kSignature{0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};

// Header field offsets (MS-CFB 2.2).
namespace header {
inline constexpr std::size_t kClassId = 8;
inline constexpr std::size_t kMinorVersion = 24;
inline constexpr std::size_t kMajorVersion = 26;
inline constexpr std::size_t kByteOrder = 28;
inline constexpr std::size_t kSectorShift = 30;
inline constexpr std::size_t kMiniSectorShift = 32;
inline constexpr std::size_t kDirSectorCount = 40;
inline constexpr std::size_t kFatSectorCount = 44;
inline constexpr std::size_t kFirstDirSector = 48;
inline constexpr std::size_t kTransaction = 52;
inline constexpr std::size_t kMiniStreamCutoff = 56;
inline constexpr std::size_t kFirstMiniFatSector = 60;
inline constexpr std::size_t kMiniFatSectorCount = 64;
inline constexpr std::size_t kFirstDifatSector = 68;
inline constexpr std::size_t kDifatSectorCount = 72;
}  // namespace header

// Directory entry field offsets (MS-CFB 2.6.1).
namespace dirent {
inline constexpr std::size_t kName = 0;
inline constexpr std::size_t kNameLength = 64;  // bytes, with the terminating NUL
inline constexpr std::size_t kType = 66;
inline constexpr std::size_t kColor = 67;
inline constexpr std::size_t kLeft = 68;
inline constexpr std::size_t kRight = 72;
inline constexpr std::size_t kChild = 76;
inline constexpr std::size_t kClassId = 80;
inline constexpr std::size_t kStartSector = 116;
inline constexpr std::size_t kSize = 120;
}  // namespace dirent

enum EntryType : std::uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum Color : std::uint8_t { kRed = 0, kBlack = 1 };

using little_endian::GetU16;
using little_endian::GetU32;
using little_endian::GetU64;
using little_endian::PutU16;
using little_endian::PutU32;
using little_endian::PutU64;

// The upper case of one UTF-16 code unit as the CFB name order uses it: ASCII, Latin-1, Greek
// and Cyrillic letters (what workbook stream and storage names ever hold); others unchanged.
char16_t UpperCase(char16_t c);

// The order of sibling names in a storage's red-black tree (MS-CFB 2.6.4): the shorter name
// first, then code unit by code unit in upper case. Negative, zero or positive.
int CompareNames(std::u16string_view a, std::u16string_view b);

}  // namespace workbook::cfb
