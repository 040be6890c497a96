/*
 * Keeps one worksheet as an editable model over the bytes of the opened stream. Parse turns the
 * sheet's records into an ordered list of items, some raw pieces and some placeholders for parts
 * composed anew, and into an array of cells sorted by row and column, many of which just point at
 * their record. Edits change the cells, rows and columns and add to the book's styles and shared
 * strings; Write then walks the items in order and composes the sheet from that state. Lookup, row
 * collection and writing all rely on the sorted order of the cells, and raw items and cells hold
 * offsets, so the book's stream must stay as it was read. Column widths are cached for AutoFit,
 * and edits that can change a width go through Touch or FindOrCreate to keep that cache right.
 */
#include "workbook/sheet_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "platform/huge_pages.h"
#include "workbook/continued_reader.h"
#include "workbook/text_metrics.h"

namespace workbook {

using namespace biff;

namespace {

// The cell format where neither the row nor the column sets one. DeriveXf uses the same number as
// the lowest index it may hand back unchanged.
constexpr int kDefaultXf = 15;
// Tested in byte 12 of a ROW body, the low byte of the options. Without this bit the XF stored in
// the row is ignored.
constexpr std::uint16_t kRowFormatted = 0x0080;

bool IsCellRecord(std::uint16_t id) {
    switch (id) {
        case kLabel:
        case kLabelSst:
        case kRString:
        case kNumber:
        case kRk:
        case kMulRk:
        case kFormula:
        case kBoolErr:
        case kBlank:
        case kMulBlank:
            return true;
        default:
            return false;
    }
}

// The smallest body of the cell records that stand alone (one cell, no records of their own
// after them, text inside the record in BIFF5); 0 for every other record.
std::size_t SingleCellSize(std::uint16_t id) {
    // Row, column and XF take 6 bytes; then come 8 for a double, 4 for an RK or a string index, 2
    // for a text length or for a BOOLERR value and its kind. Parse takes a nonzero result as the
    // sign that it can store the cell without going through ReadCell.
    switch (id) {
        case kLabelSst:
            return 10;
        case kRk:
            return 10;
        case kNumber:
            return 14;
        case kBlank:
            return 6;
        case kLabel:
            return 8;
        case kBoolErr:
            return 8;
        default:
            return 0;
    }
}

// The widest line of a string that lies inside one record, measured straight from its
// characters; false when it holds surrogates, which need decoding first.
bool PlainStringUnits(Bytes stream, const StringInRecord& plain, bool bold, std::uint32_t& units) {
    // Most texts are one line without surrogates: their width is the plain sum of their
    // characters' advances, taken in one tight pass that also notes the smallest and largest
    // code unit. Only a text with a control character (a line break among them) or a unit from
    // the surrogates up is measured again, line by line.
    const auto& advances = advance_detail::kAdvances[bold ? 1 : 0];
    std::uint32_t sum = 0;
    char16_t lowest = 0xFFFF, highest = 0;
    if (plain.high) {
        for (std::size_t i = 0; i < plain.count; ++i) {
            const char16_t unit = GetU16(stream, plain.chars + 2 * i);
            lowest = std::min(lowest, unit);
            highest = std::max(highest, unit);
            sum += unit < advance_detail::kTableEnd ? advances[unit] : advance_detail::kOtherWidth;
        }
    } else {
        // A byte can be at most 0xFF, so this check lets the loop index the table without a test
        // per character.
        static_assert(advance_detail::kTableEnd > 0xFF);
        for (std::size_t i = 0; i < plain.count; ++i) {
            const std::uint8_t byte = GetU8(stream, plain.chars + i);
            lowest = std::min<char16_t>(lowest, byte);
            sum += advances[byte];
        }
    }
    // An empty string leaves `lowest` at 0xFFFF and `highest` at 0, passes this test and gets
    // width 0. For one-byte characters `highest` stays 0, since none of them can be a surrogate.
    if (lowest >= 0x20 && highest < 0xD800) {
        units = sum;
        return true;
    }
    LineMeasure measure(bold);
    for (std::size_t i = 0; i < plain.count; ++i) {
        const char16_t unit = plain.high ? GetU16(stream, plain.chars + 2 * i)
                                         : char16_t{GetU8(stream, plain.chars + i)};
        // `units` is left unset here; MeasureSharedString then measures the string again through
        // decoded characters.
        if (unit >= 0xD800 && unit <= 0xDFFF) return false;
        measure.Add(unit);
    }
    units = measure.WidestUnits();
    return true;
}

// Records that belong to the FORMULA record before them.
bool FollowsFormula(std::uint16_t id) {
    // Parse takes these into the formula cell's byte range, so a formula copied from the source
    // brings its string result and its shared or array definition along.
    return id == kString || id == kShrFmla || id == kArray || id == kTable || id == kContinue;
}

std::size_t MinimumCellSize(std::uint16_t id) {
    // These sizes cover every fixed field that is read later without another check. FORMULA needs
    // 6 bytes plus an 8-byte result; MULRK needs row and first column (4), one cell (6) and the
    // last column (2); MULBLANK is the same with a 2-byte cell.
    switch (id) {
        case kNumber:
            return 14;
        case kRk:
            return 10;
        case kLabelSst:
            return 10;
        case kFormula:
            return 14;
        case kBoolErr:
            return 8;
        case kLabel:
        case kRString:
            return 8;
        case kMulRk:
            return 12;
        case kMulBlank:
            return 8;
        default:
            return 6;
    }
}

double RkValue(std::uint32_t rk) {
    double value;
    // Bit 1 marks a signed 30-bit integer in the upper bits; otherwise those bits are the top of a
    // double whose other bits are 0. Bit 0 asks for a division by 100. So 0x134B is 1234 with both
    // bits set and gives 12.34, while 0x3FF00000 gives 1.0.
    if (rk & 0x02) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

const char* ErrorText(int code) {
    // A code outside the list also yields #N/A, so the result is never null.
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "#N/A";
    }
}

template <class Each>
void EachAscii(std::string_view text, Each&& each) {
    // Meant for plain ASCII: where char is signed, a byte from 0x80 up would turn into a huge
    // character code.
    for (char c : text) each(static_cast<char32_t>(c));
}

template <class Each>
void EachNumberChar(double value, Each&& each) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 stays "0.1", whatever the locale. That text fits well within 64 characters, so the
    // error code needs no check. The cell's number format plays no part here.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    EachAscii(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), each);
}

std::uint32_t Key(int row, int column) {
    // Sorting by this value orders cells row by row and, within a row, from left to right. Row 2,
    // column 3 (both zero-based) gives 0x00020003; the next column is that plus 1, which WriteCell
    // uses to find neighbours. Both parts must fit 16 bits.
    return (static_cast<std::uint32_t>(row) << 16) | static_cast<std::uint32_t>(column);
}

// UTF-8 text cut to at most `limit` characters.
std::string_view CutToCharacters(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so others are counted as starts. The
        // cut falls in front of the first character too many: "añb" with limit 2 ends before the
        // byte at index 3 and keeps ñ whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == limit) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

}  // namespace

SheetModel::SheetModel(BookContext& book, std::size_t begin, std::size_t end) : book_(book) {
    // The order matters: AddPlaceholders fills in the kinds Parse did not meet and needs the BOF
    // item at the front. Afterwards each placeholder kind occurs exactly once, as Write expects.
    Parse(begin, end);
    AddPlaceholders();
}

void SheetModel::Parse(std::size_t begin, std::size_t end) {
    const Bytes stream = book_.stream;
    const RecordRef bof = ReadRecordAt(stream, begin, end);
    // The record at `begin` becomes the first item. AddPlaceholders relies on that when it puts
    // INDEX right behind it.
    items_.push_back({ItemKind::Raw, bof.offset, static_cast<std::uint32_t>(bof.End() - begin)});
    // One flag for each ItemKind, indexed by its value, so the values must stay below 6. A
    // placeholder lands where the first record of its kind stood; later ones add no item.
    bool seen[6] = {};
    auto placeholder = [&](ItemKind kind) {
        auto& flag = seen[static_cast<int>(kind)];
        if (!flag) items_.push_back({kind});
        flag = true;
    };
    // Room for the cells of a sheet of single-cell records, the smallest of which (BLANK) takes
    // 10 bytes, so that reading does not move them (the pages not used are never touched).
    cells_.reserve((end - begin) / (kHeaderSize + 6));
    platform::AdviseHugePages(cells_.data(), cells_.capacity() * sizeof(Cell));
    const bool biff5 = book_.format == Format::Biff5;
    std::size_t position = bof.End();
    while (position < end) {
        const RecordRef record = ReadRecordAt(stream, position, end);
        // `next` is where the loop goes on. Embedded charts and formulas move it further below, so
        // that everything belonging to them is passed over in one step.
        std::size_t next = GroupEnd(stream, record, end);
        // This path must store the same Cell as ReadCell would: a change to the checks or fields
        // in one belongs in the other too.
        if (const std::size_t minimum = SingleCellSize(record.id); minimum != 0) {
            // The cells that make up most of a sheet, read without further ado.
            RequireSize(record, minimum, "cell");
            const std::size_t data = record.DataOffset();
            // Eight bytes come before the text: row, column, XF and length. CellText and
            // WidestUnits later take this length from the stream as it stands, so a text running
            // past its record has to be refused now. The size check above keeps the subtraction
            // from wrapping.
            if (record.id == kLabel && biff5 && GetU16(stream, data + 6) > record.size - 8u) {
                FailTextPastRecord(record);
            }
            // For a raw cell the last two fields are the offset of its record and the length up to
            // `next`; the other kinds give the same fields other meanings.
            PushCell(Cell{Key(GetU16(stream, data), GetU16(stream, data + 2)),
                          GetU16(stream, data + 4), CellKind::Raw, false, record.offset,
                          static_cast<std::uint32_t>(next - record.offset)});
            if (!seen[static_cast<int>(ItemKind::Cells)]) placeholder(ItemKind::Cells);
            position = next;
            continue;
        }
        switch (record.id) {
            // One raw item takes the whole substream, so that records such as DIMENSIONS inside it
            // are not taken for the sheet's own. The count starts with this BOF and returns to 0
            // at the EOF that closes it, past any nested pairs.
            case kBof: {
                // An embedded chart: kept whole, up to its own EOF.
                int depth = 0;
                std::size_t at = position;
                do {
                    const RecordRef inner = ReadRecordAt(stream, at, end);
                    if (inner.id == kBof) ++depth;
                    if (inner.id == kEof) --depth;
                    at = inner.End();
                } while (depth > 0);
                next = at;
                items_.push_back(
                    {ItemKind::Raw, record.offset, static_cast<std::uint32_t>(next - position)});
                break;
            }
            // The contents of INDEX, DIMENSIONS and DBCELL are not kept: they hold positions and
            // ranges that Write works out again. Just their place in the order is noted.
            case kIndex:
                placeholder(ItemKind::Index);
                break;
            case kDimensions:
                placeholder(ItemKind::Dimensions);
                break;
            case kColInfo:
                ReadColumnInfo(record);
                placeholder(ItemKind::ColumnInfo);
                break;
            case kProtect:
                if (record.size >= 2) protected_ = GetU16(stream, record.DataOffset()) != 0;
                placeholder(ItemKind::Protection);
                break;
            case kPassword:
                if (record.size >= 2) passwordHash_ = GetU16(stream, record.DataOffset());
                placeholder(ItemKind::Protection);
                break;
            // These two leave no value behind; WriteProtection derives both records from
            // `protected_`.
            case kObjProtect:
            case kScenProtect:
                placeholder(ItemKind::Protection);
                break;
            case kRow:
                ReadRow(record);
                placeholder(ItemKind::Cells);
                break;
            case kDbCell:
                placeholder(ItemKind::Cells);
                break;
            default:
                if (IsCellRecord(record.id)) {
                    if (record.id == kFormula) {
                        // The length test comes first so that the id is not read past the end of
                        // the sheet.
                        while (end - next >= kHeaderSize && FollowsFormula(GetU16(stream, next))) {
                            next = ReadRecordAt(stream, next, end).End();
                        }
                    }
                    ReadCell(record, next);
                    placeholder(ItemKind::Cells);
                    break;
                }
                // This record and STANDARDWIDTH are noted for ColumnWidth but still become raw
                // items, so both are written back as they were read.
                if (record.id == kDefColWidth && record.size >= 2) {
                    defaultColumnChars_ = GetU16(stream, record.DataOffset());
                }
                if (record.id == kStandardWidth && record.size >= 2) {
                    standardWidth_ = GetU16(stream, record.DataOffset());
                }
                items_.push_back(
                    {ItemKind::Raw, record.offset, static_cast<std::uint32_t>(next - position)});
                break;
        }
        position = next;
    }
    if (!std::is_sorted(cells_.begin(), cells_.end(),
                        [](const Cell& x, const Cell& y) { return x.key < y.key; })) {
        // Stability matters: of two cells at one position, the one read later must stay behind the
        // other, because the pass below keeps the last. After that pass the keys rise strictly,
        // which the binary searches and WriteCells depend on.
        std::stable_sort(cells_.begin(), cells_.end(),
                         [](const Cell& x, const Cell& y) { return x.key < y.key; });
    }
    // A position written twice keeps its last cell.
    std::vector<Cell> unique;
    // The second array is filled just when two neighbours share a position; otherwise the cells
    // stay in the memory reserved at the start.
    if (std::adjacent_find(cells_.begin(), cells_.end(), [](const Cell& x, const Cell& y) {
            return x.key == y.key;
        }) != cells_.end()) {
        for (const Cell& cell : cells_) {
            if (!unique.empty() && unique.back().key == cell.key) {
                unique.back() = cell;
            } else {
                unique.push_back(cell);
            }
        }
        cells_ = std::move(unique);
    }
}

void SheetModel::FailTextPastRecord(const RecordRef& record) {
    throw FormatError("text cell at offset " + std::to_string(record.offset) +
                      " is longer than its record");
}

void SheetModel::FailOutside(const Cell& cell) {
    // Cells count from 0, so 1 is added for the numbers a user knows.
    throw FormatError("cell at row " + std::to_string(cell.Row() + 1) + ", column " +
                      std::to_string(cell.Column() + 1) + " lies outside the sheet");
}

void SheetModel::ReadMultipleCells(const RecordRef& record) {
    const Bytes stream = book_.stream;
    const std::size_t data = record.DataOffset();
    const int row = GetU16(stream, data);
    const int column = GetU16(stream, data + 2);
    const std::size_t width = record.id == kMulRk ? 6 : 2;
    // The 6 bytes outside the cells are the row, the first column and the last column. A MULRK
    // body of 24 bytes gives (24 - 6) / 6 = 3 cells. The minimum size checked in ReadCell keeps
    // the subtraction from wrapping.
    const std::size_t count = (record.size - 6) / width;
    if ((record.size - 6) % width != 0 || count == 0) {
        throw FormatError("multiple-cell record at offset " + std::to_string(record.offset) +
                          " has an inconsistent length");
    }
    // The number marks cells that came from one record, so that WriteCell can join them again.
    const std::uint32_t group = nextGroup_++;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = data + 4 + i * width;
        // Here the last two fields hold the RK value (0 for a blank) and the group number, not an
        // offset and a length. Code that reads a cell's record from the stream must therefore
        // check for CellKind::Raw first.
        Cell cell{Key(row, column + static_cast<int>(i)),
                  GetU16(stream, at),
                  record.id == kMulRk ? CellKind::MulRk : CellKind::MulBlank,
                  false,
                  record.id == kMulRk ? GetU32(stream, at + 2) : 0,
                  group};
        PushCell(cell);
    }
}

void SheetModel::ReadCell(const RecordRef& record, std::size_t groupEnd) {
    RequireSize(record, MinimumCellSize(record.id), "cell");
    if (record.id == kMulRk || record.id == kMulBlank) {
        ReadMultipleCells(record);
        return;
    }
    const Bytes stream = book_.stream;
    const std::size_t data = record.DataOffset();
    // Same test as in Parse, which handles LABEL itself; RSTRING comes through here.
    if ((record.id == kLabel || record.id == kRString) && book_.format == Format::Biff5) {
        // The text must lie inside the record (BIFF8 text may continue in CONTINUE records).
        if (GetU16(stream, data + 6) > record.size - 8u) [[unlikely]] {
            FailTextPastRecord(record);
        }
    }
    PushCell(Cell{Key(GetU16(stream, data), GetU16(stream, data + 2)), GetU16(stream, data + 4),
                  CellKind::Raw, false, record.offset,
                  static_cast<std::uint32_t>(groupEnd - record.offset)});
}

void SheetModel::ReadRow(const RecordRef& record) {
    RequireSize(record, 16, "ROW");
    const Bytes stream = book_.stream;
    const int row = GetU16(stream, record.DataOffset());
    // Checked before the resize, so a wrong row number cannot blow up the array.
    if (row >= MaxRows()) throw FormatError("ROW record for a row outside the sheet");
    // The array is indexed by row number; rows in a gap stay without `present`. A second ROW
    // record for a row replaces the first one's body.
    if (rows_.size() <= static_cast<std::size_t>(row)) rows_.resize(row + 1);
    RowInfo& info = rows_[row];
    info.present = true;
    for (std::size_t i = 0; i < 16; ++i) info.body[i] = GetU8(stream, record.DataOffset() + i);
}

void SheetModel::ReadColumnInfo(const RecordRef& record) {
    RequireSize(record, 10, "COLINFO");
    const Bytes stream = book_.stream;
    const std::size_t data = record.DataOffset();
    const int first = GetU16(stream, data);
    // A last column past the sheet is cut to 255. When the first column is then greater than the
    // last, as with 300 and 255, the loop below does nothing.
    const int last = std::min<int>(GetU16(stream, data + 2), 255);
    Column column;
    column.present = true;
    column.width = GetU16(stream, data + 4);
    column.xf = GetU16(stream, data + 6);
    column.options = GetU16(stream, data + 8);
    column.reserved = record.size >= 12 ? GetU16(stream, data + 10) : 0;
    // The range is spread over single columns so that one can be edited alone; WriteColumnInfo
    // joins equal neighbours again. Where ranges overlap, the later record wins.
    for (int c = first; c <= last; ++c) columns_[c] = column;
}

void SheetModel::AddPlaceholders() {
    auto find = [&](ItemKind kind) {
        return std::find_if(items_.begin(), items_.end(),
                            [&](const Item& item) { return item.kind == kind; });
    };
    auto findRaw = [&](std::uint16_t id) {
        return std::find_if(items_.begin(), items_.end(), [&](const Item& item) {
            // A raw item starts with a record header, so its first two bytes are the record's id.
            // An embedded chart shows up as BOF, which keeps its EOF from being mistaken for the
            // sheet's.
            return item.kind == ItemKind::Raw && GetU16(book_.stream, item.offset) == id;
        });
    };
    auto beforeViewSettings = [&]() {
        auto at = findRaw(kWindow2);
        if (at == items_.end()) at = findRaw(kEof);
        return at;
    };
    // The steps build on each other: DIMENSIONS comes first because the cells and COLINFO are
    // placed around it, and protection may fall back on COLINFO. Each step searches again, since
    // an insertion invalidates earlier iterators.
    if (find(ItemKind::Dimensions) == items_.end()) {
        auto cells = find(ItemKind::Cells);
        items_.insert(cells != items_.end() ? cells : beforeViewSettings(),
                      Item{ItemKind::Dimensions});
    }
    if (find(ItemKind::Cells) == items_.end()) {
        items_.insert(find(ItemKind::Dimensions) + 1, Item{ItemKind::Cells});
    }
    if (find(ItemKind::ColumnInfo) == items_.end()) {
        items_.insert(find(ItemKind::Dimensions), Item{ItemKind::ColumnInfo});
    }
    // Protection goes ahead of DEFCOLWIDTH, or ahead of the column records when the sheet has
    // none.
    if (find(ItemKind::Protection) == items_.end()) {
        auto at = findRaw(kDefColWidth);
        items_.insert(at != items_.end() ? at : find(ItemKind::ColumnInfo),
                      Item{ItemKind::Protection});
    }
    if (find(ItemKind::Index) == items_.end()) {
        items_.insert(items_.begin() + 1, Item{ItemKind::Index});
    }
}

// ---------------------------------------------------------------------------------------------
// Reading cells

template <class Each>
void SheetModel::ForEachChar(const Cell& cell, Each&& each) const {
    // Hands over the cell's text one UTF-32 character at a time without building a string; blank
    // cells give nothing. Kinds other than Raw are answered from the model in the first switch,
    // and raw cells go on to their record in the stream.
    const Bytes stream = book_.stream;
    auto byteText = [&](std::size_t at, std::size_t length) {
        const auto* bytes = reinterpret_cast<const char*>(stream.data() + at);
        // With a single-byte code page every byte is a character. Otherwise one may take several
        // bytes, so the text is converted as a whole.
        if (book_.codePage.SingleByte()) {
            for (std::size_t i = 0; i < length; ++i) {
                each(book_.codePage.Character(static_cast<unsigned char>(bytes[i])));
            }
        } else {
            ForEachUtf8Char(book_.codePage.ToUtf8(std::string_view(bytes, length)), each);
        }
    };
    auto stringRecord = [&](std::size_t offset, std::size_t end) {
        // BIFF5: length and code-page bytes; BIFF8: a Unicode string that may continue.
        const auto records = RecordsIn(stream, offset, end);
        if (book_.format == Format::Biff5) {
            RequireSize(records.front(), 2, "text");
            // Unlike a label's length, this one was not checked on reading, so it is cut to what
            // the record holds. The size check above makes the subtraction of 2 possible.
            const std::size_t length = std::min<std::size_t>(
                GetU16(stream, records.front().DataOffset()), records.front().size - 2u);
            byteText(records.front().DataOffset() + 2, length);
            return;
        }
        ContinuedReader reader(stream, records, records.front().DataOffset());
        Utf16Decoder decoder;
        ReadUnicodeString(reader, true, [&](char16_t unit) { decoder.Push(unit, each); });
        decoder.Finish(each);
    };

    switch (cell.kind) {
        case CellKind::MulRk:
            EachNumberChar(RkValue(cell.a), each);
            return;
        case CellKind::MulBlank:
        case CellKind::Blank:
            return;
        case CellKind::Text: {
            const std::string& bytes = texts_[cell.a];
            if (book_.codePage.SingleByte()) {
                for (char b : bytes) each(book_.codePage.Character(static_cast<unsigned char>(b)));
            } else {
                ForEachUtf8Char(book_.codePage.ToUtf8(bytes), each);
            }
            return;
        }
        case CellKind::Shared:
            book_.sharedStrings.ForEachChar(stream, cell.a, each);
            return;
        case CellKind::Raw:
            break;
    }

    const RecordRef record = ReadRecordAt(stream, cell.a, cell.a + cell.b);
    const std::size_t data = record.DataOffset();
    switch (record.id) {
        case kLabel:
        case kRString: {
            // The text starts after row, column and XF, like a STRING record's body.
            if (book_.format == Format::Biff5) {
                // BIFF5 text begins after its 2-byte length, at 8. The BIFF8 branch starts at 6
                // because ReadUnicodeString reads the length itself.
                byteText(data + 8, GetU16(stream, data + 6));
            } else {
                const auto records = RecordsIn(stream, cell.a, cell.a + cell.b);
                ContinuedReader reader(stream, records, data + 6);
                Utf16Decoder decoder;
                ReadUnicodeString(reader, true, [&](char16_t unit) { decoder.Push(unit, each); });
                decoder.Finish(each);
            }
            return;
        }
        case kLabelSst:
            book_.sharedStrings.ForEachChar(stream, GetU32(stream, data + 6), each);
            return;
        case kNumber:
            EachNumberChar(GetF64(stream, data + 6), each);
            return;
        case kRk:
            EachNumberChar(RkValue(GetU32(stream, data + 6)), each);
            return;
        case kBoolErr: {
            const int value = GetU8(stream, data + 6);
            // The second byte tells an error code from a truth value in the first.
            if (GetU8(stream, data + 7) != 0) {
                EachAscii(ErrorText(value), each);
            } else {
                EachAscii(value != 0 ? "TRUE" : "FALSE", each);
            }
            return;
        }
        case kFormula: {
            // The cached result fills bytes 6 to 13. If its last two bytes are 0xFFFF it is not a
            // number: byte 6 then gives the type (0 text, 1 truth value, 2 error) and byte 8 the
            // value. Other types give no characters.
            if (GetU16(stream, data + 12) != 0xFFFF) {
                EachNumberChar(GetF64(stream, data + 6), each);
                return;
            }
            switch (GetU8(stream, data + 6)) {
                case 0: {
                    std::size_t at = record.End();
                    const std::size_t end = cell.a + cell.b;
                    // Shared or array formula records may stand between the formula and its
                    // STRING, so the cell's whole range is searched. Without a STRING the text is
                    // empty.
                    while (at < end) {
                        const RecordRef next = ReadRecordAt(stream, at, end);
                        if (next.id == kString) {
                            stringRecord(next.offset, GroupEnd(stream, next, end));
                            return;
                        }
                        at = next.End();
                    }
                    return;
                }
                case 1:
                    EachAscii(GetU8(stream, data + 8) != 0 ? "TRUE" : "FALSE", each);
                    return;
                case 2:
                    EachAscii(ErrorText(GetU8(stream, data + 8)), each);
                    return;
                default:
                    return;
            }
        }
        default:
            return;
    }
}

bool SheetModel::HasValue(const Cell& cell) const {
    if (cell.kind == CellKind::Blank || cell.kind == CellKind::MulBlank) return false;
    // The first two bytes at a raw cell's offset are its record id. This test and the one above
    // just spare work: for blanks ForEachChar yields nothing anyway. A text cell with an empty
    // string also counts as having no value.
    if (cell.kind == CellKind::Raw && GetU16(book_.stream, cell.a) == kBlank) return false;
    bool any = false;
    ForEachChar(cell, [&](char32_t) { any = true; });
    return any;
}

const SheetModel::Cell* SheetModel::Find(int row, int column) const {
    const std::uint32_t key = Key(row, column);
    // Lookups mostly walk down the sheet: the search gallops from where the last one ended and
    // finishes with a binary search between the last two steps.
    const std::size_t count = cells_.size();
    std::size_t low = 0, high = count;  // the first cell not before `key` lies in [low, high]
    // The hint is just a place to start: any value leads to the right cell, so relaxed order is
    // enough when lookups run side by side. After edits it may be stale or past the end, hence the
    // comparisons with `count`.
    const std::size_t hint = findHint_.load(std::memory_order_relaxed);
    if (hint < count && cells_[hint].key < key) {
        std::size_t before = hint;  // a cell before `key`
        std::size_t step = 1;
        std::size_t next = hint + 1;
        // From hint 10 with the wanted cell at 17, the steps try 11, 13 and 17. The search is then
        // left with 14 to 17, where 17 is already known not to lie before `key`.
        while (next < count && cells_[next].key < key) {
            before = next;
            step *= 2;
            next = before + step;
        }
        low = before + 1;
        high = std::min(next, count);
    } else if (hint < count) {
        std::size_t notBefore = hint;  // a cell at or after `key`
        std::size_t step = 1;
        // The same backwards: from hint 10 with the wanted cell at 6, the steps try 9, 7 and 3,
        // which leaves 4 to 7. Reaching index 0 ends the walk with `low` still 0.
        while (notBefore > 0) {
            const std::size_t next = notBefore > step ? notBefore - step : 0;
            if (cells_[next].key < key) {
                low = next + 1;
                break;
            }
            notBefore = next;
            step *= 2;
        }
        high = notBefore;
    }
    const auto found =
        std::lower_bound(cells_.begin() + static_cast<std::ptrdiff_t>(low),
                         cells_.begin() + static_cast<std::ptrdiff_t>(high), key,
                         [](const Cell& cell, std::uint32_t k) { return cell.key < k; });
    findHint_.store(static_cast<std::size_t>(found - cells_.begin()), std::memory_order_relaxed);
    // When nothing matches, `found` is where the cell would go, which is still a good hint for the
    // next lookup.
    return found != cells_.end() && found->key == key ? &*found : nullptr;
}

SheetModel::Cell* SheetModel::Find(int row, int column) {
    // Casting const away is allowed here, because this overload is called on a model that is not
    // const.
    return const_cast<Cell*>(static_cast<const SheetModel*>(this)->Find(row, column));
}

void SheetModel::CheckColumn(int column) const {
    if (column < 1 || column > 256) {
        throw Error("column " + std::to_string(column) + " is outside the sheet (1 to 256)");
    }
}

void SheetModel::CheckCell(int row, int column) const {
    // Rows and columns given to the public methods count from 1. After this check they subtract 1,
    // since the cells, rows and columns inside count from 0.
    if (row < 1 || row > MaxRows()) {
        throw Error("row " + std::to_string(row) + " is outside the sheet (1 to " +
                    std::to_string(MaxRows()) + ")");
    }
    CheckColumn(column);
}

std::string SheetModel::CellText(int row, int column) const {
    CheckCell(row, column);
    const Cell* cell = Find(row - 1, column - 1);
    if (cell == nullptr) return {};
    // The branches from here on are shortcuts and must give the same text as the ForEachChar walk
    // at the end.
    if (cell->kind == CellKind::Raw && book_.format == Format::Biff5) {
        // BIFF5 text straight from the stream, converted in one go; its size was checked on
        // reading.
        const std::uint16_t id = GetU16(book_.stream, cell->a);
        if (id == kLabel || id == kRString) {
            const std::size_t data = cell->a + kHeaderSize;
            return book_.codePage.ToUtf8(
                std::string_view(reinterpret_cast<const char*>(book_.stream.data() + data + 8),
                                 GetU16(book_.stream, data + 6)));
        }
    }
    if (cell->kind == CellKind::Shared) return book_.sharedStrings.Utf8(book_.stream, cell->a);
    if (cell->kind == CellKind::Raw && book_.format == Format::Biff8 &&
        GetU16(book_.stream, cell->a) == kLabelSst) {
        // The string index lies 10 bytes into the record: 4 of header, then row, column and XF.
        return book_.sharedStrings.Utf8(book_.stream, GetU32(book_.stream, cell->a + 10));
    }
    Utf8Builder text;
    ForEachChar(*cell, [&](char32_t c) { text.Add(c); });
    return text.Take();
}

int SheetModel::LastUsedRow() const {
    // The cells are sorted by row, so the first one with a value from the back decides. Cells that
    // carry nothing but a format are passed over; 0 means that no cell has a value.
    for (auto cell = cells_.rbegin(); cell != cells_.rend(); ++cell) {
        if (HasValue(*cell)) return cell->Row() + 1;
    }
    return 0;
}

int SheetModel::LastUsedColumn() const {
    int last = 0;
    for (const Cell& cell : cells_) {
        // The order by rows says nothing about the greatest column, so all cells are visited.
        // Comparing the column first spares HasValue for cells that could not change the result.
        if (cell.Column() + 1 > last && HasValue(cell)) last = cell.Column() + 1;
    }
    return last;
}

// ---------------------------------------------------------------------------------------------
// Styles

int SheetModel::RowXf(int row) const {
    // The result is -1 when the row has no record or its formatted bit is clear; callers then look
    // to the column or the default.
    if (static_cast<std::size_t>(row) >= rows_.size() || !rows_[row].present) return -1;
    const auto& body = rows_[row].body;
    if ((body[12] & kRowFormatted) == 0) return -1;
    // BIFF5 keeps the XF in bytes 14-15, BIFF8 in the low 12 bits of the same two bytes.
    return (body[14] | (body[15] << 8)) & 0x0FFF;
}

int SheetModel::DefaultXf(int row, int column) const {
    // A row's format takes precedence over a column's. FindOrCreate gives a new cell this XF, and
    // StyleOf reports it for a missing one, so both agree.
    const int rowXf = RowXf(row);
    if (rowXf >= 0) return rowXf;
    if (columns_[column].present) return columns_[column].xf;
    return kDefaultXf;
}

SheetModel::RowInfo& SheetModel::EnsureRow(int row) {
    // Growing the array may move it, so a reference from an earlier call must not be used after
    // another one.
    if (rows_.size() <= static_cast<std::size_t>(row)) rows_.resize(row + 1);
    RowInfo& info = rows_[row];
    if (!info.present) {
        info.present = true;
        info.body = {};
        info.body[6] = 0xFF;   // default height, 12.75 points
        info.body[13] = 0x01;  // option bit that is always set
        info.body[14] = kDefaultXf;
    }
    return info;
}

void SheetModel::SetRowXf(int row, int xf) {
    RowInfo& info = EnsureRow(row);
    info.body[12] |= kRowFormatted;
    // BIFF5 keeps the XF in bytes 14-15; BIFF8 in the low 12 bits of the same two bytes.
    const int high = info.body[15] & 0xF0;
    info.body[14] = static_cast<std::uint8_t>(xf & 0xFF);
    info.body[15] =
        static_cast<std::uint8_t>(((xf >> 8) & 0x0F) | (book_.format == Format::Biff8 ? high : 0));
}

SheetModel::Column& SheetModel::EnsureColumn(int column) {
    Column& info = columns_[column];
    if (!info.present) {
        // Taken before `present` is set: from then on ColumnWidth would return the entry's own
        // width instead of the sheet's default. The call counts columns from 1.
        const int width = ColumnWidth(column + 1);
        info = Column{};
        info.present = true;
        info.width = static_cast<std::uint16_t>(width);
    }
    return info;
}

template <class Change>
int SheetModel::DeriveXf(int xf, Change&& change) {
    // Works on a copy, so other users of the XF keep their format.
    Xf derived = book_.styles.XfAt(xf);
    derived.MakeCellXf();
    change(derived);
    // An unchanged XF keeps its index, but not one below 15: such a format is looked up or added
    // in its cell form even if `change` altered nothing.
    if (derived == book_.styles.XfAt(xf) && xf >= 15) return xf;
    return book_.styles.FindOrAddXf(derived);
}

void SheetModel::Touch(Cell& cell) {
    // The flag keeps a key from being listed twice. The column's cached width is dropped because
    // this cell's old text may have set it; AutoFitColumn then measures the column without the
    // touched cells and adds those from `touchedKeys_`.
    if (cell.touched) return;
    cell.touched = true;
    touchedKeys_.push_back(cell.key);
    fitKnown_.reset(static_cast<std::size_t>(cell.Column()));
}

SheetModel::Cell& SheetModel::FindOrCreate(int row, int column) {
    const std::uint32_t key = Key(row, column);
    auto found = std::lower_bound(cells_.begin(), cells_.end(), key,
                                  [](const Cell& cell, std::uint32_t k) { return cell.key < k; });
    if (found != cells_.end() && found->key == key) return *found;
    // Created as already touched and listed below. The cached width may stay, since a cell that
    // did not exist cannot have contributed to it.
    const Cell blank{
        key, static_cast<std::uint16_t>(DefaultXf(row, column)), CellKind::Blank, true, 0, 0};
    // Inserting at the found place keeps the order, but moves the cells behind it and may move all
    // of them: pointers and references to cells obtained earlier are invalid afterwards.
    found = cells_.insert(found, blank);
    touchedKeys_.push_back(key);
    return *found;
}

void SheetModel::SetCellText(int row, int column, std::string_view text) {
    CheckCell(row, column);
    edited_ = true;
    --row;
    --column;
    Cell* existing = Find(row, column);
    // Clearing a cell that does not exist, where no row or column format applies, would just add
    // an empty BLANK record.
    if (existing == nullptr && text.empty() && DefaultXf(row, column) == kDefaultXf) return;
    Cell& cell = existing != nullptr ? *existing : FindOrCreate(row, column);
    // Must be worked out before the kind and value are overwritten below. The old reference is
    // taken off here and a new one added further down, so replacing one shared string by another
    // leaves the total unchanged.
    const bool wasShared =
        cell.kind == CellKind::Shared ||
        (cell.kind == CellKind::Raw && GetU16(book_.stream, cell.a) == kLabelSst);
    if (wasShared) book_.sharedStrings.CountReference(-1);
    Touch(cell);
    cell.b = 0;
    if (text.empty()) {
        cell.kind = CellKind::Blank;
    } else if (book_.format == Format::Biff5) {
        std::string bytes = book_.codePage.FromUtf8(CutToCharacters(text, 255));
        // The cut before was by characters; in a code page with two-byte characters 255 of them
        // can still exceed 255 bytes, the most a BIFF5 label holds.
        if (bytes.size() > 255) bytes.resize(255);
        // Every edit appends, so the indexes held by other cells stay valid; a replaced text
        // remains in the list.
        texts_.push_back(std::move(bytes));
        cell.kind = CellKind::Text;
        cell.a = static_cast<std::uint32_t>(texts_.size() - 1);
    } else {
        cell.kind = CellKind::Shared;
        // 32767 characters is the most Excel allows in a cell.
        cell.a = book_.sharedStrings.Add(CutToCharacters(text, 32767));
        book_.sharedStrings.CountReference(+1);
    }
}

namespace {

// Maps each XF to the one `derive` makes of it, deriving each distinct XF only once.
template <class Derive>
class XfMapping {
  public:
    explicit XfMapping(Derive derive) : derive_(std::move(derive)) {}
    std::uint16_t operator()(int xf) {
        auto found = derived_.find(xf);
        // The key is the old XF, so a long column with three formats asks the style table three
        // times, not once per cell.
        if (found == derived_.end()) found = derived_.emplace(xf, derive_(xf)).first;
        return static_cast<std::uint16_t>(found->second);
    }

  private:
    Derive derive_;
    std::unordered_map<int, int> derived_;
};

}  // namespace

template <class Edit>
void SheetModel::RestyleColumn(int column, Edit edit) {
    edited_ = true;
    XfMapping change([&](int xf) { return DeriveXf(xf, edit); });
    Column& info = EnsureColumn(column);
    // The column's own XF changes too, so that empty positions and cells created later follow,
    // unless their row has a format.
    info.xf = change(info.xf);
    for (Cell& cell : cells_) {
        // The cells are not marked as touched: the edits made through here change number format or
        // vertical alignment, not the font, so measured widths still hold. WriteRawCells notices
        // the new XF by comparing it with the one in the stream.
        if (cell.Column() == column) cell.xf = change(cell.xf);
    }
}

void SheetModel::SetColumnTextFormat(int column) {
    CheckColumn(column);
    // 49 is the built-in text format (@). Values already in the cells are not converted.
    RestyleColumn(column - 1, [&](Xf& x) { x.SetFormatIndex(book_.format, 49); });
}

void SheetModel::SetColumnVerticalAlignment(int column, VerticalAlignment alignment) {
    CheckColumn(column);
    RestyleColumn(column - 1, [&](Xf& x) { x.SetVertical(book_.format, alignment); });
}

void SheetModel::SetRowHorizontalAlignment(int row, HorizontalAlignment alignment) {
    // Column 1 is passed just to have the row checked.
    CheckCell(row, 1);
    edited_ = true;
    --row;
    XfMapping change([&](int xf) {
        return DeriveXf(xf, [&](Xf& x) { x.SetHorizontal(book_.format, alignment); });
    });
    const int rowXf = RowXf(row);
    // The row gets an XF of its own, which empty positions then use. A row without one starts from
    // the default, not from its columns' formats.
    SetRowXf(row, change(rowXf >= 0 ? rowXf : kDefaultXf));
    const std::uint32_t first = Key(row, 0);
    // A row's cells lie side by side, so the search finds the first and the loop stops at the next
    // row.
    auto cell = std::lower_bound(cells_.begin(), cells_.end(), first,
                                 [](const Cell& c, std::uint32_t k) { return c.key < k; });
    for (; cell != cells_.end() && cell->Row() == row; ++cell) cell->xf = change(cell->xf);
}

template <class Change>
void SheetModel::ChangeFont(int row, int column, Change&& change) {
    CheckCell(row, column);
    edited_ = true;
    // A missing cell is created with the format its position already had, so the new font is added
    // to the row's or column's style rather than replacing it.
    Cell& cell = FindOrCreate(row - 1, column - 1);
    Font font = book_.styles.FontAt(book_.styles.XfAt(cell.xf).FontIndex());
    change(font);
    // The font must exist before the XF is derived, because the XF stores its index.
    const int fontIndex = book_.styles.FindOrAddFont(font);
    cell.xf = static_cast<std::uint16_t>(
        DeriveXf(cell.xf, [&](Xf& x) { x.SetFontIndex(book_.format, fontIndex); }));
    // A font changes the width of the text, so the cached width of the column must go.
    Touch(cell);
}

void SheetModel::SetCellFontName(int row, int column, std::string_view name) {
    ChangeFont(row, column, [&](Font& font) {
        font.name = std::string(name);
        // The "Cyr" faces are Windows' Cyrillic aliases: their character set is Russian.
        if (font.name.size() > 4 && font.name.ends_with(" Cyr")) font.charset = 204;
    });
}

void SheetModel::SetCellFontSize(int row, int column, double points) {
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(points >= 1 && points <= 409)) throw Error("font size must lie between 1 and 409");
    ChangeFont(row, column, [&](Font& font) {
        // Font heights are in twentieths of a point: 10.5 points become 210.
        font.height = static_cast<std::uint16_t>(std::lround(points * 20));
    });
}

void SheetModel::SetCellFontBold(int row, int column, bool bold) {
    ChangeFont(row, column, [&](Font& font) { font.weight = bold ? 700 : 400; });
}

Worksheet::CellStyle SheetModel::StyleOf(int row, int column) const {
    CheckCell(row, column);
    const Cell* cell = Find(row - 1, column - 1);
    const int xfIndex = cell != nullptr ? cell->xf : DefaultXf(row - 1, column - 1);
    const Xf& xf = book_.styles.XfAt(xfIndex);
    const Font& font = book_.styles.FontAt(xf.FontIndex());
    CellStyle style;
    style.fontName = font.name;
    style.fontPoints = font.height / 20.0;
    style.bold = font.Bold();
    style.numberFormat = book_.styles.NumberFormat(xf.FormatIndex());
    style.horizontal = xf.Horizontal();
    style.vertical = xf.Vertical();
    return style;
}

int SheetModel::ColumnWidth(int column) const {
    CheckColumn(column);
    const Column& info = columns_[column - 1];
    // The column's own width goes first, then STANDARDWIDTH, then a width worked out from the
    // default number of characters.
    if (info.present) return info.width;
    if (standardWidth_ >= 0) return standardWidth_;
    // Excel widens the default column to whole multiples of 8 pixels.
    const int digit = DigitWidthPixels(book_.styles.FontAt(0).height / 20.0);
    // Adding 7 before the division rounds up. With 8 characters and a digit 7 pixels wide: 56 + 5
    // = 61 pixels, rounded up to 64, and 64 * 256 / 7 = 2340 in units of 1/256 digit. The limit of
    // 65535 keeps the result within the 16-bit field.
    const int pixels = (defaultColumnChars_ * digit + 5 + 7) / 8 * 8;
    return std::min(pixels * 256 / digit, 65535);
}

// ---------------------------------------------------------------------------------------------
// AutoFit

SheetModel::FitFont SheetModel::FitFontOf(int xf) const {
    // XFs and fonts are only ever added: the table is up to date while neither count changed
    // (a new font can give meaning to an XF's font index that had none).
    if (fitFonts_.size() != static_cast<std::size_t>(book_.styles.XfCount()) ||
        fitFontCount_ != book_.styles.FontCount()) {
        fitFontCount_ = book_.styles.FontCount();
        fitFonts_.clear();
        for (int i = 0; i < book_.styles.XfCount(); ++i) {
            const Font& font = book_.styles.FontAt(book_.styles.XfAt(i).FontIndex());
            fitFonts_.push_back({font.height / 20.0, font.Bold()});
        }
    }
    // An index outside the table is not cached but passed on to the style table at every call.
    if (xf >= 0 && static_cast<std::size_t>(xf) < fitFonts_.size()) return fitFonts_[xf];
    const Font& font = book_.styles.FontAt(book_.styles.XfAt(xf).FontIndex());
    return {font.height / 20.0, font.Bold()};
}

std::uint32_t SheetModel::ByteTextUnits(std::size_t at, std::size_t length, bool bold) const {
    // Built at the first use, for both weights at once. This fits single-byte code pages alone,
    // the one case in which WidestUnits calls this method; it also relies on the length having
    // been checked against the record.
    if (!byteAdvancesReady_) {
        for (int b = 0; b < 256; ++b) {
            const char32_t c = book_.codePage.Character(static_cast<unsigned char>(b));
            for (int weight = 0; weight < 2; ++weight) {
                byteAdvances_[weight][b] =
                    IsLineBreak(c) ? kLineBreak
                                   : static_cast<std::uint32_t>(AdvanceUnits(c, weight == 1));
            }
        }
        byteAdvancesReady_ = true;
    }
    const auto& advances = byteAdvances_[bold ? 1 : 0];
    const auto* bytes = reinterpret_cast<const unsigned char*>(book_.stream.data() + at);
    // One line (the usual case) is a plain sum; a line break lands in the high half.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += advances[bytes[i]];
    // An upper half of 0 proves that no line break was met, so the loop above needs no test per
    // byte. Otherwise the text is gone through again and the widest line counts, not the sum.
    if ((sum >> 32) == 0) return static_cast<std::uint32_t>(sum);
    LineMeasure measure(bold);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t advance = advances[bytes[i]];
        if (advance == kLineBreak) {
            measure.EndLine();
        } else {
            measure.AddUnits(static_cast<std::uint32_t>(advance));
        }
    }
    return measure.WidestUnits();
}

std::uint32_t SheetModel::SharedStringUnits(std::uint32_t index, bool bold) const {
    // Journals repeat the same texts down a column: each shared string is measured once, and
    // the lookup of a measured one stays small enough to be inlined into the callers' loops.
    const std::vector<std::uint32_t>& known = sharedUnits_[bold ? 1 : 0];
    if (index < known.size() && known[index] != kUnmeasured) [[likely]] {
        return known[index];
    }
    return MeasureSharedString(index, bold);
}

std::uint32_t SheetModel::MeasureSharedString(std::uint32_t index, bool bold) const {
    std::uint32_t units = 0;
    StringInRecord plain;
    // The direct pass needs a string in one record and without surrogates. If either condition
    // fails, the characters are decoded and measured one by one.
    if (!book_.sharedStrings.FindInOneRecord(book_.stream, index, plain) ||
        !PlainStringUnits(book_.stream, plain, bold, units)) {
        LineMeasure measure(bold);
        book_.sharedStrings.ForEachChar(book_.stream, index, [&](char32_t c) { measure.Add(c); });
        units = measure.WidestUnits();
    }
    // An index beyond the table is measured but not stored, since the array below is sized by the
    // number of strings. Strings are added at the end and do not change, so stored widths stay
    // valid as the table grows.
    if (index < book_.sharedStrings.Count()) {
        std::vector<std::uint32_t>& known = sharedUnits_[bold ? 1 : 0];
        if (known.size() <= index) known.resize(book_.sharedStrings.Count(), kUnmeasured);
        known[index] = units;
    }
    return units;
}

std::uint32_t SheetModel::WidestUnits(const Cell& cell, bool bold) const {
    const bool byteText = book_.format == Format::Biff5 && book_.codePage.SingleByte();
    if (cell.kind == CellKind::Raw) {
        // The common text cells straight from the stream; their sizes were checked on reading.
        const std::uint16_t id = GetU16(book_.stream, cell.a);
        const std::size_t data = cell.a + kHeaderSize;
        if ((id == kLabel || id == kRString) && byteText) {
            return ByteTextUnits(data + 8, GetU16(book_.stream, data + 6), bold);
        }
        if (id == kLabelSst && book_.format == Format::Biff8) {
            return SharedStringUnits(GetU32(book_.stream, data + 6), bold);
        }
    }
    if (cell.kind == CellKind::Shared) return SharedStringUnits(cell.a, bold);
    if (cell.kind == CellKind::Text && byteText) {
        // Edited BIFF5 text lives in texts_, not in the stream: measured through its characters.
        LineMeasure measure(bold);
        for (char b : texts_[cell.a]) {
            measure.Add(book_.codePage.Character(static_cast<unsigned char>(b)));
        }
        return measure.WidestUnits();
    }
    // Numbers, formulas and text in multi-byte code pages end up here. Numbers are measured as
    // ForEachChar spells them, not as their number format would show them.
    LineMeasure measure(bold);
    ForEachChar(cell, [&](char32_t c) { measure.Add(c); });
    return measure.WidestUnits();
}

double SheetModel::MeasurePixels(const Cell& cell) const {
    const FitFont font = FitFontOf(cell.xf);
    return UnitsToPixels(WidestUnits(cell, font.bold), font.points);
}

void SheetModel::AutoFitColumn(int column) {
    CheckColumn(column);
    --column;
    if (!fitKnown_.test(static_cast<std::size_t>(column))) {
        // One pass over all cells settles every column not yet measured. A column's cells mostly
        // share one XF: the widest text of each run of cells with the same XF is turned into
        // pixels once, when the run ends (pixels grow with the units, so the maximum is the same).
        const std::bitset<256> known = fitKnown_;
        std::array<std::int32_t, 256> runXf;
        // -1 stands for no run yet. A cell's XF is unsigned and cannot equal it, so the first cell
        // of each column opens a run.
        runXf.fill(-1);
        std::array<std::uint32_t, 256> runUnits{};
        std::array<bool, 256> runBold{};
        auto endRun = [&](std::size_t c) {
            if (runXf[c] < 0) return;
            const double pixels = UnitsToPixels(runUnits[c], FitFontOf(runXf[c]).points);
            fitWidth_[c] = std::max(fitWidth_[c], pixels);
        };
        for (std::size_t c = 0; c < 256; ++c) {
            // Widths start from 0 because endRun can just raise them; columns already known keep
            // theirs.
            if (!known[c]) fitWidth_[c] = 0;
        }
        for (const Cell& cell : cells_) {
            const auto c = static_cast<std::size_t>(cell.Column());
            // Touched cells are left out as they may change again; they are measured at every call
            // below, so the cached width stays right after further edits to them.
            if (cell.touched || known[c]) continue;
            // Cells with XFs 20, 20 and 21 form two runs, so units are turned into pixels twice.
            if (cell.xf != runXf[c]) {
                endRun(c);
                runXf[c] = cell.xf;
                runUnits[c] = 0;
                runBold[c] = FitFontOf(cell.xf).bold;
            }
            runUnits[c] = std::max(runUnits[c], WidestUnits(cell, runBold[c]));
        }
        // The last run of every column is still open when the cells end.
        for (std::size_t c = 0; c < 256; ++c) endRun(c);
        // Columns without cells count as settled too, with width 0. Fitting the next column then
        // needs just the touched cells, until an edit clears its bit.
        fitKnown_.set();
    }
    double widest = fitWidth_[column];
    for (std::uint32_t key : touchedKeys_) {
        if (static_cast<int>(key & 0xFFFF) != column) continue;
        const Cell* cell = Find(static_cast<int>(key >> 16), column);
        if (cell != nullptr) widest = std::max(widest, MeasurePixels(*cell));
    }
    if (widest <= 0) return;  // no text: the width stays
    edited_ = true;
    const int digit = DigitWidthPixels(book_.styles.FontAt(0).height / 20.0);
    // Reached just when there is text to fit, so an empty column does not gain a COLINFO record.
    Column& info = EnsureColumn(column);
    info.width = static_cast<std::uint16_t>(ColumnWidthForText(widest, digit));
    info.options |= 0x0002;  // width set, not the default
}

// ---------------------------------------------------------------------------------------------
// Protection

void SheetModel::Protect(std::string_view password) {
    edited_ = true;
    protected_ = true;
    // The hash depends on the bytes of the password and so on the code page: 1251 here, replaced
    // below by the workbook's own in BIFF5. 0 stands for no password.
    passwordHash_ = password.empty() ? 0 : PasswordHash(password, 1251);
    if (book_.format == Format::Biff5 && !password.empty()) {
        passwordHash_ = PasswordHash(password, book_.codePage.Number());
    }
}

void SheetModel::Unprotect(std::string_view password) {
    if (!protected_) return;
    if (passwordHash_ != 0) {
        // The same choice of code page as in Protect; with another one a password with letters
        // outside ASCII could fail to match. The comparison comes before any change, so a wrong
        // password leaves the sheet as it was.
        const int codePage = book_.format == Format::Biff5 ? book_.codePage.Number() : 1251;
        if (PasswordHash(password, codePage) != passwordHash_) {
            throw WrongPasswordError("the password to unprotect the sheet is not correct");
        }
    }
    edited_ = true;
    protected_ = false;
    passwordHash_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Writing

std::vector<int> SheetModel::UsedRows() const {
    // The rows with a ROW record or with cells, in order: both come sorted already.
    std::vector<int> rows;
    rows.reserve(rows_.size() + 1);
    std::size_t next = 0;  // the first row whose ROW record is still to be looked at
    auto addRecordRowsBefore = [&](std::size_t limit) {
        for (limit = std::min(limit, rows_.size()); next < limit; ++next) {
            if (rows_[next].present) rows.push_back(static_cast<int>(next));
        }
    };
    for (std::size_t i = 0; i < cells_.size();) {
        const int row = cells_[i].Row();
        addRecordRowsBefore(static_cast<std::size_t>(row));
        rows.push_back(row);
        // Steps over the ROW record of the row just added, which would otherwise list it twice.
        // ROW records for 0, 2 and 5 with cells in rows 2 and 3 give 0, 2, 3, 5.
        next = std::max(next, static_cast<std::size_t>(row) + 1);
        while (i < cells_.size() && cells_[i].Row() == row) ++i;
    }
    addRecordRowsBefore(rows_.size());
    return rows;
}

void SheetModel::Write(StreamOutput& output) const {
    RecordWriter writer(output, book_.format);
    const bool biff8 = book_.format == Format::Biff8;
    const std::vector<int> rows = UsedRows();
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Blocks follow the row number, not the count of used rows: rows 0, 31, 32 and 100 fall
        // into blocks 0, 1 and 3, so three are counted. WriteCells splits by the same rule, and
        // INDEX has room for exactly that many.
        if (i == 0 || rows[i] / 32 != rows[i - 1] / 32) ++blocks;
    }
    std::size_t indexAt = 0;
    std::size_t defColWidthAt = 0;
    std::vector<std::uint32_t> dbCells;
    for (const Item& item : items_) {
        switch (item.kind) {
            case ItemKind::Raw:
                // Taken before the record is written, so it is the position of its header.
                if (GetU16(book_.stream, item.offset) == kDefColWidth) {
                    defColWidthAt = writer.Position();
                }
                writer.WriteRaw(book_.stream.subspan(item.offset, item.length));
                break;
            case ItemKind::Index: {
                // An offset into the output's own bytes, which leave out the runs written by
                // reference. The stream position would be the wrong place to patch once such runs
                // have been added.
                indexAt = writer.BufferPosition();
                // Reserves the space, as the positions are not known yet: 4 reserved bytes, the
                // two rows (4 bytes each in BIFF8, 2 in BIFF5) and DEFCOLWIDTH's position, then 4
                // bytes per block.
                std::vector<std::byte> body((biff8 ? 16 : 12) + 4 * blocks);
                writer.Write(kIndex, body);
                break;
            }
            case ItemKind::Protection:
                WriteProtection(writer);
                break;
            case ItemKind::ColumnInfo:
                // Without a DEFCOLWIDTH record before this point, INDEX gets the place where the
                // column records begin.
                if (defColWidthAt == 0) defColWidthAt = writer.Position();
                WriteColumnInfo(writer);
                break;
            case ItemKind::Dimensions:
                WriteDimensions(writer);
                break;
            case ItemKind::Cells:
                WriteCells(writer, rows, dbCells);
                break;
        }
    }
    // The index: first used row, last used row + 1, DEFCOLWIDTH's position, every DBCELL's.
    std::byte* index = output.Owned().data() + indexAt + kHeaderSize;
    const std::uint32_t firstRow = rows.empty() ? 0 : rows.front();
    const std::uint32_t lastRow = rows.empty() ? 0 : rows.back() + 1;
    std::size_t at = 4;
    if (biff8) {
        PutU32(index + 4, firstRow);
        PutU32(index + 8, lastRow);
        at = 12;
    } else {
        PutU16(index + 4, static_cast<std::uint16_t>(firstRow));
        PutU16(index + 6, static_cast<std::uint16_t>(lastRow));
        at = 8;
    }
    PutU32(index + at, static_cast<std::uint32_t>(defColWidthAt));
    at += 4;
    for (std::size_t i = 0; i < dbCells.size() && i < blocks; ++i) {
        PutU32(index + at + 4 * i, dbCells[i]);
    }
}

void SheetModel::WriteProtection(RecordWriter& writer) const {
    // Writing nothing is what removes the protection records after Unprotect, since the ones read
    // were replaced by this placeholder.
    if (!protected_) return;
    const std::byte one[2] = {std::byte{1}, std::byte{0}};
    writer.Write(kProtect, one);
    writer.Write(kScenProtect, one);
    writer.Write(kObjProtect, one);
    if (passwordHash_ != 0) {
        std::byte hash[2];
        PutU16(hash, passwordHash_);
        writer.Write(kPassword, hash);
    }
}

void SheetModel::WriteColumnInfo(RecordWriter& writer) const {
    for (int first = 0; first < 256;) {
        // Equal neighbours go into one record. A stretch of columns without settings is gathered
        // the same way but writes nothing, so `first` must move past it too.
        int last = first;
        while (last + 1 < 256 && columns_[last + 1] == columns_[first]) ++last;
        const Column& info = columns_[first];
        if (info.present) {
            std::vector<std::byte> body;
            ByteSink sink(body);
            sink.U16(static_cast<std::uint16_t>(first));
            sink.U16(static_cast<std::uint16_t>(last));
            sink.U16(info.width);
            sink.U16(info.xf);
            sink.U16(info.options);
            sink.U16(info.reserved);
            writer.Write(kColInfo, body);
        }
        first = last + 1;
    }
}

void SheetModel::WriteDimensions(RecordWriter& writer) const {
    std::uint32_t firstRow = 0, lastRow = 0;
    std::uint16_t firstColumn = 0, lastColumn = 0;
    // The range comes from the cells alone; a row with just a ROW record counts in INDEX but not
    // here. Without cells all four values are 0.
    if (!cells_.empty()) {
        firstRow = cells_.front().Row();
        lastRow = cells_.back().Row() + 1;
        // Starts at the highest value so that the first cell's column replaces it. Rows can be
        // taken from the two ends of the sorted array, but columns need the full pass.
        firstColumn = 0xFFFF;
        for (const Cell& cell : cells_) {
            firstColumn = std::min<std::uint16_t>(firstColumn, cell.Column());
            lastColumn = std::max<std::uint16_t>(lastColumn, cell.Column() + 1);
        }
    }
    std::vector<std::byte> body;
    ByteSink sink(body);
    if (book_.format == Format::Biff8) {
        sink.U32(firstRow);
        sink.U32(lastRow);
    } else {
        sink.U16(static_cast<std::uint16_t>(firstRow));
        sink.U16(static_cast<std::uint16_t>(lastRow));
    }
    sink.U16(firstColumn);
    sink.U16(lastColumn);
    sink.U16(0);
    writer.Write(kDimensions, body);
}

void SheetModel::WriteRawCells(RecordWriter& writer, std::size_t& i, std::size_t end) const {
    // Cells that lie back to back in the source are written in one piece: as they lie, when
    // every one of them still has the XF it was read with, otherwise copied and given their XFs.
    std::size_t last = i;
    // The XF lies after row and column, 4 bytes into the body. Comparing it with the cell's XF
    // shows a restyled cell without a flag of its own.
    bool sameXfs = GetU16(book_.stream, cells_[i].a + kHeaderSize + 4) == cells_[i].xf;
    // `end` is the end of the row: a run must not reach into the next one, whose start WriteCells
    // notes for DBCELL. The length of a formula cell includes the records after it, so the next
    // cell can still follow directly.
    while (last + 1 < end && cells_[last + 1].kind == CellKind::Raw &&
           cells_[last + 1].a == cells_[last].a + cells_[last].b) {
        ++last;
        sameXfs =
            sameXfs && GetU16(book_.stream, cells_[last].a + kHeaderSize + 4) == cells_[last].xf;
    }
    const std::size_t from = cells_[i].a;
    const Bytes run = book_.stream.subspan(from, cells_[last].a + cells_[last].b - from);
    if (sameXfs) {
        // Passed on as a view of the source, without changing a byte.
        writer.WriteSource(run);
    } else {
        // Taken before the copy is appended, while the pointer below is taken after, because
        // appending may move the buffer. With the run starting at 5000, the XF of a cell at 5014
        // lies at 14 + 4 + 4 = 22 in the copy.
        const std::size_t at = writer.BufferPosition();
        writer.WriteRaw(run);
        std::byte* copy = writer.Buffer().data() + at;
        for (std::size_t k = i; k <= last; ++k) {
            PutU16(copy + (cells_[k].a - from) + kHeaderSize + 4, cells_[k].xf);
        }
    }
    i = last + 1;
}

void SheetModel::WriteCell(RecordWriter& writer, std::size_t& i, std::size_t rowEnd) const {
    const Cell& cell = cells_[i];
    // WriteRawCells moves `i` past the whole run it wrote; the branches below also leave `i` at
    // the first cell not yet written.
    if (cell.kind == CellKind::Raw) {
        WriteRawCells(writer, i, rowEnd);
        return;
    }
    std::vector<std::byte> body;
    ByteSink sink(body);
    sink.U16(static_cast<std::uint16_t>(cell.Row()));
    sink.U16(static_cast<std::uint16_t>(cell.Column()));
    switch (cell.kind) {
        case CellKind::Raw:
            break;
        case CellKind::MulRk:
        case CellKind::MulBlank: {
            // Cells that came from one MULRK/MULBLANK and are still side by side go back into one.
            std::size_t end = i + 1;
            // An edit in the middle splits a group: if column 4 of 2 to 6 was given a text,
            // columns 2 and 3 go into one record, the text into its own and columns 5 and 6 into
            // another. A restyled cell stays in, since each cell carries its XF.
            while (end < cells_.size() && cells_[end].kind == cell.kind &&
                   cells_[end].b == cell.b && cells_[end].key == cells_[end - 1].key + 1) {
                ++end;
            }
            const bool numbers = cell.kind == CellKind::MulRk;
            if (end - i == 1) {
                sink.U16(cell.xf);
                if (numbers) sink.U32(cell.a);
                writer.Write(numbers ? kRk : kBlank, body);
            } else {
                for (std::size_t k = i; k < end; ++k) {
                    sink.U16(cells_[k].xf);
                    if (numbers) sink.U32(cells_[k].a);
                }
                // The last column comes after the cells, where ReadMultipleCells allows for it in
                // the record's length.
                sink.U16(static_cast<std::uint16_t>(cells_[end - 1].Column()));
                writer.Write(numbers ? kMulRk : kMulBlank, body);
            }
            i = end;
            return;
        }
        case CellKind::Text: {
            const std::string& bytes = texts_[cell.a];
            sink.U16(cell.xf);
            sink.U16(static_cast<std::uint16_t>(bytes.size()));
            sink.Append(bytes);
            writer.Write(kLabel, body);
            break;
        }
        case CellKind::Shared:
            sink.U16(cell.xf);
            sink.U32(cell.a);
            writer.Write(kLabelSst, body);
            break;
        case CellKind::Blank:
            sink.U16(cell.xf);
            writer.Write(kBlank, body);
            break;
    }
    ++i;
}

void SheetModel::WriteCells(RecordWriter& writer, const std::vector<int>& rows,
                            std::vector<std::uint32_t>& dbCells) const {
    // Runs forward through the cells once over all blocks. The ROW records of a block come before
    // its cells, so their column spans are found with a second index that looks ahead.
    std::size_t cell = 0;
    std::vector<std::size_t> rowStarts;
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last < rows.size() && rows[last] / 32 == rows[first] / 32) ++last;
        const std::size_t blockStart = writer.Position();
        // The block's ROW records; each row's column span comes from its cells.
        std::size_t spanCell = cell;
        for (std::size_t r = first; r < last; ++r) {
            const int row = rows[r];
            std::array<std::uint8_t, 16> body{};
            if (static_cast<std::size_t>(row) < rows_.size() && rows_[row].present) {
                // Height, options and XF come from the row's kept body; row number and column span
                // are set anew below, since edits may have added cells.
                body = rows_[row].body;
            } else {
                body[6] = 0xFF;
                body[13] = 0x01;
                body[14] = kDefaultXf;
            }
            while (spanCell < cells_.size() && cells_[spanCell].Row() < row) ++spanCell;
            // A row without cells keeps 0 for both ends; otherwise the sorted cells give the span
            // from the row's first and last.
            int minColumn = 0, maxColumn = 0;
            if (spanCell < cells_.size() && cells_[spanCell].Row() == row) {
                minColumn = cells_[spanCell].Column();
                while (spanCell + 1 < cells_.size() && cells_[spanCell + 1].Row() == row) {
                    ++spanCell;
                }
                maxColumn = cells_[spanCell].Column() + 1;
            }
            body[0] = static_cast<std::uint8_t>(row & 0xFF);
            body[1] = static_cast<std::uint8_t>(row >> 8);
            body[2] = static_cast<std::uint8_t>(minColumn & 0xFF);
            body[3] = static_cast<std::uint8_t>(minColumn >> 8);
            body[4] = static_cast<std::uint8_t>(maxColumn & 0xFF);
            body[5] = static_cast<std::uint8_t>(maxColumn >> 8);
            writer.Write(kRow, Bytes(reinterpret_cast<const std::byte*>(body.data()), 16));
        }
        // Then the cells, row by row.
        rowStarts.clear();
        for (std::size_t r = first; r < last; ++r) {
            // Noted even for a row without cells, so DBCELL has one entry for every ROW record;
            // such a row shares its position with the start of the next.
            rowStarts.push_back(writer.Position());
            while (cell < cells_.size() && cells_[cell].Row() < rows[r]) ++cell;
            std::size_t rowEnd = cell;
            while (rowEnd < cells_.size() && cells_[rowEnd].Row() == rows[r]) ++rowEnd;
            while (cell < rowEnd) WriteCell(writer, cell, rowEnd);
        }
        // DBCELL: back to the block's first ROW, then from row to row.
        const std::size_t dbCellAt = writer.Position();
        std::vector<std::byte> body(4 + 2 * rowStarts.size());
        PutU32(body.data(), static_cast<std::uint32_t>(dbCellAt - blockStart));
        for (std::size_t k = 0; k < rowStarts.size(); ++k) {
            // The first distance counts from the end of the first ROW record, 4 + 16 = 20 bytes
            // into the block. With the block at 2000, cells starting at 2060 and 2100 and DBCELL
            // at 2130, the body holds 130, 40 and 40. Each distance has to fit 16 bits.
            const std::size_t from = k == 0 ? blockStart + kHeaderSize + 16 : rowStarts[k - 1];
            PutU16(body.data() + 4 + 2 * k, static_cast<std::uint16_t>(rowStarts[k] - from));
        }
        writer.Write(kDbCell, body);
        // The position was taken before the record was written and so points at its header, which
        // is what INDEX lists.
        dbCells.push_back(static_cast<std::uint32_t>(dbCellAt));
        first = last;
    }
}

}  // namespace workbook
