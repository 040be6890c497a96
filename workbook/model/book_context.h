#pragma once

#include "workbook/model/shared_strings.h"
#include "workbook/model/styles.h"
#include "workbook/records/code_page.h"

namespace workbook {

// What every sheet of one workbook shares: its format, code page, the stream it was read from
// (cells that were not edited stay there), fonts and formats, shared strings.
struct BookContext {
    BookContext(Format f, int codePageNumber, Bytes source)
        : format(f), codePage(codePageNumber), stream(source), styles(f, codePage) {}
    BookContext(const BookContext&) = delete;
    BookContext& operator=(const BookContext&) = delete;

    Format format;
    CodePage codePage;
    Bytes stream;
    StyleTable styles;
    SharedStrings sharedStrings;
};

}  // namespace workbook
