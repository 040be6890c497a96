"""A headless LibreOffice driven through python-uno, for reading and writing legacy Excel files.

Run with Debian's /usr/bin/python3, which carries the uno module. One Office object is one
soffice process with its own throw-away profile; start it once and handle every file through it,
because starting LibreOffice takes seconds.
"""

import os
import shutil
import subprocess
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.lang import IllegalArgumentException

# LibreOffice exits with this code on the first start of a fresh profile, after creating it.
FIRST_START_EXIT_CODE = 81

# Filters LibreOffice picks for the legacy Excel formats it imports.
EXCEL_FILTERS = {"MS Excel 97", "MS Excel 95", "MS Excel 5.0/95", "MS Excel 4.0"}

# CellHoriJustify enum values and CellVertJustify2 constants, by the names the checks use.
HORIZONTAL_NAMES = {"STANDARD": "general", "LEFT": "left", "CENTER": "center", "RIGHT": "right",
                    "BLOCK": "justify", "REPEAT": "fill"}
VERTICAL_NAMES = {0: "general", 1: "top", 2: "center", 3: "bottom", 4: "justify"}


def soffice_path():
    return shutil.which("soffice")


def _property(name, value):
    prop = PropertyValue()
    prop.Name = name
    prop.Value = value
    return prop


def _url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


class OfficeError(Exception):
    pass


class Office:
    """Context manager around one headless soffice process."""

    def __init__(self, start_timeout=120):
        self._start_timeout = start_timeout
        self._profile = tempfile.mkdtemp(prefix="lo-profile-")
        self._pipe = "ledgra_interop_%d" % os.getpid()
        self._process = None
        self._desktop = None

    def __enter__(self):
        self._start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _launch(self):
        env = dict(os.environ, SAL_USE_VCLPLUGIN="svp")
        args = [
            soffice_path(),
            "-env:UserInstallation=" + _url(self._profile),
            "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
            "--nolockcheck",
            "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self._pipe,
        ]
        return subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def _start(self):
        if soffice_path() is None:
            raise OfficeError("soffice is not installed")
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + self._start_timeout
        self._process = self._launch()
        while time.monotonic() < deadline:
            code = self._process.poll()
            if code is not None:
                if code != FIRST_START_EXIT_CODE:
                    raise OfficeError("soffice exited with code %d while starting" % code)
                self._process = self._launch()
            try:
                context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self._pipe)
                self._desktop = context.ServiceManager.createInstanceWithContext(
                    "com.sun.star.frame.Desktop", context)
                return
            except NoConnectException:
                time.sleep(0.25)
        raise OfficeError("soffice did not accept a connection within %d s" % self._start_timeout)

    def close(self):
        if self._desktop is not None:
            try:
                self._desktop.terminate()
            except Exception:  # the bridge drops while soffice exits
                pass
            self._desktop = None
        if self._process is not None:
            try:
                self._process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
            self._process = None
        shutil.rmtree(self._profile, ignore_errors=True)

    def load(self, path):
        """Opens `path` hidden; returns a Document. Refuses files LibreOffice would not open."""
        if not os.path.isfile(path):
            raise OfficeError("%s does not exist" % path)
        doc = self._desktop.loadComponentFromURL(
            _url(path), "_blank", 0, (_property("Hidden", True), _property("ReadOnly", False)))
        if doc is None:
            raise OfficeError("LibreOffice could not open %s" % path)
        return Document(doc)

    def new_spreadsheet(self):
        doc = self._desktop.loadComponentFromURL(
            "private:factory/scalc", "_blank", 0, (_property("Hidden", True),))
        return Document(doc)


class Document:
    """An open spreadsheet document; close() it when done (also a context manager)."""

    def __init__(self, doc):
        self.doc = doc

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self.doc is not None:
            self.doc.close(True)
            self.doc = None

    def filter_name(self):
        for arg in self.doc.getArgs():
            if arg.Name == "FilterName":
                return arg.Value
        return ""

    def sheet(self, n):
        """Sheet n, counting from 1."""
        return self.doc.Sheets.getByIndex(n - 1)

    def sheet_names(self):
        return list(self.doc.Sheets.getElementNames())

    def save_as(self, path, filter_name, password=None):
        """Writes the document to `path`; with `password`, encrypted with it as the password to
        open (RC4 in the Excel filters)."""
        properties = [_property("FilterName", filter_name)]
        if password is not None:
            properties.append(_property("Password", password))
        self.doc.storeToURL(_url(path), tuple(properties))
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            raise OfficeError("LibreOffice did not write %s with filter %s" % (path, filter_name))

    def number_format_string(self, key):
        return self.doc.NumberFormats.getByKey(key).FormatString

    def used_size(self, n):
        """(rows, columns) of sheet n's used area, counted from A1."""
        cursor = self.sheet(n).createCursor()
        cursor.gotoEndOfUsedArea(False)
        address = cursor.getRangeAddress()
        return address.EndRow + 1, address.EndColumn + 1

    def cell(self, n, row, column):
        """Cell at row, column (from 1) of sheet n."""
        return self.sheet(n).getCellByPosition(column - 1, row - 1)

    def cell_report(self, n, row, column):
        cell = self.cell(n, row, column)
        return {
            "text": cell.getString(),
            "formula": cell.getFormula() if cell.getFormula().startswith("=") else "",
            "font": cell.CharFontName,
            "size": round(cell.CharHeight, 1),
            "bold": cell.CharWeight >= 150,
            "format": self.number_format_string(cell.NumberFormat),
            "horizontal": HORIZONTAL_NAMES.get(cell.HoriJustify.value, "?"),
            "vertical": VERTICAL_NAMES.get(cell.VertJustify, "?"),
        }

    def sheet_report(self, n, rows=None, columns=None):
        """Every cell of sheet n in the given or used range, as a dict keyed by (row, column)."""
        used_rows, used_columns = self.used_size(n)
        rows = rows or used_rows
        columns = columns or used_columns
        return {(r, c): self.cell_report(n, r, c)
                for r in range(1, rows + 1) for c in range(1, columns + 1)}

    def texts(self, n):
        """Sheet n's cell texts in its used range, as a list of rows of strings."""
        rows, columns = self.used_size(n)
        data = self.sheet(n).getCellRangeByPosition(0, 0, columns - 1, rows - 1).getDataArray()
        # getDataArray gives numbers as floats; a reader sees the cell's shown string.
        return [[value if isinstance(value, str) else self.cell(n, r + 1, c + 1).getString()
                 for c, value in enumerate(line)]
                for r, line in enumerate(data)]

    def formulas(self, n):
        """Every formula of sheet n, keyed by (row, column)."""
        from com.sun.star.sheet.CellFlags import FORMULA
        found = {}
        cells = self.sheet(n).queryContentCells(FORMULA).getCells().createEnumeration()
        while cells.hasMoreElements():
            cell = cells.nextElement()
            address = cell.getCellAddress()
            found[(address.Row + 1, address.Column + 1)] = cell.getFormula()
        return found

    def is_merged(self, n, range_name):
        return self.sheet(n).getCellRangeByName(range_name).getIsMerged()

    def is_protected(self, n):
        return self.sheet(n).isProtected()

    def is_structure_protected(self):
        return self.doc.isProtected()

    def protect_structure(self, password):
        self.doc.protect(password)

    def unprotect(self, n, password):
        """True when `password` unprotects sheet n; the sheet stays unprotected then."""
        try:
            self.sheet(n).unprotect(password)
        except IllegalArgumentException:
            return False
        return not self.sheet(n).isProtected()

    def protect(self, n, password):
        self.sheet(n).protect(password)

    def column_width(self, n, column):
        """Column width in 1/100 mm."""
        return self.sheet(n).getColumns().getByIndex(column - 1).Width
