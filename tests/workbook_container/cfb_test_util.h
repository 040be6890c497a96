/*
 * Builds compound files byte by byte in RawCfb and takes finished ones apart in ParseV3, both on
 * top of the little-endian accessors. A RawCfb starts as a header and zeroed sectors; SingleFat
 * has to run before Fat or Chain, which write into the sector it records, while directory entries
 * and data can be placed in any order. ParseV3 goes from the header to the list of FAT sectors,
 * then the FAT, then the directory chain, each step needing the one before. The file offset kept
 * in each DirEntry lets a test patch that entry with the Put functions.
 */
#pragma once

// Test helpers for the compound file container, written independently of the engine's own
// reader and writer: a raw builder that places header fields, FAT entries and directory entries
// by hand (for 4096-byte-sector files and corrupt inputs), and a plain parser of version 3 files
// that exposes the structures the writer must get right (FAT, DIFAT, directory tree).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cfbtest {

// Same value as kNone: this one marks an unused sector in the FAT, kNone a missing link between
// directory entries.
inline constexpr std::uint32_t kFree = 0xFFFFFFFF;
// Ends a sector chain, and also stands in start fields for a chain that does not exist.
inline constexpr std::uint32_t kEnd = 0xFFFFFFFE;
// Marks a sector that itself holds part of the FAT, so that it belongs to no chain.
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;

using Bytes = std::vector<std::byte>;

// Goes through at(), as do the other accessors, so an offset past the end throws std::out_of_range
// instead of reading stray memory.
inline std::uint32_t U32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint32_t>(b.at(at + i));
    return v;
}
inline std::uint16_t U16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(b.at(at)) |
                                      (std::to_integer<unsigned>(b.at(at + 1)) << 8));
}
inline std::uint64_t U64(const Bytes& b, std::size_t at) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return U32(b, at) | (static_cast<std::uint64_t>(U32(b, at + 4)) << 32);
}
inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = std::byte(v & 0xFF);
    b.at(at + 1) = std::byte(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = std::byte((v >> (8 * i)) & 0xFF);
}
inline void Put64(Bytes& b, std::size_t at, std::uint64_t v) {
    Put32(b, at, static_cast<std::uint32_t>(v));
    Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Repeatable filler: the same seed gives the same bytes, and a shorter pattern is the beginning of
// a longer one. Unsigned arithmetic wraps by definition, so the result is the same on every
// platform.
inline Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes b(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after a short period.
        c = std::byte((x >> 16) & 0xFF);
    }
    return b;
}

// A compound file laid out by hand, sector by sector.
struct RawCfb {
    std::uint32_t shift;
    std::uint32_t sectorSize;
    Bytes bytes;

    // The count leaves out the header, which takes one more sector: shift 9 with 12 sectors gives
    // 13 * 512 = 6656 bytes, all zero at first.
    RawCfb(std::uint32_t sectorShift, std::uint32_t sectors)
        : shift(sectorShift),
          sectorSize(1u << sectorShift),
          bytes((static_cast<std::size_t>(sectors) + 1) << sectorShift) {
        const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        for (int i = 0; i < 8; ++i) bytes[i] = std::byte(sig[i]);
        Put16(bytes, 24, 0x3E);
        Put16(bytes, 26, shift == 9 ? 3 : 4);
        Put16(bytes, 28, 0xFFFE);
        Put16(bytes, 30, static_cast<std::uint16_t>(shift));
        // Mini sectors of 2^6 = 64 bytes; streams shorter than the 4096 set next belong in the
        // mini stream.
        Put16(bytes, 32, 6);
        Put32(bytes, 56, 4096);
        Put32(bytes, 60, kEnd);  // no mini FAT
        Put32(bytes, 68, kEnd);  // no DIFAT sectors
        // The 109 slots for FAT sector numbers fill the header from 76 to exactly 512.
        for (int i = 0; i < 109; ++i) Put32(bytes, 76 + 4 * i, kFree);
    }

    std::size_t SectorOffset(std::uint32_t sector) const {
        // Sector 0 comes after the header, so with 512-byte sectors number 2 starts at 1536.
        return (static_cast<std::size_t>(sector) + 1) * sectorSize;
    }
    // One FAT sector, at `sector`, every entry free.
    void SingleFat(std::uint32_t sector) {
        Put32(bytes, 44, 1);
        Put32(bytes, 76, sector);
        // Has to be set before the calls below, because Fat finds the table through it.
        fatSector = sector;
        for (std::uint32_t i = 0; i < sectorSize / 4; ++i) Fat(i, kFree);
        Fat(sector, kFatSect);
    }
    // The index must stay below sectorSize / 4. In a 512-byte sector, index 128 would land in the
    // first word of the next sector.
    void Fat(std::uint32_t index, std::uint32_t value) {
        Put32(bytes, SectorOffset(fatSector) + 4 * index, value);
    }
    // Links consecutive sectors: Chain(1, 3) writes 1 -> 2, 2 -> 3 and 3 -> kEnd. A count of 0
    // writes nothing.
    void Chain(std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i)
            Fat(first + i, i + 1 < count ? first + i + 1 : kEnd);
    }
    // Sets the header field only; the sectors still have to be linked with Chain.
    void Directory(std::uint32_t firstSector) { Put32(bytes, 48, firstSector); }
    void MiniFat(std::uint32_t firstSector, std::uint32_t count) {
        Put32(bytes, 60, firstSector);
        Put32(bytes, 64, count);
    }
    // Directory entry `id` of the directory starting at sector `dirSector` (contiguous).
    std::size_t EntryOffset(std::uint32_t dirSector, std::uint32_t id) const {
        return SectorOffset(dirSector) + 128u * id;
    }
    void Entry(std::uint32_t dirSector, std::uint32_t id, const std::u16string& name,
               std::uint8_t type, std::uint32_t left, std::uint32_t right, std::uint32_t child,
               std::uint32_t start, std::uint64_t size) {
        const std::size_t e = EntryOffset(dirSector, id);
        // Clearing first also supplies the zero after the name. A name may have at most 31 units,
        // as a longer one would run into the length field at 64.
        std::memset(bytes.data() + e, 0, 128);
        for (std::size_t i = 0; i < name.size(); ++i) Put16(bytes, e + 2 * i, name[i]);
        // The length is in bytes and counts the terminator: "Workbook" gives 2 * 9 = 18.
        Put16(bytes, e + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
        bytes[e + 66] = std::byte(type);
        bytes[e + 67] = std::byte(1);
        Put32(bytes, e + 68, left);
        Put32(bytes, e + 72, right);
        Put32(bytes, e + 76, child);
        Put32(bytes, e + 116, start);
        Put64(bytes, e + 120, size);
    }
    // Clears entries from `from` up to but not including `to`. Type 0 means unused, and the links
    // need kNone because a zero would name entry 0, the root.
    void FreeEntries(std::uint32_t dirSector, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t id = from; id < to; ++id) {
            const std::size_t e = EntryOffset(dirSector, id);
            std::memset(bytes.data() + e, 0, 128);
            Put32(bytes, e + 68, kNone);
            Put32(bytes, e + 72, kNone);
            Put32(bytes, e + 76, kNone);
        }
    }
    // Takes a file offset, not a sector number, and does not check the size: the data must fit
    // within `bytes`.
    void Data(std::size_t at, const Bytes& data) {
        std::memcpy(bytes.data() + at, data.data(), data.size());
    }

    std::uint32_t fatSector = 0;
};

// A plain parse of a version 3 file, trusting it (used on the writer's output).
struct DirEntry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint8_t color = 0;
    std::uint32_t left = kNone, right = kNone, child = kNone;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
    std::size_t offset = 0;  // of the entry in the file
};

struct Parsed {
    std::uint32_t fatSectors = 0;
    std::uint32_t difatSectors = 0;
    std::uint32_t firstDifat = 0;
    std::vector<std::uint32_t> fatSectorIds;    // from the header and DIFAT sectors
    std::vector<std::uint32_t> difatSectorIds;  // the DIFAT chain
    // The FAT sectors joined in order, so fat[n] is the sector that follows sector n.
    std::vector<std::uint32_t> fat;
    std::vector<std::uint32_t> dirSectorIds;
    // Unused entries are kept too, so the index is the entry's id and dir[0] is the root.
    std::vector<DirEntry> dir;
};

inline Parsed ParseV3(const Bytes& b) {
    Parsed p;
    p.fatSectors = U32(b, 44);
    p.firstDifat = U32(b, 68);
    p.difatSectors = U32(b, 72);
    for (std::uint32_t i = 0; i < 109 && i < p.fatSectors; ++i)
        p.fatSectorIds.push_back(U32(b, 76 + 4 * i));
    std::uint32_t d = p.firstDifat;
    // The limit ends the walk if the chain runs in a circle.
    while (p.fatSectorIds.size() < p.fatSectors && d != kEnd && p.difatSectorIds.size() < 100000) {
        p.difatSectorIds.push_back(d);
        const std::size_t at = (static_cast<std::size_t>(d) + 1) * 512;
        // A DIFAT sector holds 127 FAT sector numbers, and its last word is the next DIFAT sector.
        // With the 109 in the header, one such sector is enough for up to 236 FAT sectors.
        for (int i = 0; i < 127 && p.fatSectorIds.size() < p.fatSectors; ++i) {
            p.fatSectorIds.push_back(U32(b, at + 4 * i));
        }
        d = U32(b, at + 4 * 127);
    }
    for (std::uint32_t s : p.fatSectorIds) {
        const std::size_t at = (static_cast<std::size_t>(s) + 1) * 512;
        for (int i = 0; i < 128; ++i) p.fat.push_back(U32(b, at + 4 * i));
    }
    for (std::uint32_t s = U32(b, 48); s != kEnd && p.dirSectorIds.size() < 100000;
         s = p.fat.at(s)) {
        p.dirSectorIds.push_back(s);
        for (int i = 0; i < 4; ++i) {
            DirEntry e;
            e.offset = (static_cast<std::size_t>(s) + 1) * 512 + 128 * i;
            const std::uint16_t len = U16(b, e.offset + 64);
            // Drops the terminator: a length of 18 bytes is 9 units, of which 8 are read. A length
            // of 0 gives an empty name.
            for (int c = 0; c + 1 < len / 2; ++c)
                e.name.push_back(static_cast<char16_t>(U16(b, e.offset + 2 * c)));
            e.type = std::to_integer<std::uint8_t>(b.at(e.offset + 66));
            e.color = std::to_integer<std::uint8_t>(b.at(e.offset + 67));
            e.left = U32(b, e.offset + 68);
            e.right = U32(b, e.offset + 72);
            e.child = U32(b, e.offset + 76);
            e.start = U32(b, e.offset + 116);
            e.size = U64(b, e.offset + 120);
            p.dir.push_back(e);
        }
    }
    return p;
}

}  // namespace cfbtest
