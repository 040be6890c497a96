// The parts of the compound file container shared by the reader (compound_file_reader.cpp) and
// the writer (compound_file_writer.cpp): path lookup and the CFB name order.

#include "workbook/container/compound_file.h"

#include "workbook/container/compound_format.h"

namespace workbook {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

template <typename Entries>
auto FindIn(Entries& entries, const std::string& path) -> decltype(&entries.front()) {
    for (auto& e : entries) {
        if (e.path == path) return &e;
    }
    // Compound file names are case-insensitive: some writers store "WORKBOOK" or "BOOK".
    for (auto& e : entries) {
        if (EqualIgnoringAsciiCase(e.path, path)) return &e;
    }
    return nullptr;
}

}  // namespace

const CompoundEntry* CompoundFile::Find(const std::string& path) const {
    return FindIn(entries, path);
}

CompoundEntry* CompoundFile::Find(const std::string& path) { return FindIn(entries, path); }

std::size_t CompoundEntry::DataSize() const {
    if (pieces.empty()) return data.size();
    std::size_t size = 0;
    for (const std::span<const std::byte> piece : pieces) size += piece.size();
    return size;
}

namespace cfb {

char16_t UpperCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c < 0xE0) return c;
    if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);  // Latin-1, not ÷
    if (c == 0xFF) return 0x178;                                            // ÿ -> Ÿ
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);  // Greek
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);  // Cyrillic а-я
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);  // Cyrillic ѐ-џ
    return c;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = UpperCase(a[i]);
        const char16_t y = UpperCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace cfb

}  // namespace workbook
