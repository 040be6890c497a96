#include "biff_builder.h"

#include <cstring>
#include <stdexcept>

namespace workbook_test {

void BiffBuilder::AddU16(std::vector<std::uint8_t>& body, unsigned value) {
    body.push_back(static_cast<std::uint8_t>(value & 0xFF));
    body.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void BiffBuilder::AddU32(std::vector<std::uint8_t>& body, std::uint32_t value) {
    AddU16(body, value & 0xFFFF);
    AddU16(body, value >> 16);
}

void BiffBuilder::AddF64(std::vector<std::uint8_t>& body, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    AddU32(body, static_cast<std::uint32_t>(bits));
    AddU32(body, static_cast<std::uint32_t>(bits >> 32));
}

std::vector<std::uint8_t> BiffBuilder::CellHead(int row, int column, int xf) {
    std::vector<std::uint8_t> body;
    AddU16(body, static_cast<unsigned>(row));
    AddU16(body, static_cast<unsigned>(column));
    AddU16(body, static_cast<unsigned>(xf));
    return body;
}

void BiffBuilder::Record(std::uint16_t id, const std::vector<std::uint8_t>& body) {
    AddU16(bytes_, id);
    AddU16(bytes_, static_cast<unsigned>(body.size()));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
}

void BiffBuilder::StandardGlobals() {
    std::vector<std::uint8_t> bof;
    AddU16(bof, biff8_ ? 0x0600 : 0x0500);
    AddU16(bof, 0x0005);
    AddU16(bof, 0);
    AddU16(bof, 0);
    if (biff8_) bof.resize(16, 0);
    Record(0x0809, bof);
    Record(0x0042,
           biff8_ ? std::vector<std::uint8_t>{0xB0, 0x04} : std::vector<std::uint8_t>{0xE3, 0x04});
    std::vector<std::uint8_t> font = {0xC8, 0, 0, 0, 0xFF, 0x7F, 0x90, 0x01, 0, 0, 0, 0, 0, 0, 5};
    if (biff8_) font.push_back(0);
    for (char c : std::string("Arial")) font.push_back(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 5; ++i) Record(0x0031, font);
    for (int i = 0; i < 16; ++i) {
        std::vector<std::uint8_t> xf(biff8_ ? 20 : 16, 0);
        xf[4] = i < 15 ? 0xF5 : 0x01;
        xf[5] = i < 15 ? 0xFF : 0x00;
        xf[6] = 0x20;
        Record(0x00E0, xf);
    }
    ExtraSheet("Sheet1");
}

void BiffBuilder::ExtraSheet(const std::string& name) {
    boundSheetFields_.push_back(bytes_.size() + 4);
    std::vector<std::uint8_t> sheet = {0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(name.size())};
    if (biff8_) sheet.push_back(0);
    for (char c : name) sheet.push_back(static_cast<std::uint8_t>(c));
    Record(0x0085, sheet);
}

void BiffBuilder::SheetStart() {
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    if (sheetsStarted_ < boundSheetFields_.size()) {
        // little-endian hosts only
        std::memcpy(bytes_.data() + boundSheetFields_[sheetsStarted_++], &offset, 4);
    }
    std::vector<std::uint8_t> bof;
    AddU16(bof, biff8_ ? 0x0600 : 0x0500);
    AddU16(bof, 0x0010);
    AddU16(bof, 0);
    AddU16(bof, 0);
    if (biff8_) bof.resize(16, 0);
    Record(0x0809, bof);
}

std::vector<std::byte> BiffBuilder::Stream() const {
    std::vector<std::byte> stream(bytes_.size());
    std::memcpy(stream.data(), bytes_.data(), bytes_.size());
    return stream;
}

std::vector<std::byte> BiffBuilder::File() const {
    workbook::CompoundFile file;
    workbook::CompoundEntry entry;
    entry.path = biff8_ ? "Workbook" : "Book";
    entry.data = Stream();
    file.entries.push_back(std::move(entry));
    return workbook::WriteCompoundFile(file);
}

std::vector<RecordInfo> Substream(const std::vector<std::byte>& stream, std::size_t offset) {
    std::vector<RecordInfo> records;
    int depth = 0;
    do {
        if (offset + 4 > stream.size()) throw std::runtime_error("substream runs past the end");
        const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data() + offset);
        RecordInfo info{static_cast<std::uint16_t>(p[0] | (p[1] << 8)), offset, {}};
        const std::size_t size = p[2] | (p[3] << 8);
        if (offset + 4 + size > stream.size()) throw std::runtime_error("record past the end");
        info.body.assign(p + 4, p + 4 + size);
        if (info.id == 0x0809) ++depth;
        if (info.id == 0x000A) --depth;
        offset += 4 + size;
        records.push_back(std::move(info));
    } while (depth > 0);
    return records;
}

std::vector<std::byte> WorkbookStream(const std::vector<std::byte>& file) {
    workbook::CompoundFile container = workbook::ReadCompoundFile(file);
    for (const char* name : {"Workbook", "Book"}) {
        if (const auto* entry = container.Find(name)) return entry->data;
    }
    throw std::runtime_error("no workbook stream");
}

}  // namespace workbook_test
