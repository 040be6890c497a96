"""Journals as other spreadsheet programs make and read them, for the recorder's program tests.

    office_journals.py INTEROP_DIR make FOLDER     libreoffice.xls (BIFF8, its sheet protected with
                                                  a password) and gnumeric.xls (BIFF5, no
                                                  password); prints "PASSWORD<tab>the password"
    office_journals.py INTEROP_DIR read FILE...    how LibreOffice reads each file: a line
                                                  "FILE<tab>path<tab>import filter", then one line
                                                  "ROW<tab>cells..." per row of sheet 1

Cell texts are escaped: backslash as \\\\, line feed as \\n, tab as \\t. Run with /usr/bin/python3,
which carries the uno module; the LibreOffice and Gnumeric helpers come from INTEROP_DIR.
"""

import os
import sys


def escaped(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def main():
    sys.path.insert(0, sys.argv[1])
    import journal
    import office

    command, rest = sys.argv[2], sys.argv[3:]
    with office.Office() as lo:
        if command == "make":
            folder = rest[0]
            journal.make_libreoffice_journal(lo, os.path.join(folder, "libreoffice.xls"))
            journal.make_gnumeric_journal(lo, os.path.join(folder, "gnumeric.xls"))
            print("PASSWORD\t%s" % journal.PASSWORD)
        elif command == "read":
            for path in rest:
                with lo.load(path) as document:
                    print("FILE\t%s\t%s" % (path, document.filter_name()))
                    for row in document.texts(1):
                        print("ROW\t" + "\t".join(escaped(cell) for cell in row))
        else:
            sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
