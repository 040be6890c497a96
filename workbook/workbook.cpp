#include "workbook/workbook.h"

#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "workbook/book_context.h"
#include "workbook/compound_file.h"
#include "workbook/new_workbook.h"
#include "workbook/sheet_model.h"

namespace workbook {

using namespace biff;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Streams shorter than this would go to the container's mini stream; workbook writers keep the
// workbook stream in regular sectors.
constexpr std::size_t kMinimumStreamSize = 4096;

// Runs a call of the file layer, reporting its failures as the engine's errors.
template <typename Call>
auto ThroughFileLayer(Call call) {
    try {
        return call();
    } catch (const platform::OsError& error) {
        throw Error(error.what());
    }
}

// The end of the substream whose BOF is at `offset` (after its EOF, nested charts included).
std::size_t SubstreamEnd(Bytes stream, std::size_t offset) {
    int depth = 0;
    std::size_t at = offset;
    do {
        const RecordRef record = ReadRecordAt(stream, at, stream.size());
        if (record.id == kBof) ++depth;
        if (record.id == kEof) --depth;
        at = record.End();
    } while (depth > 0);
    return at;
}

}  // namespace

struct Workbook::Impl {
    enum class ItemKind { Raw, BoundSheet, SharedStrings, StringIndex };
    struct GlobalItem {
        ItemKind kind;
        std::uint32_t offset;
        std::uint32_t length;
    };
    struct SheetEntry {
        std::string name;
        int type = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
        std::unique_ptr<SheetModel> model;
    };

    std::string path;
    CompoundFile container;
    std::string streamName;
    // The workbook stream: a view into `input` when it lay in one piece in the opened file,
    // otherwise into `ownedStream`.
    Bytes stream;
    platform::FileContents input;
    std::vector<std::byte> ownedStream;
    std::unique_ptr<BookContext> book;
    std::vector<GlobalItem> globals;
    std::size_t fontsAfter = kNone;  // added FONT records go after this item
    std::size_t xfsAfter = kNone;
    std::vector<SheetEntry> sheets;
    std::vector<std::size_t> worksheets;  // indices into sheets

    // Reads the container in `bytes` and loads its workbook stream. With `input` (the owner of
    // `bytes`) given, the stream is used where it lies in one piece, or gathered there when its
    // sectors are in increasing order, and `input` is taken over; otherwise it is copied.
    static std::unique_ptr<Impl> Read(Bytes bytes, const std::string& path,
                                      platform::FileContents* input);
    void Load();
    SheetModel& Model(int n) const;
    // The workbook stream; the parts a save leaves as they were stay views into `stream`.
    StreamOutput WriteStream() const;
    // The container with the workbook stream given as `pieces`.
    CompoundFile Container(std::vector<Bytes> pieces) const;
    std::vector<std::byte> Serialize() const;
    void SaveTo(const std::string& target, Durability durability) const;
};

void Workbook::Impl::Load() {
    const Bytes bytes(stream);
    const RecordRef bof = ReadRecordAt(bytes, 0, bytes.size());
    if (bof.id != kBof || bof.size < 4)
        throw FormatError("the workbook stream does not start with BOF");
    const int version = GetU16(bytes, bof.DataOffset());
    const int type = GetU16(bytes, bof.DataOffset() + 2);
    Format format;
    if (version == 0x0600) {
        format = Format::Biff8;
    } else if (version == 0x0500) {
        format = Format::Biff5;
    } else {
        throw FormatError("unsupported workbook version (BOF version " + std::to_string(version) +
                          "): only Excel 5.0/95 (BIFF5) and 97-2003 (BIFF8) workbooks are read");
    }
    if (type != 0x0005)
        throw FormatError("the workbook stream does not start with workbook globals");

    int codePage = format == Format::Biff8 ? 1200 : 1252;
    std::vector<RecordRef> fonts, xfs, formats, boundSheets;
    std::vector<RecordRef> sharedStrings;
    std::size_t position = 0;
    bool ended = false;
    while (!ended) {
        if (position >= bytes.size()) throw FormatError("workbook globals end without EOF");
        const RecordRef record = ReadRecordAt(bytes, position, bytes.size());
        const std::size_t next = GroupEnd(bytes, record, bytes.size());
        GlobalItem item{ItemKind::Raw, record.offset, static_cast<std::uint32_t>(next - position)};
        switch (record.id) {
            case kFilePass:
                throw FormatError("the workbook is encrypted (password to open): not supported");
            case kCodePage:
                if (record.size >= 2 && format == Format::Biff5) {
                    codePage = GetU16(bytes, record.DataOffset());
                }
                break;
            case kFont:
                fonts.push_back(record);
                fontsAfter = globals.size();
                break;
            case kXf:
                xfs.push_back(record);
                xfsAfter = globals.size();
                break;
            case kFormat:
                formats.push_back(record);
                break;
            case kBoundSheet:
                boundSheets.push_back(record);
                item.kind = ItemKind::BoundSheet;
                break;
            case kSst:
                if (format == Format::Biff8 && sharedStrings.empty()) {
                    sharedStrings = RecordsIn(bytes, position, next);
                    item.kind = ItemKind::SharedStrings;
                }
                break;
            case kExtSst:
                if (format == Format::Biff8) item.kind = ItemKind::StringIndex;
                break;
            case kEof:
                ended = true;
                break;
            default:
                break;
        }
        globals.push_back(item);
        position = next;
    }
    if (fontsAfter == kNone) fontsAfter = xfs.empty() ? globals.size() - 2 : xfsAfter - xfs.size();
    if (xfsAfter == kNone) xfsAfter = globals.size() - 2;
    if (format == Format::Biff5 && codePage == 1200) codePage = 1252;

    book = std::make_unique<BookContext>(format, codePage, bytes);
    for (const auto& r : fonts) book->styles.ReadFont(bytes, r);
    for (const auto& r : xfs) book->styles.ReadXf(bytes, r);
    for (const auto& r : formats) book->styles.ReadFormat(bytes, r);
    book->styles.FinishReading();
    if (!sharedStrings.empty()) book->sharedStrings.Read(bytes, std::move(sharedStrings));

    for (const RecordRef& record : boundSheets) {
        RequireSize(record, 7, "BOUNDSHEET");
        SheetEntry entry;
        entry.begin = GetU32(bytes, record.DataOffset());
        entry.type = GetU8(bytes, record.DataOffset() + 5);
        const std::size_t nameAt = record.DataOffset() + 6;
        const std::size_t length = GetU8(bytes, nameAt);
        if (format == Format::Biff5) {
            if (length > record.size - 7u) throw FormatError("sheet name longer than its record");
            entry.name = book->codePage.ToUtf8(
                std::string_view(reinterpret_cast<const char*>(bytes.data() + nameAt + 1), length));
        } else {
            const RecordRef one[1] = {record};
            ContinuedReader reader(bytes, one, nameAt);
            Utf16Decoder decoder;
            auto emit = [&](char32_t c) { AppendUtf8(entry.name, c); };
            ReadUnicodeString(reader, false, [&](char16_t u) { decoder.Push(u, emit); });
            decoder.Finish(emit);
        }
        if (entry.begin >= bytes.size() || bytes.size() - entry.begin < kHeaderSize ||
            GetU16(bytes, entry.begin) != kBof) {
            throw FormatError("sheet \"" + entry.name + "\" does not start where its entry says");
        }
        entry.end = SubstreamEnd(bytes, entry.begin);
        if (entry.type == 0) worksheets.push_back(sheets.size());
        sheets.push_back(std::move(entry));
    }
}

SheetModel& Workbook::Impl::Model(int n) const {
    if (n < 1 || n > static_cast<int>(worksheets.size())) {
        throw Error("the workbook has no worksheet " + std::to_string(n) + " (it has " +
                    std::to_string(worksheets.size()) + ")");
    }
    auto& entry = const_cast<SheetEntry&>(sheets[worksheets[n - 1]]);
    if (!entry.model) entry.model = std::make_unique<SheetModel>(*book, entry.begin, entry.end);
    return *entry.model;
}

StreamOutput Workbook::Impl::WriteStream() const {
    const Bytes source(stream);
    StreamOutput output;
    std::vector<std::byte>& out = output.Owned();
    // Own bytes are the globals, the records a save rewrites and any copied sheet; the cells it
    // leaves as they were are mostly taken by reference.
    out.reserve(source.size() / 8 + 65536);
    RecordWriter writer(output, book->format);
    std::vector<std::size_t> sheetOffsetFields;  // in `out`
    const bool needStrings = book->format == Format::Biff8 && !book->sharedStrings.Present() &&
                             book->sharedStrings.Count() > 0;
    for (std::size_t i = 0; i < globals.size(); ++i) {
        const GlobalItem& item = globals[i];
        switch (item.kind) {
            case ItemKind::Raw:
                if (needStrings && i + 1 == globals.size()) {
                    book->sharedStrings.Write(output, source);
                }
                writer.WriteRaw(source.subspan(item.offset, item.length));
                break;
            case ItemKind::BoundSheet:
                sheetOffsetFields.push_back(writer.BufferPosition() + kHeaderSize);
                writer.WriteRaw(source.subspan(item.offset, item.length));
                break;
            case ItemKind::SharedStrings:
                book->sharedStrings.Write(output, source);
                break;
            case ItemKind::StringIndex:
                break;  // written with the table
        }
        if (i == fontsAfter) book->styles.WriteAddedFonts(writer);
        if (i == xfsAfter) book->styles.WriteAddedXfs(writer);
    }
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const SheetEntry& entry = sheets[s];
        const std::size_t start = writer.Position();
        PutU32(out.data() + sheetOffsetFields[s], static_cast<std::uint32_t>(start));
        if (entry.model && entry.model->Edited()) {
            entry.model->Write(output);
            continue;
        }
        // An untouched sheet is copied; only the stream positions in its INDEX move with it.
        const std::size_t copiedAt = writer.BufferPosition();
        writer.WriteRaw(source.subspan(entry.begin, entry.end - entry.begin));
        const std::size_t indexAt =
            copiedAt + ReadRecordAt(source, entry.begin, entry.end).End() - entry.begin;
        if (out.size() - indexAt < kHeaderSize || GetU16(Bytes(out), indexAt) != kIndex) continue;
        const RecordRef index = ReadRecordAt(Bytes(out), indexAt, out.size());
        const std::size_t first = book->format == Format::Biff8 ? 12 : 8;
        const auto shift =
            static_cast<std::int64_t>(start) - static_cast<std::int64_t>(entry.begin);
        for (std::size_t at = first; at + 4 <= index.size; at += 4) {
            std::byte* field = out.data() + index.DataOffset() + at;
            const std::uint32_t value = GetU32(Bytes(out), index.DataOffset() + at);
            if (value != 0) PutU32(field, static_cast<std::uint32_t>(value + shift));
        }
    }
    if (output.Position() < kMinimumStreamSize) {
        out.resize(out.size() + (kMinimumStreamSize - output.Position()));
    }
    return output;
}

CompoundFile Workbook::Impl::Container(std::vector<Bytes> pieces) const {
    CompoundFile file;
    file.sectorShift = container.sectorShift;
    file.rootClassId = container.rootClassId;
    for (const CompoundEntry& entry : container.entries) {
        file.entries.push_back(entry);
        if (entry.path == streamName) {
            file.entries.back().data.clear();
            file.entries.back().pieces = std::move(pieces);
        }
    }
    return file;
}

std::vector<std::byte> Workbook::Impl::Serialize() const {
    const StreamOutput output = WriteStream();
    return WriteCompoundFile(Container(output.Pieces()));
}

// Writes the file straight from where its parts are: the container's own sectors, the new
// records of the workbook stream and the runs of the opened stream that stayed as they were.
void Workbook::Impl::SaveTo(const std::string& target, Durability durability) const {
    if (target.empty()) throw Error("no file name to save the workbook to");
    const StreamOutput output = WriteStream();
    const CompoundFile file = Container(output.Pieces());
    const CompoundFileImage image = LayOutCompoundFile(file);
    ThroughFileLayer([&] { platform::ReplaceFileAtomically(target, image.pieces, durability); });
}

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::New() {
    auto impl = std::make_unique<Impl>();
    impl->ownedStream = NewWorkbookStream();
    impl->stream = impl->ownedStream;
    impl->streamName = "Book";
    // The class id of Excel 5.0/95 workbooks, {00020810-0000-0000-C000-000000000046}.
    impl->container.rootClassId = {0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    CompoundEntry entry;
    entry.path = "Book";
    impl->container.entries.push_back(std::move(entry));
    impl->Load();
    return Workbook(std::move(impl));
}

std::unique_ptr<Workbook::Impl> Workbook::Impl::Read(Bytes bytes, const std::string& path,
                                                     platform::FileContents* input) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    static const std::string kStreamNames[] = {"Workbook", "Book"};
    CompoundFileRead read =
        input != nullptr
            ? ReadCompoundFileGathering(std::span(input->data.get(), input->size), kStreamNames)
            : ReadCompoundFileKeeping(bytes, kStreamNames);
    if (read.kept == CompoundFileRead::kNone) {
        throw FormatError("the file holds no Workbook or Book stream: not an Excel workbook");
    }
    impl->container = std::move(read.file);
    CompoundEntry& entry = impl->container.entries[read.kept];
    impl->streamName = entry.path;
    if (!entry.data.empty()) {
        impl->ownedStream = std::move(entry.data);
        entry.data.clear();
        impl->stream = impl->ownedStream;
    } else if (input != nullptr) {
        impl->input = std::move(*input);  // moving keeps the buffer `keptBytes` views
        impl->stream = read.keptBytes;
    } else {
        impl->ownedStream.assign(read.keptBytes.begin(), read.keptBytes.end());
        impl->stream = impl->ownedStream;
    }
    impl->Load();
    return impl;
}

Workbook Workbook::Open(const std::string& path) {
    platform::FileContents contents =
        ThroughFileLayer([&] { return platform::ReadWholeFile(path); });
    const Bytes bytes = contents.Bytes();
    try {
        return Workbook(Impl::Read(bytes, path, &contents));
    } catch (const FormatError& error) {
        throw FormatError("\"" + path + "\" is not a readable workbook: " + error.what());
    }
}

Workbook Workbook::FromBytes(std::span<const std::byte> bytes, const std::string& path) {
    return Workbook(Impl::Read(bytes, path, nullptr));
}

Format Workbook::FileFormat() const { return impl_->book->format; }
int Workbook::CodePage() const {
    return impl_->book->format == Format::Biff8 ? 1200 : impl_->book->codePage.Number();
}
int Workbook::SheetCount() const { return static_cast<int>(impl_->worksheets.size()); }

std::string Workbook::SheetName(int n) const {
    if (n < 1 || n > SheetCount())
        throw Error("the workbook has no worksheet " + std::to_string(n));
    return impl_->sheets[impl_->worksheets[n - 1]].name;
}

Worksheet& Workbook::Sheet(int n) { return impl_->Model(n); }
const Worksheet& Workbook::Sheet(int n) const { return impl_->Model(n); }

void Workbook::Save(Durability durability) {
    if (impl_->path.empty()) throw Error("the workbook has no file yet: save it with SaveAs first");
    impl_->SaveTo(impl_->path, durability);
}

void Workbook::SaveAs(const std::string& path, Durability durability) {
    if (impl_->book->format != Format::Biff5) {
        throw Error("saving a BIFF8 (Excel 97-2003) workbook as Excel 5.0/95 is not supported");
    }
    if (impl_->book->codePage.Number() != 1251) {
        throw Error("saving a workbook of code page " +
                    std::to_string(impl_->book->codePage.Number()) +
                    " as Excel 5.0/95 with code page 1251 is not supported");
    }
    impl_->SaveTo(path, durability);
    impl_->path = path;
}

std::vector<std::byte> Workbook::Serialize() const { return impl_->Serialize(); }

}  // namespace workbook
