#include "workbook/model/new_workbook.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "workbook/records/byte_io.h"
#include "workbook/records/record_reader.h"

namespace workbook {

namespace {

class Builder {
  public:
    void Record(std::uint16_t id, std::initializer_list<std::uint8_t> body) {
        ByteSink sink(out_);
        sink.U16(id);
        sink.U16(static_cast<std::uint16_t>(body.size()));
        for (std::uint8_t b : body) sink.U8(b);
    }
    void Record(std::uint16_t id, const std::vector<std::byte>& body) {
        ByteSink sink(out_);
        sink.U16(id);
        sink.U16(static_cast<std::uint16_t>(body.size()));
        sink.Append(body);
    }
    std::size_t Position() const { return out_.size(); }
    std::vector<std::byte>& Out() { return out_; }

  private:
    std::vector<std::byte> out_;
};

constexpr std::uint8_t kCyrillicCharset = 204;

std::vector<std::byte> ArialBody() {
    std::vector<std::byte> body;
    ByteSink sink(body);
    sink.U16(200);     // 10 points
    sink.U16(0);       // options
    sink.U16(0x7FFF);  // automatic colour
    sink.U16(400);     // normal weight
    sink.U16(0);       // no escapement
    sink.U8(0);        // no underline
    sink.U8(2);        // swiss family
    sink.U8(kCyrillicCharset);
    sink.U8(0);
    constexpr std::string_view name = "Arial";
    sink.U8(static_cast<std::uint8_t>(name.size()));
    sink.Append(name);
    return body;
}

}  // namespace

std::vector<std::byte> NewWorkbookStream() {
    using namespace biff;
    Builder b;
    // Workbook globals.
    b.Record(kBof, {0x00, 0x05, 0x05, 0x00, 0x6C, 0x09, 0xC9, 0x07});
    b.Record(0x00E1, {});               // INTERFACEHDR
    b.Record(0x00C1, {0x00, 0x00});     // MMS
    b.Record(0x00E2, {});               // INTERFACEEND
    b.Record(kCodePage, {0xE3, 0x04});  // 1251
    b.Record(0x0019, {0x00, 0x00});     // WINDOWPROTECT
    b.Record(kProtect, {0x00, 0x00});
    b.Record(kPassword, {0x00, 0x00});
    b.Record(0x003D, {0x68, 0x01, 0x1E, 0x00, 0x5C, 0x3A, 0x28, 0x23, 0x38, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x01, 0x00, 0x58, 0x02});  // WINDOW1
    b.Record(0x0040, {0x00, 0x00});                    // BACKUP
    b.Record(0x008D, {0x00, 0x00});                    // HIDEOBJ
    b.Record(0x0022, {0x00, 0x00});                    // DATEMODE: 1900
    b.Record(0x000E, {0x01, 0x00});                    // PRECISION: as displayed off
    b.Record(0x00DA, {0x00, 0x00});                    // BOOKBOOL
    const std::vector<std::byte> arial = ArialBody();
    for (int i = 0; i < 5; ++i) b.Record(kFont, arial);  // fonts 0-3 and 5
    // Style XFs 0-14: Normal, then the built-in styles; XF 15 the default cell format.
    b.Record(kXf, {0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0x00, 0xC0, 0x20, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00});
    for (int i = 1; i < 15; ++i) {
        const std::uint8_t font = i <= 2 ? 1 : i <= 4 ? 2 : 0;
        b.Record(kXf, {font, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0xF4, 0xC0, 0x20, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00});
    }
    b.Record(kXf, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0xC0, 0x20, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00});
    b.Record(kStyle, {0x00, 0x80, 0x00, 0xFF});  // Normal, built in, XF 0
    const std::size_t sheetOffsetField = b.Position() + kHeaderSize;
    b.Record(kBoundSheet, {0, 0, 0, 0, 0x00, 0x00, 6, 'S', 'h', 'e', 'e', 't', '1'});
    b.Record(0x008C, {0x07, 0x00, 0x07, 0x00});  // COUNTRY: Russia
    b.Record(kEof, {});

    // Worksheet 1.
    PutU32(b.Out().data() + sheetOffsetField, static_cast<std::uint32_t>(b.Position()));
    b.Record(kBof, {0x00, 0x05, 0x10, 0x00, 0x6C, 0x09, 0xC9, 0x07});
    b.Record(0x000D, {0x01, 0x00});                                      // CALCMODE: automatic
    b.Record(0x000C, {0x64, 0x00});                                      // CALCCOUNT: 100
    b.Record(0x000F, {0x01, 0x00});                                      // REFMODE: A1
    b.Record(0x0011, {0x00, 0x00});                                      // ITERATION: off
    b.Record(0x0010, {0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F});  // DELTA: 0.001
    b.Record(0x005F, {0x01, 0x00});                                      // SAVERECALC
    b.Record(0x002A, {0x00, 0x00});                                      // PRINTHEADERS
    b.Record(0x002B, {0x00, 0x00});                                      // PRINTGRIDLINES
    b.Record(0x0082, {0x01, 0x00});                                      // GRIDSET
    b.Record(0x0080, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // GUTS
    b.Record(0x0225, {0x00, 0x00, 0xFF, 0x00});  // DEFAULTROWHEIGHT: 12.75 points
    b.Record(0x0081, {0xC1, 0x04});              // WSBOOL
    b.Record(0x0083, {0x00, 0x00});              // HCENTER
    b.Record(0x0084, {0x00, 0x00});              // VCENTER
    b.Record(kDefColWidth, {0x08, 0x00});
    b.Record(kDimensions, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    b.Record(kWindow2, {0xB6, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    b.Record(0x001D, {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00});  // SELECTION: A1
    b.Record(kEof, {});
    return std::move(b.Out());
}

}  // namespace workbook
