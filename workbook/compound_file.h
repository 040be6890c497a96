#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace workbook {

// A compound file (the OLE2 container of legacy Office documents), reduced to what a workbook
// needs: its streams by path, in directory order, with their bytes. Storages are implied by the
// paths ("Storage/Stream"); empty storages are kept as entries without data.
struct CompoundEntry {
    std::string path;  // names joined by '/', as stored (UTF-8)
    bool isStorage = false;
    std::vector<std::byte> data;             // empty for storages
    std::array<std::uint8_t, 16> classId{};  // kept so a rewrite does not lose it
};

struct CompoundFile {
    // 9 (512-byte sectors) or 12 (4096-byte sectors), as read. WriteCompoundFile always writes
    // version 3 with 512-byte sectors, whatever this says.
    std::uint16_t sectorShift = 9;
    std::array<std::uint8_t, 16> rootClassId{};
    std::vector<CompoundEntry> entries;

    // The entry at `path`, or nullptr. An exact match first, then one ignoring ASCII case
    // (compound file names are case-insensitive: some writers store "WORKBOOK" or "BOOK").
    const CompoundEntry* Find(const std::string& path) const;
    CompoundEntry* Find(const std::string& path);
};

// Parses a compound file. Throws workbook::FormatError with a clear message on anything corrupt,
// truncated or hostile (bad signature, sector chains with cycles or out-of-range sectors,
// sizes beyond the file); never reads out of bounds and never allocates more than a small
// multiple of the input's size.
CompoundFile ReadCompoundFile(std::span<const std::byte> bytes);

// Serialises a compound file that LibreOffice, Gnumeric and Excel open: version 3 (512-byte
// sectors), the entries in the order given (storages a path implies but the list lacks are
// added), streams under 4096 bytes in the mini stream, a DIFAT continued in extra sectors beyond
// 109 FAT sectors. Throws workbook::FormatError for what no compound file can hold: a path
// listed twice, two names in one storage equal ignoring case, an empty name or one longer than
// 31 UTF-16 characters or holding '\\', ':' or '!', entries under a stream, a storage with
// data, a stream of 2 GB or more.
std::vector<std::byte> WriteCompoundFile(const CompoundFile& file);

}  // namespace workbook
