// xlsdump: prints worksheet 1 of a legacy Excel workbook as tab-separated text, or facts about
// the workbook with --info.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "common/argument_list.h"
#include "platform/process_arguments.h"
#include "workbook/workbook.h"

namespace {

constexpr const char* kUsage =
    "usage: xlsdump FILE          worksheet 1 as tab-separated text\n"
    "       xlsdump --info FILE   format, code page, sheets and protection\n"
    "\n"
    "The text covers rows 1 to the last row holding a value and columns 1 to the last column\n"
    "holding one; cells are separated by tabs, each row ends with a line feed, and backslash,\n"
    "line feed, carriage return and tab inside a cell are written as \\\\ \\n \\r \\t.\n"
    "--info prints the lines \"format: BIFF5|BIFF8\", \"codepage: N\", \"sheets: NAME, NAME\"\n"
    "(worksheet names in order, separated by comma and space) and \"protected: yes|no\" (worksheet "
    "1).\n";

// Makes a cell safe to place between tabs and line feeds, so that each line of output is exactly
// one row. Escaping the backslash as well keeps the text reversible: a real line feed becomes \n,
// while a backslash followed by the letter n becomes \\n.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Collects all lines before writing, so an exception from the workbook on the way leaves standard
// output empty.
void PrintInfo(workbook::Workbook& book) {
    std::string out = "format: ";
    out += book.FileFormat() == workbook::Format::Biff5 ? "BIFF5" : "BIFF8";
    out += "\ncodepage: " + std::to_string(book.CodePage()) + "\nsheets: ";
    for (int n = 1; n <= book.SheetCount(); ++n) {
        if (n > 1) out += ", ";
        out += book.SheetName(n);
    }
    out += "\nprotected: ";
    // The count is tested first so that sheet 1 is not asked for in a workbook without worksheets,
    // which is reported as not protected.
    out += book.SheetCount() > 0 && book.Sheet(1).IsProtected() ? "yes" : "no";
    out += "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Writes the full rectangle up to the last used row and column. Empty cells keep their tabs: with
// three columns, a row holding only B is a tab, its text and another tab. With no used rows
// nothing is printed.
void PrintCells(workbook::Workbook& book) {
    const workbook::Worksheet& sheet = book.Sheet(1);
    const int rows = sheet.LastUsedRow();
    const int columns = sheet.LastUsedColumn();
    std::string out;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            if (column > 1) out += '\t';
            out += Escape(sheet.CellText(row, column));
        }
        out += '\n';
        // Output goes out in pieces of a little over 65536 bytes, cut between rows, which bounds
        // the memory for large sheets. If a later cell throws, the rows already written stay in
        // the output.
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// The output is the same bytes on every system: on Windows standard output is switched from
// text mode, which would end every line with CR LF, to binary.
void UseBinaryStandardOutput() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the first write, as bytes written earlier would still be translated.
    UseBinaryStandardOutput();
    const common::ArgumentList arguments =
        platform::ProcessArguments(argc, argv, platform::ArgumentText::AsGiven);
    std::string path;
    bool info = false;
    // Tested before the general one-argument case, which would take it for a file name.
    if (arguments.Count() == 1 && arguments.At(1) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (arguments.Count() == 1) {
        path = arguments.At(1);
    } else if (arguments.Count() == 2 && arguments.At(1) == "--info") {
        info = true;
        path = arguments.At(2);
    } else {
        std::fputs(kUsage, stderr);
        // Exit status 2 means wrong usage; 1 means that reading the workbook or the final flush
        // failed.
        return 2;
    }
    try {
        workbook::Workbook book = workbook::Workbook::Open(path);
        if (info) {
            PrintInfo(book);
        } else {
            PrintCells(book);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "xlsdump: %s\n", error.what());
        return 1;
    }
    // Written data may still sit in the stdio buffer, so a full disk, for example, may only show
    // up at this flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
