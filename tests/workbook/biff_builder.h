#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "workbook/container/compound_file.h"

namespace workbook_test {

// Builds small workbook streams record by record, for cases no other program writes on
// request (every cell kind, split strings, damaged records).
class BiffBuilder {
  public:
    explicit BiffBuilder(bool biff8) : biff8_(biff8) {}

    void Record(std::uint16_t id, const std::vector<std::uint8_t>& body);
    // The globals of a one-sheet workbook: BOF, CODEPAGE, a font, 16 XFs, BOUNDSHEET.
    // Returns nothing; call SheetStart() next, after any extra globals and EOF.
    void StandardGlobals();
    // Another BOUNDSHEET, for a worksheet after the first; right after StandardGlobals().
    void ExtraSheet(const std::string& name);
    void SheetStart();  // patches the next BOUNDSHEET's offset and writes the sheet's BOF
    std::vector<std::byte> Stream() const;
    // The stream in a compound file, as Workbook::FromBytes expects it.
    std::vector<std::byte> File() const;

    // Cell record bodies.
    static std::vector<std::uint8_t> CellHead(int row, int column, int xf = 15);
    static void AddU16(std::vector<std::uint8_t>& body, unsigned value);
    static void AddU32(std::vector<std::uint8_t>& body, std::uint32_t value);
    static void AddF64(std::vector<std::uint8_t>& body, double value);

  private:
    bool biff8_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> boundSheetFields_;
    std::size_t sheetsStarted_ = 0;
};

// Records of a workbook stream from `offset` to the EOF that closes the substream.
struct RecordInfo {
    std::uint16_t id;
    std::size_t offset;  // of the header
    std::vector<std::uint8_t> body;
};
std::vector<RecordInfo> Substream(const std::vector<std::byte>& stream, std::size_t offset);
// The workbook stream of a serialised workbook.
std::vector<std::byte> WorkbookStream(const std::vector<std::byte>& file);

}  // namespace workbook_test
