// Writes results journals with the workbook engine the way the recorder does, so that other
// spreadsheet programs can check the files:
//   journal_tool new FILE PASSWORD              a new journal: header row, protected, BIFF5
//   journal_tool append FILE PASSWORD V1..V15   one result row appended, saved in place
//   journal_tool dump FILE                      format and non-empty cells of sheet 1
// A value equal to the no-value mark leaves its cell as it is (it still gets the row's font).

#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "journal_writer.h"
#include "workbook/workbook.h"

namespace {

std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

void Dump(const std::string& path) {
    const workbook::Workbook book = workbook::Workbook::Open(path);
    std::cout << "format " << (book.FileFormat() == workbook::Format::Biff5 ? "BIFF5" : "BIFF8")
              << ", code page " << book.CodePage() << ", " << book.SheetCount() << " sheet(s)\n";
    const workbook::Worksheet& sheet = book.Sheet(1);
    std::cout << "protected " << (sheet.IsProtected() ? "yes" : "no") << "\n";
    for (int row = 1; row <= sheet.LastUsedRow(); ++row) {
        for (int column = 1; column <= sheet.LastUsedColumn(); ++column) {
            const std::string text = sheet.CellText(row, column);
            if (!text.empty()) {
                std::cout << "R" << row << "C" << column << "\t" << Escaped(text) << "\n";
            }
        }
    }
}

int Usage() {
    std::cerr << "usage: journal_tool new FILE PASSWORD\n"
                 "       journal_tool append FILE PASSWORD V1 ... V15\n"
                 "       journal_tool dump FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "new") {
            journal_writer::NewJournal(args[1], args[2]);
        } else if (args.size() == 3 + journal_writer::kColumns && args[0] == "append") {
            journal_writer::AppendResult(args[1], args[2], {args.begin() + 3, args.end()});
        } else if (args.size() == 2 && args[0] == "dump") {
            Dump(args[1]);
        } else {
            return Usage();
        }
    } catch (const std::exception& error) {
        std::cerr << "journal_tool: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
