// Writing a compound file ([MS-CFB]).
//
// The output is always version 3 with 512-byte sectors, even when the file was read from a
// version 4 (4096-byte sector) container: every reader handles version 3, the format Excel
// itself writes for .xls, and nothing in a workbook needs the larger sectors.
//
// Layout, in sector order: the FAT sectors, the DIFAT sectors (only beyond 109 FAT sectors),
// the directory, the mini FAT, the mini stream (held by the root entry), then each regular
// stream in the order given. Streams under 4096 bytes go to the mini stream. Each storage's
// children form a balanced binary search tree in the CFB name order, coloured as a valid
// red-black tree (its last, incomplete level red, everything else black).
//
// LayOutCompoundFile goes in steps, each a function below: ListEntries and LinkChildren build the
// directory, PlanSectors sizes and places every part, StartFat and PlaceStreams chain the
// sectors and place the streams, WriteHeader, WriteDifat, WriteFats and WriteDirectory fill in
// the file's own sectors.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "workbook/container/compound_file.h"
#include "workbook/container/compound_format.h"
#include "workbook/error.h"

namespace workbook {

namespace {

using namespace cfb;

constexpr std::uint32_t kSectorShift = 9;
constexpr std::uint32_t kSectorSize = 1u << kSectorShift;
constexpr std::uint32_t kPerSector = kSectorSize / 4;      // FAT entries in one sector
constexpr std::uint32_t kDifatPerSector = kPerSector - 1;  // the last one links the next
constexpr std::uint32_t kEntriesPerSector = kSectorSize / kDirEntrySize;
constexpr std::uint64_t kMaxStreamSize = 0x7FFFFFFF;  // version 3 streams stay below 2 GB

[[noreturn]] void Fail(const std::string& message) {
    throw FormatError("cannot write the compound file: " + message);
}

std::uint32_t CeilDiv(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>((a + b - 1) / b);
}

struct DirNode {
    std::u16string name;
    bool isStorage = false;
    const CompoundEntry* source = nullptr;  // null for the root and for implied storages
    std::string parentPath;                 // "" for top-level entries
    std::vector<std::uint32_t> children;    // ids, sorted by the CFB name order
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::uint8_t color = kBlack;
    std::uint32_t startSector = kEndOfChain;
    std::uint64_t size = 0;
};

std::vector<std::string> SplitPath(const std::string& path) {
    if (path.empty()) Fail("an entry has an empty path");
    if (!common::IsValidUtf8(path)) Fail("the path '" + path + "' is not valid UTF-8");
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        parts.push_back(
            path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    for (const std::string& part : parts) {
        if (part.empty()) Fail("the path '" + path + "' has an empty name in it");
        if (part.find_first_of("\\:!") != std::string::npos) {
            Fail("the path '" + path + "' holds a character names cannot have (\\ : !)");
        }
        if (common::Utf8ToUtf16(part).size() > kMaxNameUnits) {
            Fail("the name '" + part + "' is longer than 31 UTF-16 characters");
        }
    }
    return parts;
}

// Builds the balanced tree over children[lo, hi) and returns its root. Nodes at depth
// `redDepth` (the incomplete last level) are red, all others black: every path from the root
// to a leaf then passes the same number of black nodes.
std::uint32_t BuildTree(std::vector<DirNode>& nodes, const std::vector<std::uint32_t>& children,
                        std::size_t lo, std::size_t hi, unsigned depth, unsigned redDepth) {
    if (lo >= hi) return kNoStream;
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint32_t id = children[mid];
    nodes[id].color = depth >= redDepth ? kRed : kBlack;
    nodes[id].left = BuildTree(nodes, children, lo, mid, depth + 1, redDepth);
    nodes[id].right = BuildTree(nodes, children, mid + 1, hi, depth + 1, redDepth);
    return id;
}

unsigned FloorLog2(std::uint64_t v) {
    unsigned r = 0;
    while (v > 1) {
        v >>= 1;
        ++r;
    }
    return r;
}

// Chains `count` entries of `fat` from `first` on, each to the next, the last ending the chain.
void Chain(std::vector<std::uint32_t>& fat, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        fat[first + i] = i + 1 < count ? first + i + 1 : kEndOfChain;
    }
}

// The zeros that fill the last sector of a large stream.
constexpr std::array<std::byte, kSectorSize> kZeroSector{};

// The directory entries (the root first) and the directory id of every path.
struct Directory {
    std::vector<DirNode> nodes;
    std::unordered_map<std::string, std::uint32_t> ids;
};

// The root, then the entries in the order given, with any storage a path implies but the list
// lacks placed just before its first child.
Directory ListEntries(const CompoundFile& file) {
    Directory directory;
    std::vector<DirNode>& nodes = directory.nodes;
    std::unordered_map<std::string, std::uint32_t>& ids = directory.ids;
    nodes.resize(1);
    nodes[0].name = u"Root Entry";
    nodes[0].isStorage = true;

    std::unordered_map<std::string, std::size_t> listed;  // path -> index in file.entries
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        if (!listed.emplace(file.entries[i].path, i).second) {
            Fail("the path '" + file.entries[i].path + "' is listed twice");
        }
    }
    for (const CompoundEntry& entry : file.entries) {
        const std::vector<std::string> parts = SplitPath(entry.path);
        if (entry.isStorage && entry.DataSize() != 0) {
            Fail("the storage '" + entry.path + "' has data");
        }
        if (entry.DataSize() > kMaxStreamSize) {
            Fail("the stream '" + entry.path + "' is larger than 2 GB");
        }
        std::string prefix;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const std::string parentPath = prefix;
            prefix += (prefix.empty() ? "" : "/") + parts[i];
            if (listed.count(prefix) != 0 || ids.count(prefix) != 0) continue;
            DirNode implied;
            implied.name = common::Utf8ToUtf16(parts[i]);
            implied.isStorage = true;
            implied.parentPath = parentPath;
            ids.emplace(prefix, static_cast<std::uint32_t>(nodes.size()));
            nodes.push_back(std::move(implied));
        }
        DirNode node;
        node.name = common::Utf8ToUtf16(parts.back());
        node.isStorage = entry.isStorage;
        node.source = &entry;
        node.parentPath = prefix;
        ids.emplace(entry.path, static_cast<std::uint32_t>(nodes.size()));
        nodes.push_back(std::move(node));
    }
    if (nodes.size() > 0x7FFFFFF) Fail("too many entries");
    return directory;
}

// Gives every storage its children, in the CFB name order, as a red-black tree.
void LinkChildren(Directory& directory) {
    std::vector<DirNode>& nodes = directory.nodes;
    for (std::uint32_t id = 1; id < nodes.size(); ++id) {
        std::uint32_t parent = 0;
        if (!nodes[id].parentPath.empty()) {
            parent = directory.ids.at(nodes[id].parentPath);
            if (!nodes[parent].isStorage) {
                Fail("'" + nodes[id].parentPath + "' is a stream but has entries under it");
            }
        }
        nodes[parent].children.push_back(id);
    }
    for (std::uint32_t id = 0; id < nodes.size(); ++id) {
        std::vector<std::uint32_t>& children = nodes[id].children;
        if (children.empty()) continue;
        std::stable_sort(children.begin(), children.end(), [&](std::uint32_t a, std::uint32_t b) {
            return CompareNames(nodes[a].name, nodes[b].name) < 0;
        });
        for (std::size_t i = 1; i < children.size(); ++i) {
            if (CompareNames(nodes[children[i - 1]].name, nodes[children[i]].name) == 0) {
                Fail(
                    "two entries of one storage have the same name (names are case-insensitive): "
                    "'" +
                    common::Utf16ToUtf8(nodes[children[i]].name) + "'");
            }
        }
        const unsigned redDepth = FloorLog2(children.size() + 1);
        nodes[id].child = BuildTree(nodes, children, 0, children.size(), 0, redDepth);
    }
}

// How many sectors each part of the file takes, and where each begins.
struct SectorPlan {
    std::uint64_t miniSectors = 0;  // mini sectors in the mini stream
    std::uint32_t dirSectors = 0;
    std::uint32_t miniFatSectors = 0;
    std::uint32_t miniStreamSectors = 0;
    std::uint64_t fatSectors = 0;
    std::uint64_t difatSectors = 0;
    std::uint32_t firstDifat = 0;
    std::uint32_t firstDir = 0;
    std::uint32_t firstMiniFat = 0;
    std::uint32_t firstMiniStream = 0;
    std::uint32_t firstStream = 0;  // the large streams follow one another from here
};

SectorPlan PlanSectors(const std::vector<DirNode>& nodes) {
    SectorPlan plan;
    std::uint64_t streamSectors = 0;
    for (const DirNode& n : nodes) {
        if (n.source == nullptr || n.isStorage) continue;
        const std::uint64_t size = n.source->DataSize();
        if (size == 0) continue;
        if (size < kMiniStreamCutoff) {
            plan.miniSectors += CeilDiv(size, kMiniSectorSize);
        } else {
            streamSectors += CeilDiv(size, kSectorSize);
        }
    }
    plan.dirSectors = CeilDiv(nodes.size(), kEntriesPerSector);
    plan.miniFatSectors = CeilDiv(plan.miniSectors, kPerSector);
    plan.miniStreamSectors = CeilDiv(plan.miniSectors * kMiniSectorSize, kSectorSize);
    const std::uint64_t dataSectors = plan.dirSectors + std::uint64_t{plan.miniFatSectors} +
                                      plan.miniStreamSectors + streamSectors;

    // The FAT must cover every sector, its own and the DIFAT's included; the DIFAT needs a
    // sector for each 127 FAT sectors beyond the header's 109.
    for (;;) {
        plan.difatSectors = plan.fatSectors <= kHeaderDifatEntries
                                ? 0
                                : CeilDiv(plan.fatSectors - kHeaderDifatEntries, kDifatPerSector);
        const std::uint64_t need =
            CeilDiv(dataSectors + plan.fatSectors + plan.difatSectors, kPerSector);
        if (need <= plan.fatSectors) break;
        plan.fatSectors = need;
    }
    const std::uint64_t totalSectors = dataSectors + plan.fatSectors + plan.difatSectors;
    if (totalSectors >= kMaxRegSect / 2) Fail("the streams are too large for a compound file");

    plan.firstDifat = static_cast<std::uint32_t>(plan.fatSectors);
    plan.firstDir = static_cast<std::uint32_t>(plan.fatSectors + plan.difatSectors);
    plan.firstMiniFat = plan.firstDir + plan.dirSectors;
    plan.firstMiniStream = plan.firstMiniFat + plan.miniFatSectors;
    plan.firstStream = plan.firstMiniStream + plan.miniStreamSectors;
    return plan;
}

// Sector `sector` of the file whose header starts `bytes`.
std::span<std::byte> SectorAt(std::span<std::byte> bytes, std::uint64_t sector) {
    return bytes.subspan((sector + 1) * kSectorSize, kSectorSize);
}

// A FAT with the chains of the file's own parts: the FAT and DIFAT sectors marked, the
// directory, mini FAT and mini stream chained.
std::vector<std::uint32_t> StartFat(const SectorPlan& plan) {
    std::vector<std::uint32_t> fat(plan.fatSectors * kPerSector, kFreeSect);
    for (std::uint32_t i = 0; i < plan.fatSectors; ++i) fat[i] = kFatSect;
    for (std::uint32_t i = 0; i < plan.difatSectors; ++i) fat[plan.firstDifat + i] = kDifSect;
    Chain(fat, plan.firstDir, plan.dirSectors);
    Chain(fat, plan.firstMiniFat, plan.miniFatSectors);
    Chain(fat, plan.firstMiniStream, plan.miniStreamSectors);
    return fat;
}

// Gives every stream its place: small ones are copied into the mini stream in `image.front`
// and chained in `miniFat`, large ones become pieces of the image where they are, chained in
// `fat`. Sets each node's start sector and size, the root's for the mini stream.
void PlaceStreams(std::vector<DirNode>& nodes, const SectorPlan& plan, CompoundFileImage& image,
                  std::vector<std::uint32_t>& fat, std::vector<std::uint32_t>& miniFat) {
    std::uint32_t nextSector = plan.firstStream;
    std::uint32_t nextMini = 0;
    for (DirNode& n : nodes) {
        if (n.source == nullptr) continue;
        if (n.isStorage) {
            n.startSector = 0;  // MS-CFB: zero for storages
            continue;
        }
        const CompoundEntry& entry = *n.source;
        const std::span<const std::byte> whole(entry.data);
        const std::span<const std::span<const std::byte>> pieces =
            entry.pieces.empty() ? std::span(&whole, 1) : std::span(entry.pieces);
        const std::size_t size = entry.DataSize();
        n.size = size;
        if (size == 0) {
            n.startSector = kEndOfChain;
        } else if (size < kMiniStreamCutoff) {
            const std::uint32_t count = CeilDiv(size, kMiniSectorSize);
            n.startSector = nextMini;
            Chain(miniFat, nextMini, count);
            std::uint64_t at = (std::uint64_t{plan.firstMiniStream} + 1) * kSectorSize +
                               std::uint64_t{nextMini} * kMiniSectorSize;
            for (const std::span<const std::byte> piece : pieces) {
                if (!piece.empty())
                    std::memcpy(image.front.data() + at, piece.data(), piece.size());
                at += piece.size();
            }
            nextMini += count;
        } else {
            const std::uint32_t count = CeilDiv(size, kSectorSize);
            n.startSector = nextSector;
            Chain(fat, nextSector, count);
            for (const std::span<const std::byte> piece : pieces) {
                if (!piece.empty()) image.pieces.push_back(piece);
            }
            const std::size_t filled = size % kSectorSize;
            if (filled != 0) {
                image.pieces.push_back(std::span(kZeroSector).first(kSectorSize - filled));
            }
            nextSector += count;
        }
    }
    nodes[0].startSector = plan.miniSectors > 0 ? plan.firstMiniStream : kEndOfChain;
    nodes[0].size = plan.miniSectors * kMiniSectorSize;
}

void WriteHeader(std::span<std::byte> head, const SectorPlan& plan) {
    for (std::size_t i = 0; i < kSignature.size(); ++i) head[i] = std::byte{kSignature[i]};
    PutU16(head, header::kMinorVersion, 0x003E);
    PutU16(head, header::kMajorVersion, 3);
    PutU16(head, header::kByteOrder, 0xFFFE);
    PutU16(head, header::kSectorShift, static_cast<std::uint16_t>(kSectorShift));
    PutU16(head, header::kMiniSectorShift, static_cast<std::uint16_t>(kMiniSectorShift));
    PutU32(head, header::kDirSectorCount, 0);  // MS-CFB: always 0 in version 3
    PutU32(head, header::kFatSectorCount, static_cast<std::uint32_t>(plan.fatSectors));
    PutU32(head, header::kFirstDirSector, plan.firstDir);
    PutU32(head, header::kMiniStreamCutoff, kMiniStreamCutoff);
    PutU32(head, header::kFirstMiniFatSector,
           plan.miniFatSectors > 0 ? plan.firstMiniFat : kEndOfChain);
    PutU32(head, header::kMiniFatSectorCount, plan.miniFatSectors);
    PutU32(head, header::kFirstDifatSector, plan.difatSectors > 0 ? plan.firstDifat : kEndOfChain);
    PutU32(head, header::kDifatSectorCount, static_cast<std::uint32_t>(plan.difatSectors));
}

// The DIFAT: 109 FAT sector numbers in the header, 127 in each DIFAT sector.
void WriteDifat(std::span<std::byte> bytes, const SectorPlan& plan) {
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
        PutU32(bytes, kHeaderDifatOffset + 4 * i, i < plan.fatSectors ? i : kFreeSect);
    }
    for (std::uint32_t d = 0; d < plan.difatSectors; ++d) {
        const std::span<std::byte> sector = SectorAt(bytes, plan.firstDifat + d);
        for (std::uint32_t i = 0; i < kDifatPerSector; ++i) {
            const std::uint64_t fatIndex =
                kHeaderDifatEntries + std::uint64_t{d} * kDifatPerSector + i;
            PutU32(sector, 4 * i,
                   fatIndex < plan.fatSectors ? static_cast<std::uint32_t>(fatIndex) : kFreeSect);
        }
        PutU32(sector, 4 * kDifatPerSector,
               d + 1 < plan.difatSectors ? plan.firstDifat + d + 1 : kEndOfChain);
    }
}

void WriteFats(std::span<std::byte> bytes, const SectorPlan& plan,
               const std::vector<std::uint32_t>& fat, const std::vector<std::uint32_t>& miniFat) {
    for (std::size_t i = 0; i < fat.size(); ++i) {
        PutU32(bytes, (1 + i / kPerSector) * kSectorSize + 4 * (i % kPerSector), fat[i]);
    }
    for (std::size_t i = 0; i < miniFat.size(); ++i) {
        PutU32(SectorAt(bytes, plan.firstMiniFat + i / kPerSector), 4 * (i % kPerSector),
               miniFat[i]);
    }
}

// The directory entries; the unused rest of the last sector as MS-CFB's free entries.
void WriteDirectory(std::span<std::byte> bytes, const SectorPlan& plan,
                    const std::vector<DirNode>& nodes,
                    const std::array<std::uint8_t, 16>& rootClassId) {
    for (std::uint32_t id = 0; id < std::uint64_t{plan.dirSectors} * kEntriesPerSector; ++id) {
        const std::span<std::byte> e =
            SectorAt(bytes, plan.firstDir + id / kEntriesPerSector)
                .subspan((id % kEntriesPerSector) * kDirEntrySize, kDirEntrySize);
        if (id >= nodes.size()) {
            PutU32(e, dirent::kLeft, kNoStream);
            PutU32(e, dirent::kRight, kNoStream);
            PutU32(e, dirent::kChild, kNoStream);
            continue;
        }
        const DirNode& n = nodes[id];
        for (std::size_t i = 0; i < n.name.size(); ++i) {
            PutU16(e, dirent::kName + 2 * i, static_cast<std::uint16_t>(n.name[i]));
        }
        PutU16(e, dirent::kNameLength, static_cast<std::uint16_t>(2 * (n.name.size() + 1)));
        e[dirent::kType] = static_cast<std::byte>(id == 0       ? kRoot
                                                  : n.isStorage ? kStorage
                                                                : kStream);
        e[dirent::kColor] = std::byte{n.color};
        PutU32(e, dirent::kLeft, n.left);
        PutU32(e, dirent::kRight, n.right);
        PutU32(e, dirent::kChild, n.child);
        const std::array<std::uint8_t, 16>& classId = id == 0 ? rootClassId
                                                      : n.source != nullptr
                                                          ? n.source->classId
                                                          : std::array<std::uint8_t, 16>{};
        for (std::size_t i = 0; i < classId.size(); ++i) {
            e[dirent::kClassId + i] = std::byte{classId[i]};
        }
        PutU32(e, dirent::kStartSector, n.isStorage && id != 0 ? 0 : n.startSector);
        PutU64(e, dirent::kSize, n.size);
    }
}

}  // namespace

std::size_t CompoundFileImage::Size() const {
    std::size_t size = 0;
    for (const std::span<const std::byte> piece : pieces) size += piece.size();
    return size;
}

std::vector<std::byte> WriteCompoundFile(const CompoundFile& file) {
    const CompoundFileImage image = LayOutCompoundFile(file);
    std::vector<std::byte> out;
    out.reserve(image.Size());
    for (const std::span<const std::byte> piece : image.pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

CompoundFileImage LayOutCompoundFile(const CompoundFile& file) {
    Directory directory = ListEntries(file);
    LinkChildren(directory);
    std::vector<DirNode>& nodes = directory.nodes;
    const SectorPlan plan = PlanSectors(nodes);

    // The header and every sector before the large streams are built here; the large streams
    // are written from where they are.
    CompoundFileImage image;
    image.front.assign((std::uint64_t{plan.firstStream} + 1) * kSectorSize, std::byte{0});
    const std::span<std::byte> bytes(image.front);
    image.pieces.push_back(bytes);

    std::vector<std::uint32_t> fat = StartFat(plan);
    std::vector<std::uint32_t> miniFat(std::uint64_t{plan.miniFatSectors} * kPerSector, kFreeSect);
    PlaceStreams(nodes, plan, image, fat, miniFat);

    WriteHeader(bytes.first(kHeaderSize), plan);
    WriteDifat(bytes, plan);
    WriteFats(bytes, plan, fat, miniFat);
    WriteDirectory(bytes, plan, nodes, file.rootClassId);
    return image;
}

}  // namespace workbook
