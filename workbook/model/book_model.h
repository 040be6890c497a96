#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workbook/model/book_context.h"
#include "workbook/model/sheet_model.h"
#include "workbook/records/byte_io.h"
#include "workbook/records/format.h"
#include "workbook/records/stream_output.h"

namespace workbook {

// A workbook stream as the engine edits it: the globals stay records of the stream, written
// back with the sheets' new positions, the added fonts and XFs and the shared string table;
// each worksheet is read into a SheetModel when it is first asked for, and written back as it
// was unless it was edited.
class BookModel {
  public:
    // Reads the globals of `stream`, which must outlive the model. Throws FormatError.
    explicit BookModel(Bytes stream);
    BookModel(const BookModel&) = delete;
    BookModel& operator=(const BookModel&) = delete;

    Format FileFormat() const { return book_->format; }
    int CodePageNumber() const { return book_->codePage.Number(); }
    int WorksheetCount() const { return static_cast<int>(worksheets_.size()); }
    // Name and model of worksheet n (from 1); the name assumes n in range, the model throws
    // Error otherwise.
    const std::string& WorksheetName(int n) const { return sheets_[worksheets_[n - 1]].name; }
    SheetModel& Worksheet(int n) const;

    // The workbook stream; the parts a save leaves as they were stay views into the stream read.
    StreamOutput WriteStream() const;

  private:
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
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    void Load();

    Bytes stream_;
    std::unique_ptr<BookContext> book_;
    std::vector<GlobalItem> globals_;
    std::size_t fontsAfter_ = kNone;  // added FONT records go after this item
    std::size_t xfsAfter_ = kNone;
    std::vector<SheetEntry> sheets_;
    std::vector<std::size_t> worksheets_;  // indices into sheets_
};

}  // namespace workbook
