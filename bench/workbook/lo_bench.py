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


def set_row_font(cells):
    cells.CharFontName = journal.FONT
    cells.CharHeight = journal.FONT_SIZE
    cells.CharWeight = 100.0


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
        set_row_font(cells)
        for column in journal.AUTOFIT_COLUMNS:
            sheet.Columns.getByIndex(column - 1).OptimalWidth = True
        sheet.protect(journal.PASSWORD)
        document.save_as(path, "MS Excel 97")


def fresh_copy(path, work):
    """A new copy of the journal, flushed, so that the timed job finds it settled on the disk
    like any journal and does not wait for the copy's own write-back."""
    if os.path.exists(work):
        os.remove(work)
    shutil.copyfile(path, work)
    with open(work, "rb+") as copy:
        os.fsync(copy.fileno())


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    folder, repetitions = sys.argv[1], int(sys.argv[2])
    sizes = [int(rows) for rows in sys.argv[3:]]
    values = journal.numbered_result(999999)
    with office.Office() as lo:
        for rows in sizes:
            path = os.path.join(folder, "biff8_%d.xls" % rows)
            journal.make_filled_journal(lo, path, rows)
            work = path + ".work.xls"
            times = []
            for _ in range(repetitions):
                fresh_copy(path, work)
                start = time.perf_counter()
                append_result(lo, work, values)
                times.append((time.perf_counter() - start) * 1000)
            os.remove(work)
            print("rows=%d size=%d median_ms=%.3f file=%s" %
                  (rows, os.path.getsize(path), statistics.median(times), path), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
