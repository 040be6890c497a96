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
    // For writing only: the stream's bytes as pieces, one after another, used instead of `data`
    // when there are any. They must outlive the writing.
    std::vector<std::span<const std::byte>> pieces;

    // The number of bytes of the stream, whether in `data` or in `pieces`.
    std::size_t DataSize() const;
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

// A compound file read with one of its streams possibly left where it is in the input.
struct CompoundFileRead {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The entries as ReadCompoundFile gives them, except that the kept stream's entry has no
    // data when `keptBytes` views the input.
    CompoundFile file;
    std::size_t kept = kNone;  // the index of the kept stream's entry, if one was found
    // The kept stream's bytes: a view of the input (valid as long as the input is) when its
    // sectors follow one another in the file, otherwise a view of its entry's data.
    std::span<const std::byte> keptBytes;
};

// Reads like ReadCompoundFile, with the same checks and errors, but does not copy the stream
// that Find gives for the first of `names` found as a stream, when it lies in one piece in
// `bytes` (a stream in the mini stream or in scattered sectors is copied as usual).
CompoundFileRead ReadCompoundFileKeeping(std::span<const std::byte> bytes,
                                         std::span<const std::string> names);

// Reads like ReadCompoundFileKeeping, in an input the caller gives up: a kept stream whose
// sectors lie in increasing order but not one after another (other sectors between) is gathered
// in `bytes`, moved towards its first sector over what lay between, instead of copied.
// `keptBytes` then views it there, and the rest of `bytes` no longer holds a compound file.
CompoundFileRead ReadCompoundFileGathering(std::span<std::byte> bytes,
                                           std::span<const std::string> names);

// Serialises a compound file that LibreOffice, Gnumeric and Excel open: version 3 (512-byte
// sectors), the entries in the order given (storages a path implies but the list lacks are
// added), streams under 4096 bytes in the mini stream, a DIFAT continued in extra sectors beyond
// 109 FAT sectors. Throws workbook::FormatError for what no compound file can hold: a path
// listed twice, two names in one storage equal ignoring case, an empty name or one longer than
// 31 UTF-16 characters or holding '\\', ':' or '!', entries under a stream, a storage with
// data, a stream of 2 GB or more.
std::vector<std::byte> WriteCompoundFile(const CompoundFile& file);

// The same file as WriteCompoundFile's, laid out as pieces to write one after another (with
// writev) instead of one buffer: `front` holds the header, FAT, DIFAT, directory, mini FAT and
// mini stream; each large stream's bytes are used where they are, followed by the zeros that
// fill its last sector.
struct CompoundFileImage {
    std::vector<std::byte> front;
    // Views into `front` (whose heap buffer stays put when the image is moved), into the
    // streams of the CompoundFile it was laid out from, and into static zeros. Valid while that
    // CompoundFile lives unchanged.
    std::vector<std::span<const std::byte>> pieces;

    std::size_t Size() const;
};

// Lays out `file` as WriteCompoundFile would write it; throws the same errors.
CompoundFileImage LayOutCompoundFile(const CompoundFile& file);

}  // namespace workbook
