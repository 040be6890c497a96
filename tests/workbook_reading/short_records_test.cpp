// The common cell records are read on a short path; a record too short for its kind is still
// refused there, for every kind it takes.

#include <gtest/gtest.h>

#include <vector>

#include "biff_builder.h"
#include "workbook/workbook.h"

namespace {

using workbook_test::BiffBuilder;

TEST(ShortRecordsTest, CellRecordsShorterThanTheirKindAreRefused) {
    struct Case {
        const char* what;
        std::uint16_t id;
        std::size_t size;  // one byte less than the kind needs
    };
    const Case cases[] = {
        {"LABELSST", 0x00FD, 9}, {"RK", 0x027E, 9},    {"NUMBER", 0x0203, 13},
        {"BLANK", 0x0201, 5},    {"LABEL", 0x0204, 7}, {"BOOLERR", 0x0205, 7},
    };
    for (const bool biff8 : {false, true}) {
        for (const Case& c : cases) {
            BiffBuilder b(biff8);
            b.StandardGlobals();
            b.Record(0x000A, {});
            b.SheetStart();
            std::vector<std::uint8_t> body = BiffBuilder::CellHead(0, 0);
            body.resize(c.size, 0);
            b.Record(c.id, body);
            b.Record(0x000A, {});
            const auto file = b.File();
            EXPECT_THROW((void)workbook::Workbook::FromBytes(file).Sheet(1).CellText(1, 1),
                         workbook::FormatError)
                << c.what << (biff8 ? " in BIFF8" : " in BIFF5");
        }
    }
}

}  // namespace
