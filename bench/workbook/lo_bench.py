#!/usr/bin/python3
"""Makes BIFF8 journals with LibreOffice and times LibreOffice doing the recorder's job on them.

usage: lo_bench.py FOLDER REPETITIONS ROWS...

Writes FOLDER/biff8_<rows>.xls for each ROWS (a header row and ROWS results, protected), then, in
the same warm soffice process, times the job "open, unprotect, find the first free row, write one
result with its fonts, fit the column widths, protect, save in place" REPETITIONS times on a fresh
copy of each. Start-up and the copies are not timed. Prints one line per size:
    rows=N size=BYTES median_ms=X file=PATH
Run with Debian's /usr/bin/python3, which has the uno module.
"""

import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tests", "workbook_interop"))

import journal  # noqa: E402
import office  # noqa: E402


def result_values(n):
    values = journal.result_row("Студент %05d" % n, comment="комментарий %d" % n,
                                protocol="_%d.txt" % n)
    return [v if v != journal.NO_VALUE else "" for v in values]


def set_row_font(cells, bold):
    cells.CharFontName = journal.FONT
    cells.CharHeight = journal.FONT_SIZE
    cells.CharWeight = 150.0 if bold else 100.0


def make_journal(lo, path, rows):
    from com.sun.star.lang import Locale
    from com.sun.star.table.CellHoriJustify import CENTER
    from com.sun.star.table.CellVertJustify2 import CENTER as VERTICAL_CENTER

    with lo.new_spreadsheet() as document:
        doc = document.doc
        sheet = document.sheet(1)
        text_format = doc.NumberFormats.queryKey("@", Locale(), False)
        for column in range(journal.COLUMNS):
            props = sheet.Columns.getByIndex(column)
            props.NumberFormat = text_format
            props.VertJustify = VERTICAL_CENTER
        sheet.Rows.getByIndex(0).HoriJustify = CENTER
        last = journal.COLUMNS - 1
        header = sheet.getCellRangeByPosition(0, 0, last, 0)
        header.setDataArray((tuple(journal.HEADERS),))
        set_row_font(header, True)
        results = sheet.getCellRangeByPosition(0, 1, last, rows)
        results.setDataArray(tuple(tuple(result_values(n)) for n in range(1, rows + 1)))
        set_row_font(results, False)
        for column in journal.AUTOFIT_COLUMNS:
            sheet.Columns.getByIndex(column - 1).OptimalWidth = True
        sheet.protect(journal.PASSWORD)
        document.save_as(path, "MS Excel 97")


def append_result(lo, path, values):
    """The recorder's job on one journal, done by LibreOffice."""
    with lo.load(path) as document:
        sheet = document.sheet(1)
        sheet.unprotect(journal.PASSWORD)
        used_rows, _ = document.used_size(1)
        students = sheet.getCellRangeByPosition(2, 0, 2, used_rows).getDataArray()
        row = next(r for r in range(1, len(students)) if students[r][0] == "") + 1
        cells = sheet.getCellRangeByPosition(0, row - 1, journal.COLUMNS - 1, row - 1)
        cells.setDataArray((tuple(values),))
        set_row_font(cells, False)
        for column in journal.AUTOFIT_COLUMNS:
            sheet.Columns.getByIndex(column - 1).OptimalWidth = True
        sheet.protect(journal.PASSWORD)
        document.save_as(path, "MS Excel 97")


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    folder, repetitions = sys.argv[1], int(sys.argv[2])
    sizes = [int(rows) for rows in sys.argv[3:]]
    values = result_values(999999)
    with office.Office() as lo:
        for rows in sizes:
            path = os.path.join(folder, "biff8_%d.xls" % rows)
            make_journal(lo, path, rows)
            work = path + ".work.xls"
            times = []
            for _ in range(repetitions):
                shutil.copyfile(path, work)
                start = time.perf_counter()
                append_result(lo, work, values)
                times.append((time.perf_counter() - start) * 1000)
            os.remove(work)
            print("rows=%d size=%d median_ms=%.3f file=%s" %
                  (rows, os.path.getsize(path), statistics.median(times), path), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
