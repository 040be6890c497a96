#include "recorder/journal_layout.h"

namespace recorder {

const std::array<std::string, JournalColumns> JournalHeaders = {
    "Дисциплина",
    "Тема",
    "Студент",
    "Факультет",
    "Курс",
    "Группа",
    "Отвечено\nвопросов",
    "Верных\nответов",
    "Бал",
    "Оценка",
    "Затрачено\nвремени",
    "Дата",
    "Время",
    "Комментарий",
    "Файл\nпротокола",
};

const std::string& LayoutMarker() { return JournalHeaders[10]; }

namespace {

// Argument positions that feed the result row.
constexpr int StudentArg = 6;
constexpr int CommentArg = 19;
constexpr int ProtocolArg = 20;

const std::string& Header(int column) {
    return JournalHeaders[static_cast<std::size_t>(column - 1)];
}

bool HasValue(const JournalArguments& args, int position) {
    return args.GetArg(position) != NoValueMark;
}

}  // namespace

void WriteHeaderRow(exceling::ExcelAutomation& excel) {
    for (int column = 1; column <= JournalColumns; ++column) excel.ExcelColumnAsText(column);
    for (int column = 1; column <= JournalColumns; ++column) {
        excel.ExcelSetCell(1, column, Header(column));
    }
    for (int column = 1; column <= JournalColumns; ++column) {
        excel.ExcelCellFont(1, column, JournalFontName, JournalFontSize, true);
    }
    for (int column = 1; column <= JournalColumns; ++column) {
        excel.ExcelColumnAlignV(column, exceling::xlCenter);
    }
    excel.ExcelRowAlignH(1, exceling::xlCenter);
}

int FindFreeRow(exceling::ExcelAutomation& excel) {
    int row = 2;
    while (!excel.ExcelGetCell(row, 3).empty()) ++row;
    return row;
}

void WriteResultRow(exceling::ExcelAutomation& excel, const JournalArguments& args, int row) {
    // Columns 1-3 always; 4-6 only when their argument has a value.
    for (int column = 1; column <= 6; ++column) {
        const int position = column + 3;
        if (column <= 3 || HasValue(args, position)) {
            excel.ExcelSetCell(row, column, args.GetArg(position));
        }
    }
    for (int column = 7; column <= 13; ++column) {
        excel.ExcelSetCell(row, column, args.GetArg(column + 3));
    }
    if (HasValue(args, CommentArg)) excel.ExcelSetCell(row, 14, args.GetArg(CommentArg));
    if (HasValue(args, ProtocolArg)) {
        excel.ExcelSetCell(row, 15, args.GetArg(StudentArg) + args.GetArg(ProtocolArg));
    }
    for (int column = 1; column <= JournalColumns; ++column) {
        excel.ExcelCellFont(row, column, JournalFontName, JournalFontSize, false);
    }
    // Column 11 (time spent) keeps whatever width the journal gave it.
    for (int column = 1; column <= JournalColumns; ++column) {
        if (column != 11) excel.ExcelAutoFitColumn(column);
    }
}

}  // namespace recorder
