"""The results journal's layout, as the recorder writes it, and journals made by other programs."""

import os

import gnumeric

HEADERS = [
    "Дисциплина", "Тема", "Студент", "Факультет", "Курс", "Группа", "Отвечено\nвопросов",
    "Верных\nответов", "Бал", "Оценка", "Затрачено\nвремени", "Дата", "Время", "Комментарий",
    "Файл\nпротокола",
]
COLUMNS = len(HEADERS)
FONT = "Arial Cyr"
FONT_SIZE = 8.0
# Columns whose width AutoFit sets after each result; column 11 keeps its width.
UNFITTED_COLUMN = 11
AUTOFIT_COLUMNS = [c for c in range(1, COLUMNS + 1) if c != UNFITTED_COLUMN]
UNFITTED_WIDTH = 3000  # 1/100 mm

# The value a recorder passes for an argument it has no value for: the cell is left as it is.
NO_VALUE = "&_metka_no"

PASSWORD = "secret"


def result_row(student, comment=NO_VALUE, protocol=NO_VALUE):
    """Fifteen cell values of one result, as `journal_tool append` takes them."""
    return ["Физика", "Оптика: линзы и «зеркала»", student, "ФТФ", "2", "ФТ-21",
            "20", "17", "85,5", "хорошо", "00:12:40", "15.12.2026", "10:45:03", comment,
            NO_VALUE if protocol == NO_VALUE else student + protocol]


def expected_texts(values):
    """What a row shows after `values` were appended to an empty row."""
    return ["" if v == NO_VALUE else v for v in values]


# The journal that tests append to when it comes from another program: results in rows 2, 3, 4
# and 6; row 5 has a comment but no student, so the next result goes there.
EARLIER_ROWS = {
    2: result_row("Иванов Иван", comment="пересдача", protocol="_1.txt"),
    3: result_row("Петрова Анна"),
    4: result_row("Сидоров Пётр", protocol="_3.txt"),
    6: result_row("Кузнецова Мария"),
}
DRAFT_ROW = 5
DRAFT_COMMENT = "черновик"
FORMULA_CELL = (2, 17)  # Q2 = LEN(C2)
NUMBER_CELL = (3, 17)  # Q3 = 72.5
MERGED_TEXT_CELL = (7, 17)
SHEET1_MERGE = "Q7:R8"
SUMMARY_SHEET = "Итоги"
SUMMARY_MERGE = "A1:B1"


def _fill_journal_sheet(doc, sheet):
    from com.sun.star.lang import Locale
    from com.sun.star.table.CellHoriJustify import CENTER
    from com.sun.star.table.CellVertJustify2 import CENTER as VERTICAL_CENTER

    text_format = doc.NumberFormats.queryKey("@", Locale(), False)
    if text_format < 0:
        text_format = doc.NumberFormats.addNew("@", Locale())
    for column in range(COLUMNS):
        column_props = sheet.Columns.getByIndex(column)
        column_props.NumberFormat = text_format
        column_props.VertJustify = VERTICAL_CENTER
    sheet.Rows.getByIndex(0).HoriJustify = CENTER
    # A width of its own on the column that AutoFit must leave alone.
    sheet.Columns.getByIndex(UNFITTED_COLUMN - 1).Width = UNFITTED_WIDTH

    def put(row, column, text, bold):
        cell = sheet.getCellByPosition(column - 1, row - 1)
        cell.setString(text)
        cell.CharFontName = FONT
        cell.CharHeight = FONT_SIZE
        cell.CharWeight = 150.0 if bold else 100.0

    for column, header in enumerate(HEADERS, start=1):
        put(1, column, header, True)
    for row, values in EARLIER_ROWS.items():
        for column, value in enumerate(values, start=1):
            put(row, column, "" if value == NO_VALUE else value, False)
    # Typed in by hand in another font: appending a result to this row must restyle it. (A
    # Cyrillic font: Gnumeric decodes BIFF5 text by the charset of the cell's font.)
    draft = sheet.getCellByPosition(14 - 1, DRAFT_ROW - 1)
    draft.setString(DRAFT_COMMENT)
    draft.CharFontName = "Courier New Cyr"
    draft.CharHeight = 10.0

    sheet.getCellByPosition(FORMULA_CELL[1] - 1, FORMULA_CELL[0] - 1).setFormula("=LEN(C2)")
    sheet.getCellByPosition(NUMBER_CELL[1] - 1, NUMBER_CELL[0] - 1).setValue(72.5)
    sheet.getCellByPosition(MERGED_TEXT_CELL[1] - 1, MERGED_TEXT_CELL[0] - 1).setString(
        "объединено")
    sheet.getCellRangeByName(SHEET1_MERGE).merge(True)


def _fill_summary_sheet(sheet):
    # Gnumeric decodes BIFF5 text by the charset of the cell's font, so the Cyrillic texts of this
    # sheet need a Cyrillic font for Gnumeric to read back the BIFF5 file it wrote itself.
    sheet.getCellRangeByName("A1:B3").CharFontName = FONT
    sheet.getCellRangeByName("A1").setString("Сводка")
    sheet.getCellRangeByName(SUMMARY_MERGE).merge(True)
    sheet.getCellRangeByName("A2").setValue(4)
    sheet.getCellRangeByName("B2").setString("строк")
    sheet.getCellRangeByName("A3").setFormula("=A2*2")


# The extras of a varied journal: a hidden row, a width on a column past IV (256), which the
# legacy formats do not show but LibreOffice keeps, and a third sheet.
HIDDEN_ROW = 9
FAR_COLUMN = 300
FAR_COLUMN_WIDTH = 5000  # 1/100 mm
THIRD_SHEET = "Заметки"


def make_libreoffice_journal(office, path, varied=False):
    """A BIFF8 journal with a second sheet, a formula and merged ranges, written by LibreOffice;
    its journal sheet is protected with PASSWORD. A `varied` one has the extras above too."""
    with office.new_spreadsheet() as document:
        doc = document.doc
        sheet = document.sheet(1)
        sheet.Name = "Журнал"
        _fill_journal_sheet(doc, sheet)
        doc.Sheets.insertNewByName(SUMMARY_SHEET, 1)
        _fill_summary_sheet(doc.Sheets.getByName(SUMMARY_SHEET))
        if varied:
            sheet.Rows.getByIndex(HIDDEN_ROW - 1).IsVisible = False
            if sheet.Columns.getCount() >= FAR_COLUMN:
                sheet.Columns.getByIndex(FAR_COLUMN - 1).Width = FAR_COLUMN_WIDTH
            doc.Sheets.insertNewByName(THIRD_SHEET, 2)
            doc.Sheets.getByName(THIRD_SHEET).getCellRangeByName("B2").setString("заметка")
        sheet.protect(PASSWORD)
        document.save_as(path, "MS Excel 97")


def make_gnumeric_journal(office, path):
    """The same journal as a BIFF5 file in code page 1251 written by Gnumeric. Gnumeric keeps the
    sheet's protected flag but drops its password, so the sheet is protected without a password,
    which any password unprotects (as in Excel)."""
    staged = path + ".lo.xls"
    make_libreoffice_journal(office, staged)
    try:
        gnumeric.save_biff5(staged, path)
    finally:
        os.remove(staged)


def numbered_result(n):
    """The n-th result of a filled journal: each row's texts differ, as real results do."""
    values = result_row("Студент %05d" % n, comment="комментарий %d" % n, protocol="_%d.txt" % n)
    return [value if value != NO_VALUE else "" for value in values]


def make_filled_journal(office, path, rows):
    """A BIFF8 journal with `rows` results, written by LibreOffice in bulk, protected with
    PASSWORD."""
    from com.sun.star.lang import Locale
    from com.sun.star.table.CellHoriJustify import CENTER
    from com.sun.star.table.CellVertJustify2 import CENTER as VERTICAL_CENTER

    def set_font(cells, bold):
        cells.CharFontName = FONT
        cells.CharHeight = FONT_SIZE
        cells.CharWeight = 150.0 if bold else 100.0

    with office.new_spreadsheet() as document:
        doc = document.doc
        sheet = document.sheet(1)
        text_format = doc.NumberFormats.queryKey("@", Locale(), False)
        for column in range(COLUMNS):
            props = sheet.Columns.getByIndex(column)
            props.NumberFormat = text_format
            props.VertJustify = VERTICAL_CENTER
        sheet.Rows.getByIndex(0).HoriJustify = CENTER
        header = sheet.getCellRangeByPosition(0, 0, COLUMNS - 1, 0)
        header.setDataArray((tuple(HEADERS),))
        set_font(header, True)
        results = sheet.getCellRangeByPosition(0, 1, COLUMNS - 1, rows)
        results.setDataArray(tuple(tuple(numbered_result(n)) for n in range(1, rows + 1)))
        set_font(results, False)
        for column in AUTOFIT_COLUMNS:
            sheet.Columns.getByIndex(column - 1).OptimalWidth = True
        sheet.protect(PASSWORD)
        document.save_as(path, "MS Excel 97")
